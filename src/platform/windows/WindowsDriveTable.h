#pragma once

#include "platform/DriveTable.h"

namespace platform {

// The system's own drive letters; a drive's label is its volume name and its
// volumeNumber the volume serial number, asked of Windows afresh on every
// call.
class WindowsDriveTable final : public DriveTable {
 public:
  std::optional<Drive> drive(char letter) const override;
  std::optional<Drive> driveHolding(const std::string& nativePath) const override;
};

}  // namespace platform
