#include "MyBeeps.h"
#include "OrvikStuff.h"
#include "Updater.h"
#include "platform/Diagnostic.h"

void Updater::onButtonUpdate(wxCommandEvent&) {
  platform::diag("onButtonUpdate");
  if (updating == 0) {
    updating += 1;
    actions = 0;
    MyBeeps::worker().Beep(880, 200);
    nextButtonLabel();
    buttonUpdate->Disable();
  } else {
    MyBeeps::worker().Beep(220, 100);
  }
}

void Updater::onButtonCancel(wxCommandEvent&) {
  platform::diag("onButtonCancel");
  // While an update runs the button only counts its ticks.
  if (updating == 0) Close();
}

void Updater::nextButtonLabel() {
  if (updating > 0) {
    actions += 1;
    setLabelIfChanged(buttonCancel, wxString::Format("Bitte warten. %d", actions));
  }
}

void Updater::UpdateButtonLabel() {
  // A held port handle counts as connected; the volume is looked up afresh
  // each time, so a board plugged in or out shows on the next tick.
  if (serialport && OrvikStuff::get_CP_drive()) {
    setLabelIfChanged(buttonUpdate, UpdateLabel);
    return;
  }
  wxString label = "Keine Verbindung zu: ";
  if (!serialport) label += "Serial Port ";
  if (!OrvikStuff::get_CP_drive()) {
    if (!serialport) label += "und ";
    label += "Orvik drive";
  }
  setLabelIfChanged(buttonUpdate, label);
}
