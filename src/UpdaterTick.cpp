// The 10 ms tick: keeps the console going, refreshes the labels, then does at
// most one piece of work. The pauses block the GUI thread on purpose: the
// board's file system needs the time between files.
#include <chrono>

#include "MyBeeps.h"
#include "Updater.h"
#include "UpdaterPathText.h"
#include "platform/Facilities.h"
#include "platform/FileView.h"
#include "rules.h"

using namespace std::chrono_literals;

namespace {

// Per-file tones are a courtesy: a tone player that cannot take a request
// must not stop the work.
void requestTone(int hertz) {
  try {
    MyBeeps::worker().Beep(hertz, 100);
  } catch (...) {
  }
}

}  // namespace

void Updater::on_timer(wxTimerEvent&) {
  ++tics;
  checkComPort();
  openComPort();
  getComPort();
  nextButtonLabel();
  UpdateButtonLabel();

  if (!deletelist.empty()) {
    std::string path = std::move(deletelist.back());
    deletelist.pop_back();
    termprint(wxString::Format("del: %zu %d %d ", deletelist.size(), thetone, inctone) + pathText(path));
    platform::removeFile(path);
    requestTone(thetone);
    thetone += inctone;
    platform::clock().sleep(500ms);
  } else if (!dirlist.empty()) {
    std::string folder = std::move(dirlist.back());
    dirlist.pop_back();
    try {
      // A new folder may sit inside another new one that comes later in the
      // list, or inside one that holds no file and so has no entry at all.
      platform::makeFolders(rules::folderText(folder));
      platform::makeFolder(folder);
      termprint(pathText(folder) + " created.");
    } catch (...) {
      termprint(pathText(folder) + " already present.");
    }
  } else if (!copylist.empty()) {
    auto [source, destination] = std::move(copylist.back());
    copylist.pop_back();
    termprint(wxString::Format("%zu %d %d ", copylist.size(), thetone, inctone) + pathText(source) + " -> " +
              pathText(destination));
    platform::copyFile(source, destination);
    requestTone(thetone);
    thetone += inctone;
    platform::clock().sleep(200ms);
  } else if (updating > 0) {
    ++updating;
    termprint(wxString::Format("%d", updating));
    if (updating == 10) onbuttonStop();
    if (updating == 20) onbuttonDelete();
    if (updating == 30) onbuttonCopy();
    if (updating == 40) {
      MyBeeps::worker().Beep(0, 0);
      onbuttonStart();
    }
    if (updating == 100) {
      updating = 0;
      buttonUpdate->Enable();
      setLabelIfChanged(buttonCancel, "Beenden");
    }
  }
}
