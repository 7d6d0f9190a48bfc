#include "platform/linux/MountDriveTable.h"

namespace platform {

std::optional<Drive> MountDriveTable::drive(char) const { return std::nullopt; }
std::optional<Drive> MountDriveTable::driveHolding(const std::string&) const { return std::nullopt; }

}  // namespace platform
