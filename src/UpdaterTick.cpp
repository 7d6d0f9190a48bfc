#include "Updater.h"

void Updater::on_timer(wxTimerEvent&) {
  ++tics;
  checkComPort();
  openComPort();
  getComPort();
  nextButtonLabel();
  UpdateButtonLabel();
}
