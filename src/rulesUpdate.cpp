/*
 * Pure rules for a board update: whether the planned copies fit on the volume, the line that sums
 * up how an update went, the first way a copy plan changed since it was checked, and whether a
 * name can live on a FAT volume. Each function works only on its arguments and shares no state;
 * the one constant sizes the folder entries that each new name takes. Nothing here reads or writes
 * files.
 */
#include "rulesUpdate.h"

#include <algorithm>
#include <map>

namespace rules {

namespace {

// A file's folder entries with a long name: a few 32-byte entries on FAT.
constexpr std::uint64_t entryBytesPerFile = 128;

}  // namespace

Room roomForUpdate(std::uint64_t freeBytes, std::uint64_t unitBytes, const std::vector<std::uint64_t>& deletedBytes,
                   const std::vector<PlannedCopy>& copies, std::size_t newFolders) {
  // A unit size of 0 is taken as 1, so the divisions below never divide by zero.
  const std::uint64_t unit = std::max<std::uint64_t>(unitBytes, 1);
  // Rounds up to whole units. With 4096-byte units, 0 bytes take 0 units, 1 to 4096 bytes take 1,
  // and 4097 take 2.
  auto units = [unit](std::uint64_t bytes) { return bytes / unit + (bytes % unit != 0); };

  // Free space rounds down, because a partial unit cannot hold anything.
  std::uint64_t freeUnits = freeBytes / unit;
  // Each deleted file gives back all the units it took, counted before any copy starts.
  for (std::uint64_t bytes : deletedBytes) freeUnits += units(bytes);

  // Units taken beyond the state after the deletions; a replacement can
  // give back more than it takes, so the running figure may fall below 0.
  std::int64_t taken = 0;
  std::int64_t highest = 0;
  for (const PlannedCopy& copy : copies) {
    const auto takes = static_cast<std::int64_t>(units(copy.bytes));
    // The peak is taken before this copy's replaced file gives its units back. Example: a 3-unit
    // copy over a 2-unit file raises the peak to taken+3, then leaves taken 1 higher.
    highest = std::max(highest, taken + takes);
    // Only the net change carries on to the next copy, so a run of replacements that shrink files
    // can leave taken negative.
    taken += takes - static_cast<std::int64_t>(units(copy.replacedBytes));
  }
  // Example with 4096-byte units: 10 copies need 1280 entry bytes, which is 1 unit; with 1 new
  // folder the margin is 1 + 2 + 1 = 4 units.
  const std::uint64_t margin = newFolders + 2 + units(entryBytesPerFile * copies.size());
  // Both figures are whole units turned back into bytes, so available can be less than freeBytes
  // by up to one unit less one byte.
  return Room{(static_cast<std::uint64_t>(highest) + margin) * unit, freeUnits * unit};
}

std::string updateSummary(const UpdateTally& tally) {
  // The counts always appear in this order. A dropped figure is added only when it is above 0.
  std::string counts = std::to_string(tally.deleted) + " deleted, " + std::to_string(tally.copied) + " copied, " +
                       std::to_string(tally.failed) + " failed";
  if (tally.dropped > 0) counts += ", " + std::to_string(tally.dropped) + " dropped";
  std::vector<std::string> why;
  if (tally.stepFailed) why.push_back("a step of the update failed");
  // Only an update that passed its check owes the board its new files, so an unchecked one is
  // never blamed for missing them.
  if (tally.checked && !tally.copyComplete()) why.push_back("the new files are not all on the board");
  if (tally.restore == UpdateTally::Restore::putBack) why.push_back("the old files were put back");
  if (tally.restore == UpdateTally::Restore::notPutBack) why.push_back("the old files were not put back");
  if (tally.stopped && !tally.restarted) why.push_back("the board was not restarted");

  // A refusal counts as clean only when nothing at all reached the board.
  const bool refusedCleanly = tally.refused && tally.deleted == 0 && tally.copied == 0 && tally.failed == 0;
  if (refusedCleanly && why.empty()) return "Update refused: nothing deleted or copied.";
  // A success line needs no reason, no failure and no drop. The restart state changes the outcome
  // only through the why list.
  if (why.empty() && tally.failed == 0 && tally.dropped == 0) {
    // With toCopy at -1 (no copy list) and nothing done, the update did nothing. With toCopy at 0,
    // copyComplete holds and the update counts as done.
    if (tally.deleted == 0 && tally.copied == 0 && !tally.copyComplete()) return "Update did nothing: " + counts + ".";
    return "Update done: " + counts + ".";
  }
  // A clean refusal that still has a reason, such as a failed step, keeps the wording "nothing
  // deleted or copied" and drops the counts.
  std::string line = "Update FAILED: " + (refusedCleanly ? std::string("nothing deleted or copied") : counts);
  // The first reason follows a semicolon and the rest follow commas, as in "Update FAILED: 1
  // deleted, 0 copied, 1 failed; a step of the update failed, the old files were put back."
  for (std::size_t i = 0; i < why.size(); ++i) line += (i == 0 ? "; " : ", ") + why[i];
  return line + ".";
}

std::string planDifference(const std::vector<PlannedFile>& checked, const std::vector<PlannedFile>& now) {
  // The keys view the strings inside checked, which outlives the map within this call. On a
  // duplicate source, emplace keeps the first file.
  std::map<std::string_view, const PlannedFile*> bySource;
  for (const auto& file : checked) bySource.emplace(file.source, &file);
  for (const auto& file : now) {
    const auto was = bySource.find(file.source);
    // A source repeated in now is reported here as added, because its first match was erased
    // below.
    if (was == bySource.end()) return file.source + " was added";
    if (was->second->destination != file.destination)
      return file.source + " now goes to " + file.destination + ", not " + was->second->destination;
    if (was->second->bytes != file.bytes)
      return file.source + " has " + std::to_string(file.bytes) + " bytes now, " + std::to_string(was->second->bytes) +
             " when checked";
    // Erasing each matched source leaves in the map only the sources that were checked but are not
    // found now.
    bySource.erase(was);
  }
  // What is left was checked and is not there now.
  for (const auto& file : checked)
    if (bySource.contains(file.source)) return file.source + " is gone";
  // Empty means the plans match in sources, destinations and sizes.
  return {};
}

// The checks run in a fixed order and the first problem found is returned. An empty result means
// the name is accepted.
std::string fatNameProblem(std::string_view name) {
  if (name.empty()) return "an empty name";
  for (unsigned char c : name) {
    // Bytes of 0x80 and above are not refused, so UTF-8 letters pass.
    if (c < 0x20) return "a control character";
    if (std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos)
      return std::string("the character ") + static_cast<char>(c);
  }
  // Only the last character is checked. Example: "a. b" passes this test but "a b." does not.
  if (name.back() == '.' || name.back() == ' ') return "a trailing dot or blank";
  // A device name stays one whatever follows its first dot, and whatever blanks follow it.
  std::string base(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  // Only ASCII letters are upper-cased, so "nul .txt" gives the base "NUL" and matches below.
  for (char& c : base) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  static const std::string_view devices[] = {"CON", "PRN", "AUX", "NUL"};
  for (auto device : devices)
    if (base == device) return "the device name " + base;
  // Only COM1 to COM9 and LPT1 to LPT9 count: "COM0", "COM10" and "COMX" are not device names
  // here.
  if (base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' && base[3] <= '9')
    return "the device name " + base;
  return {};
}

// Both the prefix and the suffix must match. Example: ".orvik-copy-3.tmp" matches, while
// "orvik-copy-3.tmp" and ".orvik-copy-3.txt" do not.
bool isLeftoverCopy(std::string_view name) { return name.starts_with(".orvik-copy-") && name.ends_with(".tmp"); }

}  // namespace rules
