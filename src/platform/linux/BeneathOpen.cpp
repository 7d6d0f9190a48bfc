#include "platform/linux/BeneathOpen.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/FileView.h"

namespace platform::linuxpaths {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() { close(); }

int UniqueFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

int UniqueFd::close() {
  if (fd_ < 0) return 0;
  // Linux releases the descriptor even when close fails; never retry.
  int rc = ::close(release());
  return rc == 0 ? 0 : errno;
}

namespace {

std::string joined(const std::vector<std::string>& names, std::size_t count) {
  std::string relative;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) relative += '/';
    relative += names[i];
  }
  return relative.empty() ? std::string(".") : relative;
}

// Set once the kernel has answered that it has no openat2.
std::atomic<bool> openat2Missing{false};

}  // namespace

int openBelowWithOpenat2(int root, const std::vector<std::string>& names, std::size_t count, int flags, mode_t mode,
                         UniqueFd& out, Resolve resolve) {
  if (openat2Missing) return ENOSYS;
  open_how how{};
  how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
  // O_TMPFILE includes O_DIRECTORY's bit, so only all of it means a new file.
  bool creates = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
  how.mode = creates ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  if (resolve == Resolve::onVolume) how.resolve |= RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV;
  std::string relative = joined(names, count);
  // The kernel answers EAGAIN when a rename or mount raced the lookup and it
  // cannot vouch for the result; a fresh lookup settles it.
  for (int attempt = 0; attempt < 64; ++attempt) {
    long fd = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
    if (fd >= 0) {
      out = UniqueFd(static_cast<int>(fd));
      return 0;
    }
    if (errno == ENOSYS) openat2Missing = true;
    if (errno != EAGAIN && errno != EINTR) return errno;
  }
  return EAGAIN;
}

int openBelowByNames(int root, const std::vector<std::string>& names, std::size_t count, int flags, mode_t mode,
                     UniqueFd& out, Resolve resolve) {
  UniqueFd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (!current) return errno;
  // A folder that another file system is mounted on shows that one's device.
  struct stat rootStat {};
  if (resolve == Resolve::onVolume && ::fstat(root, &rootStat) != 0) return errno;
  auto offVolume = [&](int fd) {
    struct stat st {};
    return resolve == Resolve::onVolume && (::fstat(fd, &st) != 0 || st.st_dev != rootStat.st_dev);
  };
  if (count == 0) {
    UniqueFd self(::openat(current.get(), ".", flags | O_CLOEXEC, mode));
    if (!self) return errno;
    out = std::move(self);
    return 0;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    UniqueFd next(::openat(current.get(), names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return errno;
    if (offVolume(next.get())) return EXDEV;
    current = std::move(next);
  }
  UniqueFd last(::openat(current.get(), names[count - 1].c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!last) return errno;
  // O_PATH with O_NOFOLLOW opens a symbolic link itself instead of failing.
  if (flags & O_PATH) {
    struct stat st {};
    if (::fstat(last.get(), &st) != 0) return errno;
    if (S_ISLNK(st.st_mode)) return ELOOP;
  }
  if (offVolume(last.get())) return EXDEV;
  out = std::move(last);
  return 0;
}

int openBelow(int root, const std::vector<std::string>& names, std::size_t count, int flags, mode_t mode,
              UniqueFd& out, Resolve resolve) {
  int error = openBelowWithOpenat2(root, names, count, flags, mode, out, resolve);
  // A sandbox may forbid the system call it does not know with EPERM.
  if (error == ENOSYS || error == EPERM) error = openBelowByNames(root, names, count, flags, mode, out, resolve);
  return error;
}

void fail(const std::string& what, int error, Resolve resolve) {
  std::string reason;
  switch (error) {
    case EXDEV:
      // Without links followed, only a mount on the way leads elsewhere.
      reason = resolve == Resolve::onVolume ? "another file system is mounted on the way"
                                            : "a symbolic link on the way leads out of its drive";
      break;
    case ELOOP:
      reason = "a symbolic link on the way is not followed";
      break;
    default:
      reason = std::strerror(error);
  }
  throw FileError(what + ": " + reason);
}

RootedPath::RootedPath(const std::string& windowsPath, Resolve resolve) : path_(parse(windowsPath)), resolve_(resolve) {
  Drive drive = driveOf(path_);
  root_ = UniqueFd(::open(drive.nativeRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root_) fail(windowsPath + ": the root of drive " + std::string(1, path_.letter) + ": cannot be opened", errno);
}

int RootedPath::tryOpen(int flags, mode_t mode, UniqueFd& out, std::size_t count) const {
  return openBelow(root_.get(), path_.names, count, flags, mode, out, resolve_);
}

UniqueFd RootedPath::open(int flags, mode_t mode) const {
  UniqueFd fd;
  if (int error = tryOpen(flags, mode, fd)) fail(path_.text, error, resolve_);
  return fd;
}

UniqueFd RootedPath::openParent(int flags) const {
  if (names().empty()) throw FileError(path_.text + ": is the root of a drive");
  UniqueFd fd;
  if (int error = tryOpen(flags, 0, fd, names().size() - 1)) fail(path_.text, error, resolve_);
  return fd;
}

const std::string& RootedPath::lastName() const {
  if (names().empty()) throw FileError(path_.text + ": is the root of a drive");
  return names().back();
}

}  // namespace platform::linuxpaths
