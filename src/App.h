// The GUI application object. It is the one place where a failure that
// leaves an event handler is reported; the main loop and its timer go on.
#pragma once

#include <wx/app.h>

class App : public wxApp {
 public:
  bool OnInit() override { return true; }
  void HandleEvent(wxEvtHandler* handler, wxEventFunction func, wxEvent& event) const override;
  bool OnExceptionInMainLoop() override;
};
