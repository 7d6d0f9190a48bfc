/*
 * Builds the utility's frame, fixes every control at a pixel position, binds each button to its
 * handler and starts a continuous 10 ms timer whose ticks reach on_timer, so the work runs on the
 * GUI thread. termprint writes a line to the terminal and trims it, and the close and destroy
 * handlers only log and pass the event on.
 */
#include "Updater.h"

#include "platform/Diagnostic.h"

Updater::Updater(wxWindow* parent, const wxString& title)
    : wxFrame(parent, wxID_ANY, title, wxDefaultPosition, wxSize(panelWidth, panelHeight)) {
  panel = new wxPanel(this);
  UpdateLabel = "Update v 49";
  text0 = new wxStaticText(panel, wxID_ANY, "Updater", wxPoint(10, 10), wxSize(300, 20));
  buttonUpdate = new wxButton(panel, wxID_ANY, UpdateLabel, wxPoint(10, 30), wxSize(panelWidth - 40, 30));
  buttonCancel = new wxButton(panel, wxID_CANCEL, "Beenden", wxPoint(10, 60), wxSize(panelWidth - 40, 30));
  // x() then hands out 25, 115, 205, 295, 385 and 475 to the six buttons below.
  xpos = 25;
  // With panelHeight 400 the row lies at y 300, below the terminal that spans y 100 to 260.
  const int rowY = panelHeight - 100;
  // Each x() call is made before the button exists, as the row is laid out
  // left to right.
  int px = x();
  buttonStop = new wxButton(panel, wxID_ANY, "Stop", wxPoint(px, rowY));
  px = x();
  buttonStart = new wxButton(panel, wxID_ANY, "Start", wxPoint(px, rowY));
  px = x();
  buttonDelete = new wxButton(panel, wxID_ANY, "Delete", wxPoint(px, rowY));
  px = x();
  buttonCopy = new wxButton(panel, wxID_OK, "Copy", wxPoint(px, rowY));
  px = x();
  buttonHide = new wxButton(panel, wxID_ANY, "Hide", wxPoint(px, rowY));
  px = x();
  buttonShow = new wxButton(panel, wxID_ANY, "Show", wxPoint(px, rowY));
  terminal = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxPoint(10, 100), wxSize(panelWidth - 40, 160),
                            wxTE_MULTILINE | wxTE_DONTWRAP);
  Centre();

  buttonHide->Bind(wxEVT_BUTTON, &Updater::onbuttonHide, this);
  buttonShow->Bind(wxEVT_BUTTON, &Updater::onbuttonShow, this);
  // These four handlers take an event pointer so that the tick can call them with none; the
  // lambdas pass the address of the event that wx delivers.
  buttonStop->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { onbuttonStop(&e); });
  buttonStart->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { onbuttonStart(&e); });
  buttonDelete->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { onbuttonDelete(&e); });
  buttonCopy->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { onbuttonCopy(&e); });
  buttonCancel->Bind(wxEVT_BUTTON, &Updater::onButtonCancel, this);
  buttonUpdate->Bind(wxEVT_BUTTON, &Updater::onButtonUpdate, this);
  Bind(wxEVT_CLOSE_WINDOW, &Updater::onClose, this);
  Bind(wxEVT_DESTROY, &Updater::onDestroy, this);

  tics = 0;
  timer.SetOwner(this);
  Bind(wxEVT_TIMER, &Updater::on_timer, this, timer.GetId());
  timer.Start(10, wxTIMER_CONTINUOUS);

  orvikport.reset();
  serialport.reset();
  deletelist.clear();
  copylist.clear();
  dirlist.clear();
  inctone = 0;
  thetone = 0;
  updating = 0;
  actions = 0;
}

Updater::~Updater() {
  // Sent here, while the members still exist; wxFrame's own destructor would
  // send it only after the timer and the port are gone.
  SendDestroyEvent();
}

// Returns the current x and moves the next one 90 pixels to the right.
int Updater::x() {
  int current = xpos;
  xpos += 90;
  return current;
}

void Updater::termprint(const wxString& s) {
  terminal->AppendText(s);
  // A carriage return follows the text, and the trim runs last so that it sees both.
  terminal->WriteText(wxString(wxUniChar(13)));
  keepTerminalBounded();
}

void Updater::onClose(wxCloseEvent& event) {
  platform::diag("In onClose");
  // Skipping lets wx's default close handling destroy the frame; without it the window would stay
  // open.
  event.Skip();
}

void Updater::onDestroy(wxWindowDestroyEvent& event) {
  // Children's destroy events reach this handler too; only the frame's own
  // counts as the window going away.
  if (event.GetEventObject() == this) {
    platform::diag("In OnDestroy");
  }
  event.Skip();
}

void Updater::setLabelIfChanged(wxButton* button, const wxString& label) {
  if (button->GetLabel() != label) button->SetLabel(label);
}
