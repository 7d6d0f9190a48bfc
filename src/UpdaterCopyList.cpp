#include "Updater.h"

void Updater::onbuttonCopy(wxCommandEvent*) {}
