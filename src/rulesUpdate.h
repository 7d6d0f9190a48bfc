// What an update may do to the board and how it went, as pure functions: no
// window, no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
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

// What one update did, for the line that sums it up at its end. Made from
// outcomes: what reached the board and whether it was restarted.
struct UpdateTally {
  int deleted = 0;
  int copied = 0;
  int failed = 0;           // deletes, folders and copies that failed
  int dropped = 0;          // items not carried out: their volume changed, or the update could not complete
  bool refused = false;     // stopped before anything was deleted
  bool stepFailed = false;  // a step of the sequence ended in a failure
  bool checked = false;     // the update passed its check before deleting: the new files are due
  bool stopped = false;     // the board's program was interrupted
  bool restarted = false;   // the board's program was restarted
  bool portLost = false;    // the board's serial port went away between the stop and the restart
  int toCopy = -1;          // the files of the update's copy list; -1 while none was listed
  enum class Restore { none, putBack, notPutBack };
  Restore restore = Restore::none;  // what became of the board's old files when the copy did not complete
  // Every file of the copy list is on the board.
  bool copyComplete() const { return toCopy >= 0 && copied == toCopy; }
};

// The summing-up line: "Update done" only for an update that put every new
// file on the board with nothing failed or dropped and restarted the board;
// anything short of that says so plainly.
std::string updateSummary(const UpdateTally& tally);

// One file of an update's copy: where it comes from, where it goes, and its
// size as opened for reading.
struct PlannedFile {
  std::string source;
  std::string destination;
  std::uint64_t bytes = 0;
};

// The first way the files found now differ from those checked before the
// first deletion, as a text that names the file ("C:\upd\files\b.txt was
// added"); empty when they are the same files, going to the same places,
// with the same sizes. Added and changed files are named in the order now
// found, before those gone.
std::string planDifference(const std::vector<PlannedFile>& checked, const std::vector<PlannedFile>& now);

// Why a board's FAT volume cannot hold a file or folder name, or empty when
// it can: characters Windows forbids in a name (\ / : * ? " < > | and
// control characters), a trailing dot or blank, or a reserved device name
// (CON, NUL, COM1, LPT1... with any extension).
std::string fatNameProblem(std::string_view name);

// A temporary copy the program itself left behind, by its name
// (.orvik-copy-*.tmp): a copy interrupted before it took its real name.
bool isLeftoverCopy(std::string_view name);

}  // namespace rules
