// A bare wxMSW window with an empty 10 ms timer, built as orvik-utility.exe
// is: what the toolkit and the system take whatever the program's tick does.
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/timer.h>

class BareApp : public wxApp {
 public:
  bool OnInit() override {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Bare window", wxDefaultPosition, wxSize(600, 400));
    timer_.SetOwner(frame);
    frame->Bind(wxEVT_TIMER, [](wxTimerEvent&) {});
    timer_.Start(10);
    frame->Show();
    return true;
  }
  int OnExit() override {
    timer_.Stop();
    return 0;
  }

 private:
  wxTimer timer_;
};

wxIMPLEMENT_APP(BareApp);
