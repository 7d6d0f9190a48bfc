#include "App.h"

#include <exception>

#include "platform/Diagnostic.h"

void App::CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) const {
  // wxApp::HandleEvent alone would miss the handlers bound as lambdas: wx
  // calls those without it.
  try {
    wxApp::CallEventHandler(handler, functor, event);
  } catch (const std::exception& e) {
    platform::reportError("event handler failed", e.what());
  } catch (...) {
    platform::reportError("event handler failed", "unknown failure");
  }
}

bool App::OnExceptionInMainLoop() {
  // A failure outside every handler has escaped the main loop: wx stores it,
  // ends the loop and throws it again from OnRun, where the program ends
  // with exit code 1.
  throw;
}
