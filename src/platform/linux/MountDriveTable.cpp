#include "platform/linux/MountDriveTable.h"

#include <fcntl.h>
#include <libmount/libmount.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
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
  std::uint64_t number;  // the device number that files on the mount show as st_dev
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
    mounts.push_back({text(mnt_fs_get_srcpath(fs)), text(mnt_fs_get_root(fs)), text(mnt_fs_get_target(fs)),
                      static_cast<std::uint64_t>(mnt_fs_get_devno(fs))});
  }
  return mounts;
}

}  // namespace

MountDriveTable::MountDriveTable(std::string mountInfoPath, std::string labelFolder, std::string idFolder)
    : mountInfoPath_(std::move(mountInfoPath)), labelFolder_(std::move(labelFolder)), idFolder_(std::move(idFolder)) {}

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
  labels_.clear();
  auto mounts = readMounts(mountInfoPath_);
  // The letters stay as they were: a table that cannot be read for a moment
  // must not hand them out anew.
  if (!mounts) return {};

  std::vector<Volume>& result = volumes_;
  // A later mount on / covers an earlier one: the last is the root in use.
  const Mount* root = nullptr;
  for (auto it = mounts->rbegin(); it != mounts->rend() && !root; ++it)
    if (it->target == "/") root = &*it;
  if (root) result.push_back({'c', isBlockDevice(root->source) ? root->source : "", "/", root->number});

  // A volume is one device number; it shows at its first mount of the whole
  // file system. Bind mounts of its folders and further mounts of the same
  // device (the root's device too) are views of a volume already there.
  std::vector<Volume> mounted;
  for (const Mount& m : *mounts) {
    if (!isBlockDevice(m.source) || m.root != "/" || m.target == "/" || (root && m.number == root->number)) continue;
    bool seen = std::any_of(mounted.begin(), mounted.end(), [&](const Volume& v) { return v.number == m.number; });
    if (!seen) mounted.push_back({0, m.source, m.target, m.number});
  }
  // As on Windows: a volume keeps its letter while it stays mounted, and one
  // that appears takes the lowest free letter, so a volume that goes away
  // renames no other. A volume that finds no free letter gets one once a
  // letter is freed.
  std::map<std::uint64_t, char> kept;
  for (Volume& v : mounted) {
    if (auto it = letters_.find(v.number); it != letters_.end()) v.letter = kept[v.number] = it->second;
  }
  for (Volume& v : mounted) {
    if (v.letter) continue;
    for (char letter : driveLetters.substr(1)) {
      bool taken = std::any_of(kept.begin(), kept.end(), [&](const auto& k) { return k.second == letter; });
      if (taken) continue;
      v.letter = kept[v.number] = letter;
      break;
    }
  }
  letters_ = std::move(kept);
  for (Volume& v : mounted)
    if (v.letter) result.push_back(std::move(v));
  // Read here, not per lookup: the label refresh looks up every letter every
  // 10 ms, and a superblock probe would about double each lookup's cost.
  for (Volume& v : result)
    if (!v.device.empty()) v.fileSystemId = linuxvolumes::fileSystemId(v.device, idFolder_);
  parsed_ = true;
  return result;
}

Drive MountDriveTable::labelled(const Volume& volume) const {
  if (volume.device.empty()) return Drive{volume.letter, "", volume.mountPoint, volume.number, volume.fileSystemId};
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  auto known = labels_.find(volume.device);
  if (known == labels_.end() || now - known->second.read >= labelLifetime)
    known =
        labels_.insert_or_assign(volume.device, ReadLabel{linuxvolumes::volumeLabel(volume.device, labelFolder_), now})
            .first;
  return Drive{volume.letter, known->second.label, volume.mountPoint, volume.number, volume.fileSystemId};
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
