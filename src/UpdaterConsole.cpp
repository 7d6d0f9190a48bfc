#include "Updater.h"

void Updater::onbuttonStop(wxCommandEvent*) {}
void Updater::onbuttonStart(wxCommandEvent*) {}
void Updater::getComPort() {}
void Updater::openComPort() {}
void Updater::checkComPort() {}
