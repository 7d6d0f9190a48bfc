// The file-system label of a block device, as blkid shows it (LABEL).
#pragma once

#include <string>

namespace platform::linuxvolumes {

// Read from udev's links in labelFolder (normally /dev/disk/by-label, each
// link named by a label and pointing at its device) when that folder exists,
// otherwise from the device's superblock with libblkid. A device without a
// label, or one whose label cannot be read (a user without read access to a
// raw device), gives the empty text: the volume itself is still there.
std::string volumeLabel(const std::string& device, const std::string& labelFolder);

}  // namespace platform::linuxvolumes
