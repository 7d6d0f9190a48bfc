// The copy of one file with its times and permission bits, as the work
// list's executor makes it onto the board.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/FileView.h"
#include "platform/linux/BeneathOpen.h"

namespace platform {

using linuxpaths::fail;
using linuxpaths::Resolve;
using linuxpaths::RootedPath;
using linuxpaths::UniqueFd;

namespace {

struct stat statOf(int fd, const std::string& what) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) fail(what, errno);
  return st;
}

// Where the copy goes: the folder that receives it, held open, and the name
// it takes there.
struct Target {
  UniqueFd folder;
  std::string name;
};

// A destination that names a folder, a bare drive included, receives the
// file under its own name. Reached as everything changed on a volume is:
// no symbolic link followed, no other file system entered. A link at the
// destination itself is no folder: the copy takes its place.
Target targetOf(const RootedPath& source, const std::string& destination, const std::string& what) {
  RootedPath named(destination, Resolve::onVolume);
  Target target;
  int error = named.tryOpen(O_RDONLY | O_DIRECTORY, 0, target.folder);
  if (error == 0) return {std::move(target.folder), source.lastName()};
  const bool notAFolder = error == ENOENT || error == ENOTDIR || error == ELOOP;
  if (named.names().empty() || !notAFolder) fail(what, error, Resolve::onVolume);
  error = named.tryOpen(O_RDONLY | O_DIRECTORY, 0, target.folder, named.names().size() - 1);
  if (error != 0) fail(what, error, Resolve::onVolume);
  return {std::move(target.folder), named.lastName()};
}

void copyBytes(int in, int out, const std::string& what) {
  std::string buffer(1 << 16, '\0');
  for (;;) {
    ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail(what, errno);
    if (got == 0) return;
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(out, buffer.data() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) fail(what, errno);
      done += put;
    }
  }
}

// FAT, as on the board, holds no permission bits: the kernel's vfat refuses
// a mode it cannot show (EPERM), FAT through FUSE has no such call at all
// (ENOSYS), others say EOPNOTSUPP. The bytes are there, and Windows, whose
// attributes the copy keeps, has no such bits to lose.
bool unsupported(int error) { return error == EPERM || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP; }

// The copy is written under a name of its own in the destination's folder
// and takes the real name only when it is complete and on the device, so a
// failed copy never leaves a partial file under the real name and the old
// file stays whole until then. Removed again unless it was put in place.
class TemporaryFile {
 public:
  TemporaryFile(int folder, const std::string& what) : folder_(folder) {
    static std::atomic<unsigned> counter{0};
    for (;;) {
      name_ = ".orvik-copy-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
      fd_ = UniqueFd(::openat(folder, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (fd_) return;
      if (errno != EEXIST) fail(what, errno);
    }
  }
  ~TemporaryFile() {
    fd_.close();
    if (!placed_) ::unlinkat(folder_, name_.c_str(), 0);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  int fd() const { return fd_.get(); }
  int close() { return fd_.close(); }
  // The rename replaces whatever entry has the name, a symbolic link as
  // well, and never writes through it.
  void placeAs(const std::string& name, const std::string& what) {
    if (::renameat(folder_, name_.c_str(), folder_, name.c_str()) != 0) fail(what, errno);
    placed_ = true;
  }

 private:
  int folder_;
  std::string name_;
  UniqueFd fd_;
  bool placed_ = false;
};

}  // namespace

void copyFile(const std::string& source, const std::string& destination) {
  const std::string what = "copy " + source + " to " + destination;
  RootedPath from(source);
  // Not blocking: a FIFO among the sources must not hang the window.
  UniqueFd in = from.open(O_RDONLY | O_NONBLOCK);
  struct stat sourceStat = statOf(in.get(), what);
  if (!S_ISREG(sourceStat.st_mode)) throw FileError(what + ": the source is not a regular file");

  Target target = targetOf(from, destination, what);
  struct stat existing {};
  if (::fstatat(target.folder.get(), target.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode))
      throw FileError(what + ": the destination is not a regular file");
    if (existing.st_dev == sourceStat.st_dev && existing.st_ino == sourceStat.st_ino)
      throw FileError(what + ": the source and the destination are the same file");
  } else if (errno != ENOENT) {
    fail(what, errno);
  }

  TemporaryFile copy(target.folder.get(), what);
  copyBytes(in.get(), copy.fd(), what);
  if (::fchmod(copy.fd(), sourceStat.st_mode & 07777) != 0 && !unsupported(errno)) fail(what, errno);
  const timespec times[2] = {sourceStat.st_atim, sourceStat.st_mtim};
  if (::futimens(copy.fd(), times) != 0 && !unsupported(errno)) fail(what, errno);

  // The board may restart as soon as the copy is done: the data and the
  // folder entry must be on it by then.
  if (::fsync(copy.fd()) != 0) fail(what, errno);
  if (int error = copy.close()) fail(what, error);
  copy.placeAs(target.name, what);
  if (::fsync(target.folder.get()) != 0 && errno != EINVAL) fail(what, errno);
}

}  // namespace platform
