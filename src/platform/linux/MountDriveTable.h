#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/DriveTable.h"

namespace platform {

// Drive letters over the Linux mount table, given as Windows gives them: C:
// is the root file system; each other mounted block-device volume takes the
// lowest free letter from D: to K: when it is first seen and keeps it while
// it stays mounted (at the first look, that is mount-table order). A volume
// is told by its device number, which is also the drive's volumeNumber.
// Every call answers from the table as it stands at that moment. A label is
// read afresh after each change of the table, and at least once a second. A
// volume's file-system id is read with the table: a volume cannot be swapped
// for another without an unmount and a mount, which the kernel announces.
class MountDriveTable final : public DriveTable {
 public:
  // labelFolder holds udev's label links; where it is missing the labels
  // are read from the devices themselves. idFolder holds udev's id links,
  // read only for a device that cannot be opened.
  explicit MountDriveTable(std::string mountInfoPath = "/proc/self/mountinfo",
                           std::string labelFolder = "/dev/disk/by-label", std::string idFolder = "/dev/disk/by-uuid");
  ~MountDriveTable() override;
  MountDriveTable(const MountDriveTable&) = delete;
  MountDriveTable& operator=(const MountDriveTable&) = delete;

  std::optional<Drive> drive(char letter) const override;
  std::optional<Drive> driveHolding(const std::string& nativePath) const override;

 private:
  struct Volume {
    char letter;
    std::string device;  // empty for a root file system that is no block device
    std::string mountPoint;
    std::uint64_t number;  // st_dev of the files on it
    std::string fileSystemId{};  // read with the table
  };
  // The lettered volumes as the table stands now; none when it cannot be read.
  std::vector<Volume> volumes() const;
  bool kernelTableUnchanged() const;
  Drive labelled(const Volume& volume) const;

  const std::string mountInfoPath_;
  const std::string labelFolder_;
  const std::string idFolder_;
  // A kernel mount table (under /proc) announces every change to whoever
  // holds it open (POLLPRI), so its parsed form is kept until the next
  // announcement; the answer is the same as a fresh read, at a fraction of
  // the cost, which matters at a lookup per drive letter every 10 ms. The
  // descriptor ties the table to the mount namespace it was opened in.
  mutable std::mutex mutex_;
  mutable int kernelTable_ = -1;
  mutable bool parsed_ = false;
  mutable std::vector<Volume> volumes_;
  // The letter each mounted volume holds, by device number; it outlives
  // every reading of the table, as a letter outlives every lookup.
  mutable std::map<std::uint64_t, char> letters_;
  // Labels as last read, by device. Reading one probes the device's
  // superblock, a millisecond or more, and an update looks up the board's
  // drive for each of its thousands of paths. Another volume behind a letter
  // is a change of the table, which drops these; a volume relabelled while
  // mounted shows within the second.
  struct ReadLabel {
    std::string label;
    std::chrono::steady_clock::time_point read;
  };
  static constexpr std::chrono::seconds labelLifetime{1};
  mutable std::map<std::string, ReadLabel> labels_;
};

}  // namespace platform
