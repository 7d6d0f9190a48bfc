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
    const wxString undone = pathText(path) + " not deleted";
    if (!onListedVolume(path, deletevolume, undone)) return;
    termprint(wxString::Format("del: %zu %d %d ", deletelist.size(), thetone, inctone) + pathText(path));
    try {
      platform::removeFile(path);
    } catch (...) {
      itemFailed(undone);
      throw;
    }
    ++tally.deleted;
    if (backup) backup->changed.insert(path);
    requestTone(thetone);
    thetone += inctone;
    platform::clock().sleep(500ms);
  } else if (!dirlist.empty()) {
    std::string folder = std::move(dirlist.back());
    dirlist.pop_back();
    const wxString undone = pathText(folder) + " not created";
    if (!onListedVolume(folder, copyvolume, undone)) return;
    try {
      // A new folder may sit inside another new one that comes later in the
      // list, or inside one that holds no file and so has no entry at all.
      makeFolderNoted(folder);
      termprint(pathText(folder) + " created.");
    } catch (...) {
      try {
        // Where the folder exists, only the first attempt fails.
        platform::makeFolders(folder);
        termprint(pathText(folder) + " already present.");
      } catch (...) {
        itemFailed(undone);
        throw;
      }
    }
  } else if (!copylist.empty()) {
    auto [source, destination] = std::move(copylist.back());
    copylist.pop_back();
    const wxString undone = pathText(destination) + " not copied";
    // The sources lie on the working directory's drive, which no update writes.
    if (!onListedVolume(destination, copyvolume, undone)) return;
    termprint(wxString::Format("%zu %d %d ", copylist.size(), thetone, inctone) + pathText(source) + " -> " +
              pathText(destination));
    // Noted before it begins: a copy can fail after its file took the real
    // name (the folder's flush), and putting back must undo it all the same.
    noteWritten(copyTarget(source, destination));
    try {
      platform::copyFile(copysources.reach(source), destination);
    } catch (...) {
      itemFailed(undone);
      throw;
    }
    ++tally.copied;
    requestTone(thetone);
    thetone += inctone;
    platform::clock().sleep(200ms);
  } else if (backup && backup->puttingBack) {
    putBackOne();
  } else if (updating > 0) {
    ++updating;
    termprint(wxString::Format("%d", updating));
    if (updating == 2) tally = {};
    // A step that fails ends the tick, as any failure does, and the sequence
    // goes on; the failure shows in the terminal, and in the summing-up.
    auto step = [this](const std::function<void()>& action) {
      try {
        action();
      } catch (...) {
        tally.stepFailed = true;
        const std::string why = currentFailure();
        termprint(wxString::Format("step %d failed: ", updating) + pathText(why));
        throw;
      }
    };
    if (updating == 10)
      step([this] {
        tally.stopped = serialport != nullptr;
        onbuttonStop();
      });
    if (updating == 20) step([this] { deleteStep(); });
    if (updating == 30) step([this] { copyStep(); });
    if (updating == 40) step([this] { restartStep(); });
    if (updating == 100) {
      updating = 0;
      buttonUpdate->Enable();
      setLabelIfChanged(buttonCancel, "Beenden");
      termprint(pathText(rules::updateSummary(tally)));
    }
  }
}
