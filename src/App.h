// The GUI application object. It is the one place where a failure that
// leaves an event handler is reported; the main loop and its timer go on.
#pragma once

#include <wx/app.h>

class App : public wxApp {
 public:
  // Nothing to set up, and no command line: the program takes no options.
  bool OnInit() override { return true; }
  // Every bound handler is called through here, methods and lambdas alike.
  void CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) const override;
  bool OnExceptionInMainLoop() override;
};
