#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/DriveTable.h"

namespace platform {

// The system's own drive letters; a drive's label is its volume name and its
// volumeNumber the volume serial number, asked of Windows afresh on every
// call. Only a letter that can hold the board is asked for its label: one
// the system lists, that is no network drive, CD drive or drive of unknown
// kind.
class WindowsDriveTable final : public DriveTable {
 public:
  std::optional<Drive> drive(char letter) const override;
  std::optional<Drive> driveHolding(const std::string& nativePath) const override;

 private:
  struct Kind {
    std::wstring device;  // what the letter names in the system's device space
    bool mayHoldTheBoard = false;
  };
  bool mayHoldTheBoard(char upperLetter) const;

  // Per upper-case letter. Guarded, since the table is shared by the
  // program's threads.
  mutable std::mutex kindsLock_;
  mutable std::map<char, Kind> kinds_;
};

}  // namespace platform
