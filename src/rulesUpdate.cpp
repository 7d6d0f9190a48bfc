#include "rulesUpdate.h"

#include <algorithm>

namespace rules {

namespace {

// A file's folder entries with a long name: a few 32-byte entries on FAT.
constexpr std::uint64_t entryBytesPerFile = 128;

}  // namespace

Room roomForUpdate(std::uint64_t freeBytes, std::uint64_t unitBytes, const std::vector<std::uint64_t>& deletedBytes,
                   const std::vector<PlannedCopy>& copies, std::size_t newFolders) {
  const std::uint64_t unit = std::max<std::uint64_t>(unitBytes, 1);
  auto units = [unit](std::uint64_t bytes) { return bytes / unit + (bytes % unit != 0); };

  std::uint64_t freeUnits = freeBytes / unit;
  for (std::uint64_t bytes : deletedBytes) freeUnits += units(bytes);

  // Units taken beyond the state after the deletions; a replacement can
  // give back more than it takes, so the running figure may fall below 0.
  std::int64_t taken = 0;
  std::int64_t highest = 0;
  for (const PlannedCopy& copy : copies) {
    const auto takes = static_cast<std::int64_t>(units(copy.bytes));
    highest = std::max(highest, taken + takes);
    taken += takes - static_cast<std::int64_t>(units(copy.replacedBytes));
  }
  const std::uint64_t margin = newFolders + 2 + units(entryBytesPerFile * copies.size());
  return Room{(static_cast<std::uint64_t>(highest) + margin) * unit, freeUnits * unit};
}

std::string updateSummary(const UpdateTally& tally) {
  std::string counts = std::to_string(tally.deleted) + " deleted, " + std::to_string(tally.copied) + " copied, " +
                       std::to_string(tally.failed) + " failed";
  if (tally.dropped > 0) counts += ", " + std::to_string(tally.dropped) + " dropped";
  if (tally.failed > 0 || tally.dropped > 0 || tally.stepFailed)
    return "Update FAILED: " + counts + (tally.stepFailed ? "; a step of the update failed." : ".");
  if (tally.refused) return "Update refused: nothing deleted or copied.";
  if (tally.deleted == 0 && tally.copied == 0) return "Update did nothing: " + counts + ".";
  return "Update done: " + counts + ".";
}

}  // namespace rules
