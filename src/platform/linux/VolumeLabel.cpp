#include "platform/linux/VolumeLabel.h"

#include <blkid/blkid.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace platform::linuxvolumes {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// udev writes a label's blanks, slashes and other unsafe bytes as \xNN.
std::string decodeLinkName(const std::string& name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
      int hi = hexDigit(name[i + 2]), lo = hexDigit(name[i + 3]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 3;
        continue;
      }
    }
    out += name[i];
  }
  return out;
}

std::string lexicalPath(const std::string& path) { return std::filesystem::path(path).lexically_normal().string(); }

std::string resolvedPath(const std::string& path) {
  std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), &free);
  return real ? std::string(real.get()) : lexicalPath(path);
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// The names of the links in folder that lead to the device; no value when
// the folder is missing, so the caller asks the device itself.
std::optional<std::vector<std::string>> linksTo(const std::string& device, const std::string& folder) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return std::nullopt;
  // A device named through another link (/dev/mapper/x) is matched by the
  // node it leads to; the links themselves are compared by text, so fixture
  // folders need no real device nodes.
  const std::string byText = lexicalPath(device);
  const std::string byNode = resolvedPath(device);
  const std::filesystem::path base(folder);
  std::vector<std::string> names;
  char target[4096];
  while (dirent* entry = readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;
    ssize_t n = readlinkat(dirfd(dir.get()), entry->d_name, target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) continue;
    std::string linked = (base / std::string(target, static_cast<std::size_t>(n))).lexically_normal().string();
    if (linked == byText || linked == byNode) names.push_back(decodeLinkName(entry->d_name));
  }
  return names;
}

struct ProbeCloser {
  void operator()(blkid_probe p) const { blkid_free_probe(p); }
};

// What blkid tells of the file system on the device (a tag such as LABEL,
// chosen by flags); no value when the device cannot be opened (a user
// without read access to a raw device), the empty text when it has no such tag.
std::optional<std::string> fromSuperblock(const std::string& device, int flags, const char* tag) {
  int fd = open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::unique_ptr<blkid_struct_probe, ProbeCloser> probe(blkid_new_probe());
  std::string value;
  if (probe && blkid_probe_set_device(probe.get(), fd, 0, 0) == 0) {
    blkid_probe_enable_superblocks(probe.get(), 1);
    blkid_probe_set_superblocks_flags(probe.get(), flags);
    // A mounted volume holds a file system; leaving out the RAID, crypto and
    // other signatures makes the probe about three times faster.
    blkid_probe_filter_superblocks_usage(probe.get(), BLKID_FLTR_ONLYIN, BLKID_USAGE_FILESYSTEM);
    const char* found = nullptr;
    if (blkid_do_safeprobe(probe.get()) == 0 && blkid_probe_lookup_value(probe.get(), tag, &found, nullptr) == 0 &&
        found)
      value = found;
  }
  probe.reset();
  close(fd);
  return value;
}

}  // namespace

std::string volumeLabel(const std::string& device, const std::string& labelFolder) {
  if (auto names = linksTo(device, labelFolder)) return names->empty() ? std::string() : names->front();
  return fromSuperblock(device, BLKID_SUBLKS_LABEL, "LABEL").value_or("");
}

std::string fileSystemId(const std::string& device, const std::string& idFolder) {
  if (auto id = fromSuperblock(device, BLKID_SUBLKS_UUID, "UUID")) return *id;
  // udev renames its links some time after a volume is swapped: for a
  // moment a link can still carry the old volume's id, or the old and the
  // new link both lead to the device. Two links are no answer.
  auto names = linksTo(device, idFolder);
  return names && names->size() == 1 ? names->front() : std::string();
}

}  // namespace platform::linuxvolumes
