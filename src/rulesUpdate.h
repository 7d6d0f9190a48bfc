// What an update may do to the board and how it went, as pure functions: no
// window, no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rules {

// One copy as the board sees it: the new file, and the file of that name it
// replaces (0 when there is none, or when that file is deleted before).
struct PlannedCopy {
  std::uint64_t bytes = 0;
  std::uint64_t replacedBytes = 0;
};

// Bytes on the volume, in whole allocation units.
struct Room {
  std::uint64_t needed = 0;
  std::uint64_t available = 0;
  bool fits() const { return needed <= available; }
};

// Whether the copies fit once the deletions are done. Every file takes whole
// units. A copy is written beside the file it replaces and renamed over it
// when complete, so the old file's units come back only after the new one's
// are taken: the copies are reckoned one by one, in the order given, and the
// highest point counts. The margin: a unit for each folder to create, two
// more, and room for the folder entries of the new names.
Room roomForUpdate(std::uint64_t freeBytes, std::uint64_t unitBytes, const std::vector<std::uint64_t>& deletedBytes,
                   const std::vector<PlannedCopy>& copies, std::size_t newFolders);

// What one update did, for the line that sums it up at its end.
struct UpdateTally {
  int deleted = 0;
  int copied = 0;
  int failed = 0;         // deletes, folders and copies that failed
  int dropped = 0;        // items not carried out because their volume changed
  bool refused = false;   // stopped before anything was deleted
  bool stepFailed = false;  // a step of the sequence ended in a failure
};

// The summing-up line; anything short of a full update says so plainly.
std::string updateSummary(const UpdateTally& tally);

}  // namespace rules
