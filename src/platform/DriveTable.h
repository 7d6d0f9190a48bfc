// The drive letters the program sees. On Linux they are assigned to mounted
// volumes as Windows assigns them (C: the root file system; each other
// block-device volume takes the lowest free letter from D: to K: when it is
// mounted and keeps it while it stays mounted); on Windows they are the
// system's own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct Drive {
  char letter = 0;        // lower case
  std::string label;      // the file-system label, possibly empty
  std::string nativeRoot; // where the drive's root lives in the native file system
  // With the label, what tells one volume from another behind the same
  // letter: the device number on Linux, the volume serial number on Windows.
  std::uint64_t volumeNumber = 0;
  // Linux: the file system's own serial or UUID (blkid's UUID), which a
  // volume swapped in on the same device with the same label does not share;
  // empty where it cannot be read. Windows has its serial in volumeNumber.
  std::string fileSystemId{};
};

// A letter is only a name: between two looks it can come to lead to another
// volume (the board unplugged, another stick plugged in). An id read at one
// look and not at the other counts as another volume: in doubt, the work
// stops.
inline bool sameVolume(const Drive& a, const Drive& b) {
  return a.volumeNumber == b.volumeNumber && a.label == b.label && a.fileSystemId == b.fileSystemId;
}

class DriveTable {
 public:
  virtual ~DriveTable() = default;
  // The drive at a letter (a..z, either case) as things stand now, or no value
  // when no readable volume sits there. Which volume holds the letter is read
  // afresh on every call; its label may be one read up to a second earlier
  // while that volume stays mounted.
  virtual std::optional<Drive> drive(char letter) const = 0;
  // The drive whose root holds the native path, the deepest one when several
  // do; used to show native paths in drive-letter form.
  virtual std::optional<Drive> driveHolding(const std::string& nativePath) const = 0;
};

}  // namespace platform
