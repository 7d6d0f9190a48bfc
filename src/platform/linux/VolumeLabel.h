// What a block device's file system says of itself, as blkid shows it: its
// label (LABEL) and its serial or UUID (UUID).
#pragma once

#include <string>

namespace platform::linuxvolumes {

// Read from udev's links in labelFolder (normally /dev/disk/by-label, each
// link named by a label and pointing at its device) when that folder exists,
// otherwise from the device's superblock with libblkid. A device without a
// label, or one whose label cannot be read (a user without read access to a
// raw device), gives the empty text: the volume itself is still there.
std::string volumeLabel(const std::string& device, const std::string& labelFolder);

// The file system's own serial or UUID (on FAT the volume serial, as
// 1234-ABCD), which tells two volumes apart that share a device and a
// label. Read from the superblock; only where the device cannot be opened
// from udev's links in idFolder (normally /dev/disk/by-uuid), which lag
// behind a swapped volume. The empty text where neither tells.
std::string fileSystemId(const std::string& device, const std::string& idFolder);

}  // namespace platform::linuxvolumes
