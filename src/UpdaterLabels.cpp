#include "Updater.h"

void Updater::UpdateButtonLabel() {}
void Updater::nextButtonLabel() {}
void Updater::onButtonUpdate(wxCommandEvent&) {}
void Updater::onButtonCancel(wxCommandEvent&) {}
