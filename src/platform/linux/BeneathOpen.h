// Opening files strictly below a drive's root. A drive-letter path is never
// handed to the system as a whole native path: its names are resolved from
// an open descriptor of the drive's root, and neither a symbolic link nor a
// rename under way can lead the resolution out of that root.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/linux/NativePath.h"

namespace platform::linuxpaths {

// An owned file descriptor, closed on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();
  // Closes now and reports the close's own failure as an errno (0 for none).
  int close();

 private:
  int fd_ = -1;
};

// How far a resolution below a root may go.
enum class Resolve {
  // Symbolic links are followed while they stay below the root: enough for
  // what is only read.
  belowRoot,
  // No symbolic link is followed (ELOOP, or ENOTDIR name by name) and no
  // other file system mounted below the root is entered (EXDEV): what is
  // changed on a volume is changed on that volume itself.
  onVolume,
};

// The names resolved below `root`: the first `count` of them. Each returns
// 0 and sets `out`, or returns an errno and leaves `out` empty.
//
// With openat2: belowRoot follows symbolic links while they stay below the
// root (RESOLVE_BENEATH, no magic links); one that leads out, or an
// absolute one, fails with EXDEV. Returns ENOSYS where the kernel lacks it.
int openBelowWithOpenat2(int root, const std::vector<std::string>& names, std::size_t count, int flags, mode_t mode,
                         UniqueFd& out, Resolve resolve = Resolve::belowRoot);
// Name by name, following no symbolic link at all (ELOOP or ENOTDIR); for
// onVolume every step must also stay on the root's device.
int openBelowByNames(int root, const std::vector<std::string>& names, std::size_t count, int flags, mode_t mode,
                     UniqueFd& out, Resolve resolve = Resolve::belowRoot);
// openat2 where the system offers it, else name by name.
int openBelow(int root, const std::vector<std::string>& names, std::size_t count, int flags, mode_t mode,
              UniqueFd& out, Resolve resolve = Resolve::belowRoot);

// A drive-letter path made ready for opening: its drive's root held open.
class RootedPath {
 public:
  // FileError when malformed or its drive is missing.
  explicit RootedPath(const std::string& windowsPath, Resolve resolve = Resolve::belowRoot);
  const DrivePath& path() const { return path_; }
  Resolve resolve() const { return resolve_; }
  const std::vector<std::string>& names() const { return path_.names; }
  // The path's first `count` names (all by default) opened; 0 or an errno.
  int tryOpen(int flags, mode_t mode, UniqueFd& out, std::size_t count) const;
  int tryOpen(int flags, mode_t mode, UniqueFd& out) const { return tryOpen(flags, mode, out, names().size()); }
  // The same, throwing a FileError that names the path.
  UniqueFd open(int flags, mode_t mode = 0) const;
  // The folder that holds the last name; FileError for a drive's root.
  UniqueFd openParent(int flags = O_PATH | O_DIRECTORY) const;
  const std::string& lastName() const;

 private:
  DrivePath path_;
  Resolve resolve_;
  UniqueFd root_;
};

// "<what>: <reason>" as a FileError; EXDEV and ELOOP get the reason this
// view gives them under the resolution that met them.
[[noreturn]] void fail(const std::string& what, int error, Resolve resolve = Resolve::belowRoot);

}  // namespace platform::linuxpaths
