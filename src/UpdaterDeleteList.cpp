#include "Updater.h"

void Updater::onbuttonDelete(wxCommandEvent*) {}
