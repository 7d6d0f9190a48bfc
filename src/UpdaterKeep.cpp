// What keeps an update from leaving the board without its program: before
// the first deletion the update keeps every file it will delete or replace
// in a folder of the computer's own; when its copy does not complete, it
// removes what it wrote and writes the kept files back before the board is
// restarted. The folder goes once the update has completed or the board is
// back; otherwise it stays, and the terminal names it, as the next start
// names every such folder that no running program holds.
#include <algorithm>
#include <chrono>
#include <set>

#include "Updater.h"
#include "UpdaterPathText.h"
#include "platform/Facilities.h"
#include "platform/FileView.h"
#include "rules.h"
#include "rulesLowerCase.h"

using namespace std::chrono_literals;

namespace {

// Keeps a file once, by its exact name.
void keepOnce(Updater::BoardBackup& backup, const std::string& path) {
  if (backup.keptPaths.contains(path)) return;
  backup.folder->keep(path);
  backup.keptPaths.insert(path);
  backup.kept.push_back(path);
}

// Why the folder of kept copies must not be used, or empty: a copy kept on
// the board would change the board and go with it; one kept inside `files`
// would be copied onto the board as a new file.
std::string misplacedKeepFolder(const platform::KeepFolder& folder, const platform::Drive& board,
                                const std::string& sources) {
  const std::string where = "the folder for the board's kept files (" + folder.shown() + ") lies ";
  if (folder.liesOn(std::string{board.letter, ':', '\\'})) return where + "on the board itself.";
  if (folder.liesIn(sources)) return where + "inside the files to copy (" + sources + ").";
  return {};
}

}  // namespace

std::string Updater::keepBoard(const platform::Drive& board, const CopyPairs& pairs,
                               const std::vector<std::uint64_t>& sizes, const SourceFolder& sources) {
  BoardBackup kept;
  kept.board = board;
  const std::string root{board.letter, ':', '\\'};
  try {
    // Asked before the folder is made, so that nothing of it ever lands on
    // the board; the folder itself is asked again once made.
    std::string temporary;
    if (platform::temporaryFolderLiesOn(root, temporary))
      return "the folder for the board's kept files (" + temporary + ") lies on the board itself.";
    kept.folder = platform::makeKeepFolder();
  } catch (...) {
    return "there is no folder to keep the board's files in (" + currentFailure() + ").";
  }
  std::string refusal;
  try {
    refusal = misplacedKeepFolder(*kept.folder, board, sources.followed);
    if (refusal.empty()) {
      // A name deleted first is gone before the copies, whatever its case: on
      // FAT the copy of a twin replaces nothing.
      std::set<std::string> deleted;
      for (const auto& path : deletelist) {
        keepOnce(kept, path);
        deleted.insert(rules::lowerCase(path));
      }
      for (const auto& [source, destination] : pairs) {
        const std::string target = copyTarget(source, destination);
        if (!deleted.contains(rules::lowerCase(target)) && platform::fileSize(target)) keepOnce(kept, target);
      }
    }
  } catch (...) {
    refusal = "the board's files cannot be kept off the board (" + currentFailure() + ").";
  }
  if (!refusal.empty()) {
    try {
      kept.folder->remove();
    } catch (...) {
    }
    return refusal;
  }
  for (std::size_t i = 0; i < pairs.size(); ++i) kept.plan.push_back({pairs[i].first, pairs[i].second, sizes[i]});
  backup = std::move(kept);
  tally.checked = true;
  return {};
}

bool Updater::keepReplaced() {
  for (const auto& [source, destination] : copylist) {
    const std::string target = copyTarget(source, destination);
    if (backup->keptPaths.contains(target) || !platform::fileSize(target)) continue;
    try {
      keepOnce(*backup, target);
    } catch (...) {
      termprint("Nothing copied: " + pathText(target) + " cannot be kept off the board (" + pathText(currentFailure()) +
                ").");
      return false;
    }
  }
  return true;
}

void Updater::noteWritten(const std::string& target) {
  if (!backup) return;
  backup->written.push_back(target);
  backup->changed.insert(target);
}

void Updater::makeFolderNoted(const std::string& folder) {
  // A board put back loses the folders on the way as well. Where the parent
  // exists, only its own attempt fails; where it cannot be made, the
  // folder's fails too.
  if (const std::string parent = rules::folderText(folder); parent.size() > 2) {
    try {
      makeFolderNoted(parent);
    } catch (...) {
    }
  }
  platform::makeFolder(folder);
  if (backup) backup->made.push_back(folder);
}

