// What keeps an update from doing harm: work acts only on the volume it was
// listed for, nothing is deleted before the update knows that its files
// exist, can be read, can be held by the board and fit on it, a board whose
// port went away after its stop is not copied onto, and every failure shows
// in the terminal.
#include <set>

#include "MyBeeps.h"
#include "Updater.h"
#include "UpdaterPathText.h"
#include "platform/Diagnostic.h"
#include "platform/Facilities.h"
#include "platform/FileView.h"
#include "rules.h"
#include "rulesLowerCase.h"

namespace {

// Why the board's FAT volume cannot take the destinations, or empty: a name
// it cannot hold, or two names it takes for one.
std::string destinationProblem(const std::vector<std::string>& targets) {
  std::set<std::string> seen;
  for (const auto& target : targets) {
    std::size_t start = target.find('\\');
    while (start != std::string::npos) {
      const std::size_t end = target.find('\\', start + 1);
      const std::string name = target.substr(start + 1, end == std::string::npos ? end : end - start - 1);
      if (const std::string problem = rules::fatNameProblem(name); !problem.empty())
        return "the board cannot hold the name " + target + " (" + problem + ").";
      start = end;
    }
    if (!seen.insert(rules::lowerCase(target)).second)
      return "two files would land on " + target + ", whose names differ only in letter case.";
  }
  return {};
}

}  // namespace

std::string Updater::copyTarget(const std::string& source, const std::string& destination) {
  if (destination.size() != 2) return destination;
  return destination + '\\' + source.substr(source.find_last_of('\\') + 1);
}

std::string Updater::currentFailure() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

std::optional<platform::Drive> Updater::boardAt(const std::string& root) {
  std::optional<platform::Drive> drive = platform::driveTable().drive(root[0]);
  if (!drive || drive->label != "CIRCUITPY") return std::nullopt;
  return drive;
}

bool Updater::onListedVolume(const std::string& path, std::optional<platform::Drive>& listed, const wxString& undone) {
  const char letter = path.empty() ? '?' : path[0];
  std::optional<platform::Drive> now;
  std::string lookupFailure;
  try {
    now = platform::driveTable().drive(letter);
  } catch (...) {
    lookupFailure = currentFailure();
  }
  // Lists filled other than by the builders bind to the volume their first
  // item meets.
  if (!listed && now) listed = now;
  if (now && platform::sameVolume(*now, *listed)) return true;

  std::string why = std::string(1, letter) + ": ";
  if (!lookupFailure.empty())
    why += "cannot be looked up (" + lookupFailure + ")";
  else if (!now)
    why += "leads to no volume any more";
  else
    why += "leads to another volume now (" + (now->label.empty() ? std::string("no label") : now->label) + ")";
  const std::size_t rest = deletelist.size() + dirlist.size() + copylist.size();
  deletelist = {};
  dirlist = {};
  copylist = {};
  deletevolume.reset();
  copyvolume.reset();
  tally.dropped += static_cast<int>(rest) + 1;
  termprint(undone + ": " + pathText(why) +
            wxString::Format("; %zu queued %s dropped.", rest, rest == 1 ? "item" : "items"));
  beginPuttingBack();
  return false;
}

void Updater::itemFailed(const wxString& undone) {
  ++tally.failed;
  termprint(undone + ": " + pathText(currentFailure()));
  // Half a new version beside half the old one is no program.
  beginPuttingBack();
}

bool Updater::refusedWhileUpdating(const wxCommandEvent* event, const char* button) {
  if (!event || updating == 0) return false;
  termprint(wxString::Format("The update is running: %s does nothing now.", button));
  return true;
}

void Updater::deleteStep() {
  // Work of an earlier list must not be taken for this one's.
  deletevolume.reset();
  try {
    onbuttonDelete();
    if (deletevolume && tally.portLost) {
      // The board may have reset and be running its program again.
      deletelist = {};
      tally.refused = true;
      termprint("Nothing deleted or copied: the board's serial port went away after the board was stopped.");
    } else if (deletevolume) {
      checkBeforeDeleting();
    } else if (tally.stopped) {
      // The board is stopped; left so, it would say nothing of why.
      tally.refused = true;
      termprint(wxString("Nothing deleted or copied: ") +
                (serialport ? "no drive is labelled CIRCUITPY." : "the board's serial port is gone."));
    }
  } catch (...) {
    // Unchecked, nothing is deleted.
    deletelist = {};
    tally.refused = true;
    throw;
  }
}

void Updater::copyStep() {
  platform::diag("onbuttonCopy");
  // Only what was checked and kept is copied: an update refused or stopped
  // before its deletions copies nothing.
  if (!backup) return;
  std::optional<NotListed> notListed;
  try {
    notListed = listCopies();
  } catch (...) {
    beginPuttingBack();
    throw;
  }
  if (notListed) {
    if (!notListed->shown) termprint("Nothing copied: " + pathText(notListed->why));
    beginPuttingBack();
    return;
  }
  if (!keepReplaced()) {
    dirlist = {};
    copylist = {};
    beginPuttingBack();
    return;
  }
  tally.toCopy = static_cast<int>(copylist.size());
}

