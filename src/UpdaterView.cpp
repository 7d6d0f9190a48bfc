#include "OrvikStuff.h"
#include "Updater.h"
#include "platform/Diagnostic.h"
#include "platform/FileView.h"

// Neither button moves anything else: the window has no layout, every
// control keeps its fixed place.
void Updater::onbuttonHide(wxCommandEvent&) {
  platform::diag("onbuttonHide");
  buttonDelete->Hide();
  terminal->Hide();
}

void Updater::onbuttonShow(wxCommandEvent&) {
  auto drive = OrvikStuff::get_CP_drive();
  platform::diag("onbuttonShow", drive);
  std::string file_path = platform::absolutePath(".");
  platform::diag("file_path", file_path);
  platform::diag("cwd_path", platform::currentDirectory());
  buttonDelete->Show();
  terminal->Show();
}
