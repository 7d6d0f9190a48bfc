// What keeps an update from doing harm: work acts only on the volume it was
// listed for, nothing is deleted before the update knows that its files
// exist and fit, and every failure shows in the terminal.
#include <set>

#include "Updater.h"
#include "UpdaterPathText.h"
#include "platform/Facilities.h"
#include "platform/FileView.h"
#include "rules.h"
#include "rulesLowerCase.h"

namespace {

// Where a copy lands: a bare drive receives the file under its own name.
std::string copyTarget(const std::string& source, const std::string& destination) {
  if (destination.size() != 2) return destination;
  return destination + '\\' + source.substr(source.find_last_of('\\') + 1);
}

}  // namespace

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
  return false;
}

void Updater::itemFailed(const wxString& undone) {
  ++tally.failed;
  termprint(undone + ": " + pathText(currentFailure()));
}

void Updater::deleteStep() {
  // Work of an earlier list must not be taken for this one's.
  deletevolume.reset();
  try {
    onbuttonDelete();
    if (deletevolume) checkBeforeDeleting();
  } catch (...) {
    // Unchecked, nothing is deleted.
    deletelist = {};
    tally.refused = true;
    throw;
  }
}

void Updater::checkBeforeDeleting() {
  std::string refusal;
  std::string filespath;
  try {
    filespath = rules::joinPath(platform::absolutePath("."), "files");
  } catch (...) {
    refusal = "the working directory is unknown (" + currentFailure() + ").";
  }
  if (refusal.empty()) {
    const std::vector<std::string> sources = sourceFiles(filespath);
    if (sources.empty()) {
      refusal = "no file to copy in " + filespath + ".";
    } else {
      const std::string destpath{deletevolume->letter, ':'};
      const CopyPairs pairs = copyPairs(destpath, sources, rules::commonPath(sources).size());
      refusal = roomShortage(*deletevolume, deletelist, pairs, destinationFolders(pairs).size()).value_or("");
    }
  }
  if (refusal.empty()) return;
  deletelist = {};
  tally.refused = true;
  termprint("Nothing deleted or copied: " + pathText(refusal));
}

std::optional<std::string> Updater::roomShortage(const platform::Drive& board, const std::vector<std::string>& deletions,
                                                 const CopyPairs& pairs, std::size_t newFolders) {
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
  for (auto pair = pairs.rbegin(); pair != pairs.rend(); ++pair) {
    const std::string target = copyTarget(pair->first, pair->second);
    const bool replaces = !deleted.contains(rules::lowerCase(target));
    copies.push_back({platform::fileSize(pair->first).value_or(0),
                      replaces ? platform::fileSize(target).value_or(0) : 0});
  }
  const rules::Room room = rules::roomForUpdate(space.freeBytes, space.unitBytes, freed, copies, newFolders);
  if (room.fits()) return std::nullopt;
  return "the new files need " + std::to_string(room.needed) + " bytes on " + root.substr(0, 2) + ", only " +
         std::to_string(room.available) + " are free.";
}