void Updater::restartStep() {
  // A copy that did not complete puts the board back first; the step comes
  // again once that is done.
  if (!backupDone()) {
    --updating;
    return;
  }
  MyBeeps::worker().Beep(0, 0);
  if (!serialport) {
    if (tally.stopped) termprint("not restarted: the board's serial port is gone.");
    onbuttonStart();
    return;
  }
  try {
    onbuttonStart();
  } catch (...) {
    termprint("not restarted: " + pathText(currentFailure()));
    throw;
  }
  tally.restarted = true;
}

void Updater::portWentAway(const std::string& why) {
  if (updating < 10 || updating > 40 || !tally.stopped || tally.restarted) return;
  tally.portLost = true;
  termprint("The board's serial port went away during the update (" + pathText(why) + ").");
  // Copies complete before it went are the new version whole; anything
  // short of that goes back.
  if (!tally.copyComplete()) beginPuttingBack();
}

void Updater::checkBeforeDeleting() {
  CopyPairs pairs;
  std::vector<std::uint64_t> sizes;
  SourceFolder sources;
  std::string refusal;
  try {
    refusal = copyProblem(*deletevolume, pairs, sizes, sources);
    if (refusal.empty()) refusal = keepBoard(*deletevolume, pairs, sizes, sources);
  } catch (...) {
    refusal = currentFailure();
  }
  if (refusal.empty()) return;
  deletelist = {};
  tally.refused = true;
  termprint("Nothing deleted or copied: " + pathText(refusal));
}

std::string Updater::copyProblem(const platform::Drive& board, CopyPairs& pairs, std::vector<std::uint64_t>& sizes,
                                 SourceFolder& sources) {
  std::string filespath;
  try {
    filespath = rules::joinPath(platform::absolutePath("."), "files");
  } catch (...) {
    return "the working directory is unknown (" + currentFailure() + ").";
  }
  sources = {filespath, platform::followedPath(filespath)};
  // The deletions would take the sources with them.
  for (const std::string* path : {&sources.named, &sources.followed})
    if (rules::lowerCase(path->substr(0, 1)) == std::string(1, board.letter))
      return "the files to copy lie on the board itself (" + *path + ").";
  std::string unlisted;
  const std::vector<std::string> files = sourceFiles(sources, {}, [&](const platform::FileError& refused) {
    if (unlisted.empty()) unlisted = refused.what();
  });
  if (!unlisted.empty()) return unlisted + ".";
  if (files.empty()) return "no file to copy in " + filespath + ".";
  const std::string destpath{board.letter, ':'};
  pairs = copyPairs(destpath, files, rules::commonPath(files).size());
  try {
    sizes = sourceSizes(pairs, sources);
  } catch (...) {
    return "a file to copy cannot be read (" + currentFailure() + ").";
  }
  std::vector<std::string> targets;
  for (const auto& [source, destination] : pairs) targets.push_back(copyTarget(source, destination));
  if (std::string problem = destinationProblem(targets); !problem.empty()) return problem;
  return roomShortage(board, deletelist, pairs, sizes, destinationFolders(pairs).size()).value_or("");
}

std::vector<std::uint64_t> Updater::sourceSizes(const CopyPairs& pairs, const SourceFolder& sources) {
  std::vector<std::uint64_t> sizes;
  sizes.reserve(pairs.size());
  for (const auto& pair : pairs) sizes.push_back(platform::readableSize(sources.reach(pair.first)));
  return sizes;
}

std::optional<std::string> Updater::roomShortage(const platform::Drive& board,
                                                 const std::vector<std::string>& deletions, const CopyPairs& pairs,
                                                 const std::vector<std::uint64_t>& sourceBytes,
                                                 std::size_t newFolders) {
  const std::string root{board.letter, ':', '\\'};
  platform::VolumeSpace space;
  try {
    space = platform::volumeSpace(root);
  } catch (...) {
    return "the free space of " + root + " is unknown (" + currentFailure() + ").";
  }
  std::vector<std::uint64_t> freed;
  std::set<std::string> deleted;  // as FAT compares names: without regard to case
  for (const auto& path : deletions) {
    freed.push_back(platform::fileSize(path).value_or(0));
    deleted.insert(rules::lowerCase(path));
  }
  std::vector<rules::PlannedCopy> copies;
  // The tick copies from the end of the list.
  for (std::size_t i = pairs.size(); i-- > 0;) {
    const std::string target = copyTarget(pairs[i].first, pairs[i].second);
    const bool replaces = !deleted.contains(rules::lowerCase(target));
    copies.push_back({sourceBytes[i], replaces ? platform::fileSize(target).value_or(0) : 0});
  }
  const rules::Room room = rules::roomForUpdate(space.freeBytes, space.unitBytes, freed, copies, newFolders);
  if (room.fits()) return std::nullopt;
  return "the new files need " + std::to_string(room.needed) + " bytes on " + root.substr(0, 2) + ", only " +
         std::to_string(room.available) + " are free.";
}
