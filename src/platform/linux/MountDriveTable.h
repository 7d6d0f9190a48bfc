#pragma once

#include <string>

#include "platform/DriveTable.h"

namespace platform {

// Drive letters over the Linux mount table: C: is the root file system,
// D: to K: the other mounted block-device volumes in mount-table order. The
// table and labels are read afresh on every call.
class MountDriveTable final : public DriveTable {
 public:
  explicit MountDriveTable(std::string mountInfoPath = "/proc/self/mountinfo")
      : mountInfoPath_(std::move(mountInfoPath)) {}
  std::optional<Drive> drive(char letter) const override;
  std::optional<Drive> driveHolding(const std::string& nativePath) const override;

 private:
  std::string mountInfoPath_;
};

}  // namespace platform