void Updater::beginPuttingBack() {
  if (!backup || backup->puttingBack) return;
  const std::size_t rest = deletelist.size() + dirlist.size() + copylist.size();
  deletelist = {};
  dirlist = {};
  copylist = {};
  tally.dropped += static_cast<int>(rest);
  BoardBackup& b = *backup;
  b.puttingBack = true;
  // Taken from the end: first what the update wrote, then the folders it
  // made, deepest first whatever order they were made in (a folder goes only
  // once it is empty), then the kept files it changed.
  for (auto path = b.kept.rbegin(); path != b.kept.rend(); ++path)
    if (b.changed.contains(*path)) b.todo.push_back({BoardBackup::Item::Kind::putBack, *path});
  std::vector<std::string> folders = b.made;
  std::stable_sort(folders.begin(), folders.end(), [](const std::string& x, const std::string& y) {
    return std::count(x.begin(), x.end(), '\\') < std::count(y.begin(), y.end(), '\\');
  });
  for (const auto& folder : folders) b.todo.push_back({BoardBackup::Item::Kind::removeFolder, folder});
  for (auto path = b.written.rbegin(); path != b.written.rend(); ++path)
    if (!b.keptPaths.contains(*path)) b.todo.push_back({BoardBackup::Item::Kind::removeFile, *path});
  wxString line = "The update cannot complete";
  if (rest > 0) line += wxString::Format(" (%zu queued %s dropped)", rest, rest == 1 ? "item" : "items");
  termprint(line + (b.todo.empty() ? ": nothing on the board was changed." : ": the board's old files are put back."));
}

void Updater::putBackOne() {
  BoardBackup& b = *backup;
  if (b.todo.empty()) return finishPuttingBack({});
  // As every change to the board: only on the volume the backup came from.
  std::optional<platform::Drive> now;
  try {
    now = platform::driveTable().drive(b.board.letter);
  } catch (...) {
  }
  const std::string letter{b.board.letter, ':'};
  if (now && !platform::sameVolume(*now, b.board)) return finishPuttingBack(letter + " leads to another volume now");
  if (!now) {
    // A board that resets drops its volume for a few seconds: the work
    // waits for it, the sequence with it, for a while.
    if (b.waitedTicks == 0)
      termprint(pathText(letter) + " is gone; the board's old files are put back when it returns.");
    if (++b.waitedTicks <= volumeWaitTicks) return;
    return finishPuttingBack(letter + " leads to no volume any more");
  }
  const BoardBackup::Item item = std::move(b.todo.back());
  b.todo.pop_back();
  using Kind = BoardBackup::Item::Kind;
  try {
    switch (item.kind) {
      case Kind::removeFile:
        // A copy that failed before it took its name left nothing there.
        if (!platform::fileSize(item.path)) break;
        platform::removeFile(item.path);
        termprint("removed: " + pathText(item.path));
        platform::clock().sleep(200ms);
        break;
      case Kind::removeFolder:
        platform::removeFolder(item.path);
        break;
      case Kind::putBack:
        // A copy that failed before it replaced the file left it as kept;
        // writing it again could only fail where the file is held open.
        if (b.folder->sameAsKept(item.path)) break;
        b.folder->putBack(item.path);
        if (!b.folder->sameAsKept(item.path)) throw platform::FileError("it does not match its kept copy");
        termprint("put back: " + pathText(item.path));
        platform::clock().sleep(200ms);
        break;
    }
  } catch (...) {
    // A folder that holds what the update did not write stays.
    if (item.kind != Kind::removeFolder) {
      const std::string why = currentFailure();
      termprint(pathText(item.path) + " not put back: " + pathText(why));
      ++b.notBack;
    }
  }
  if (b.todo.empty()) finishPuttingBack({});
}

void Updater::finishPuttingBack(const std::string& stopped) {
  BoardBackup& b = *backup;
  if (b.changed.empty() || (stopped.empty() && b.notBack == 0)) {
    if (!b.changed.empty()) {
      termprint("The board's old files were put back.");
      tally.restore = rules::UpdateTally::Restore::putBack;
    }
    try {
      b.folder->remove();
    } catch (...) {
      termprint("The kept copies could not be removed: " + pathText(currentFailure()));
    }
  } else {
    const std::string why = stopped.empty() ? std::to_string(b.notBack) + " not put back" : stopped;
    // A cleaner of the temporary folder may have taken the copies: a folder
    // that is gone is named as gone.
    bool intact = false;
    try {
      intact = b.folder->intact();
    } catch (...) {
    }
    termprint("The board's old files were not all put back (" + pathText(why) + "); " +
              (intact ? "they are kept in " + pathText(b.folder->shown()) + "."
                      : "the folder that kept them, " + pathText(b.folder->shown()) + ", is gone."));
    tally.restore = rules::UpdateTally::Restore::notPutBack;
  }
  backup.reset();
}

bool Updater::backupDone() {
  if (!backup) return true;
  if (!tally.copyComplete()) {
    beginPuttingBack();
    return false;
  }
  try {
    backup->folder->remove();
  } catch (...) {
    termprint("The kept copies could not be removed: " + pathText(currentFailure()));
  }
  backup.reset();
  return true;
}

void Updater::nameLeftKeptFolders() {
  std::vector<std::string> left;
  try {
    left = platform::leftKeepFolders();
  } catch (...) {
    return;  // a temporary folder that cannot be read holds nothing to name
  }
  for (const auto& folder : left)
    termprint(pathText(folder) + " holds a board's files from an update that did not finish.");
}
