#include "App.h"

#include <exception>

#include "platform/Diagnostic.h"

void App::HandleEvent(wxEvtHandler* handler, wxEventFunction func, wxEvent& event) const {
  try {
    wxApp::HandleEvent(handler, func, event);
  } catch (const std::exception& e) {
    platform::reportError("event handler failed", e.what());
  } catch (...) {
    platform::reportError("event handler failed", "unknown failure");
  }
}

bool App::OnExceptionInMainLoop() {
  // A failure that escaped the main loop ends the program with exit code 1.
  throw;
}
