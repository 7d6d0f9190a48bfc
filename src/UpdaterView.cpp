#include "Updater.h"

void Updater::onbuttonHide(wxCommandEvent&) {}
void Updater::onbuttonShow(wxCommandEvent&) {}
