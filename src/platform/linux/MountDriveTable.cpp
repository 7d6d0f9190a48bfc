#include "platform/linux/MountDriveTable.h"

#include <fcntl.h>
#include <libmount/libmount.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <memory>
#include <string_view>

#include "platform/linux/VolumeLabel.h"

namespace platform {
namespace {

constexpr std::string_view driveLetters = "cdefghijk";

struct TableFree {
  void operator()(libmnt_table* t) const { mnt_unref_table(t); }
};
struct IterFree {
  void operator()(libmnt_iter* i) const { mnt_free_iter(i); }
};

struct Mount {
  std::string source, root, target;
};

std::string text(const char* s) { return s ? s : ""; }

bool isBlockDevice(const std::string& source) { return source.starts_with("/dev/"); }

// True when path lies at or below the mount point, by whole components.
bool holds(const std::string& mountPoint, const std::string& path) {
  if (!path.starts_with(mountPoint)) return false;
  return path.size() == mountPoint.size() || mountPoint.ends_with('/') || path[mountPoint.size()] == '/';
}

// libmount skips lines it cannot parse and unescapes blanks and other octal
// escapes in mount points. No value when the table cannot be read.
std::optional<std::vector<Mount>> readMounts(const std::string& path) {
  std::unique_ptr<libmnt_table, TableFree> table(mnt_new_table());
  if (!table || mnt_table_parse_file(table.get(), path.c_str()) != 0) return std::nullopt;
  std::unique_ptr<libmnt_iter, IterFree> iter(mnt_new_iter(MNT_ITER_FORWARD));
  if (!iter) return std::nullopt;
  std::vector<Mount> mounts;
  libmnt_fs* fs = nullptr;
  while (mnt_table_next_fs(table.get(), iter.get(), &fs) == 0) {
    mounts.push_back({text(mnt_fs_get_srcpath(fs)), text(mnt_fs_get_root(fs)), text(mnt_fs_get_target(fs))});
  }
  return mounts;
}

}  // namespace

MountDriveTable::MountDriveTable(std::string mountInfoPath, std::string labelFolder)
    : mountInfoPath_(std::move(mountInfoPath)), labelFolder_(std::move(labelFolder)) {}

MountDriveTable::~MountDriveTable() {
  if (kernelTable_ >= 0) close(kernelTable_);
}

bool MountDriveTable::kernelTableUnchanged() const {
  if (!mountInfoPath_.starts_with("/proc/")) return false;
  if (kernelTable_ < 0) {
    // Opened before the table is parsed, so a change in between is heard.
    kernelTable_ = open(mountInfoPath_.c_str(), O_RDONLY | O_CLOEXEC);
    return false;
  }
  pollfd watch{kernelTable_, POLLPRI, 0};
  // Polling takes the announcement; a change after it is heard next time.
  return poll(&watch, 1, 0) == 0 && parsed_;
}

std::vector<MountDriveTable::Volume> MountDriveTable::volumes() const {
  std::lock_guard lock(mutex_);
  if (kernelTableUnchanged()) return volumes_;
  parsed_ = false;
  volumes_.clear();
  auto mounts = readMounts(mountInfoPath_);
  if (!mounts) return {};

  std::vector<Volume>& result = volumes_;
  // A later mount on / covers an earlier one: the last is the root in use.
  std::string rootSource;
  for (auto it = mounts->rbegin(); it != mounts->rend(); ++it) {
    if (it->target == "/") {
      rootSource = isBlockDevice(it->source) ? it->source : "";
      result.push_back({'c', rootSource, "/"});
      break;
    }
  }
  // A volume gets a letter once, at its first mount of the whole file system;
  // bind mounts of its folders and further mounts of the same device (the
  // root's device too) are views of a volume already lettered.
  std::size_t next = 1;
  for (const Mount& m : *mounts) {
    if (next == driveLetters.size()) break;
    if (!isBlockDevice(m.source) || m.root != "/" || m.target == "/" || m.source == rootSource) continue;
    bool seen = false;
    for (const Volume& v : result) seen = seen || v.device == m.source;
    if (seen) continue;
    result.push_back({driveLetters[next++], m.source, m.target});
  }
  parsed_ = true;
  return result;
}

Drive MountDriveTable::labelled(const Volume& volume) const {
  std::string label = volume.device.empty() ? "" : linuxvolumes::volumeLabel(volume.device, labelFolder_);
  return Drive{volume.letter, std::move(label), volume.mountPoint};
}

std::optional<Drive> MountDriveTable::drive(char letter) const {
  char wanted = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  if (driveLetters.find(wanted) == std::string_view::npos) return std::nullopt;
  for (const Volume& v : volumes()) {
    if (v.letter == wanted) return labelled(v);
  }
  return std::nullopt;
}

std::optional<Drive> MountDriveTable::driveHolding(const std::string& nativePath) const {
  std::optional<Volume> best;
  for (const Volume& v : volumes()) {
    if (holds(v.mountPoint, nativePath) && (!best || v.mountPoint.size() > best->mountPoint.size())) best = v;
  }
  if (!best) return std::nullopt;
  return labelled(*best);
}

}  // namespace platform
