// The copy of one file with its times and permission bits, as the work
// list's executor makes it onto the board, and what a kept file is put back
// with.
#include "platform/linux/FileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>

#include "platform/FileView.h"

namespace platform::linuxpaths {

namespace {

struct stat statOf(int fd, const std::string& what) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) fail(what, errno);
  return st;
}

// A destination that names a folder, a bare drive included, receives the
// file under its own name. A link at the destination itself is no folder:
// the copy takes its place.
Target targetOf(const RootedPath& source, const std::string& destination, const std::string& what) {
  RootedPath named(destination, Resolve::onVolume);
  Target target;
  int error = named.tryOpen(O_RDONLY | O_DIRECTORY, 0, target.folder);
  if (error == 0) return {std::move(target.folder), source.lastName()};
  const bool notAFolder = error == ENOENT || error == ENOTDIR || error == ELOOP;
  if (named.names().empty() || !notAFolder) fail(what, error, Resolve::onVolume);
  return targetAt(named, what);
}

// Only a file or a link gives way to what is written; the source itself
// never does.
void checkReplaceable(const Target& target, const struct stat* sourceStat, const std::string& what) {
  struct stat existing {};
  if (::fstatat(target.folder.get(), target.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode))
      throw FileError(what + ": the destination is not a regular file");
    if (sourceStat && existing.st_dev == sourceStat->st_dev && existing.st_ino == sourceStat->st_ino)
      throw FileError(what + ": the source and the destination are the same file");
  } else if (errno != ENOENT) {
    fail(what, errno);
  }
}

// What is written takes the real name only when it is complete and on the
// device, so a failed write never leaves a partial file under the real name
// and the old one stays whole until then. Removed again unless it was put
// in place.
class TemporaryEntry {
 public:
  // `make` creates the entry under the name it is handed and returns 0 or
  // an errno; a name someone else holds is passed over.
  TemporaryEntry(int folder, const std::function<int(const std::string&)>& make, const std::string& what)
      : folder_(folder) {
    static std::atomic<unsigned> counter{0};
    for (;;) {
      name_ = ".orvik-copy-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
      int error = make(name_);
      if (error == 0) return;
      if (error != EEXIST) fail(what, error);
    }
  }
  ~TemporaryEntry() {
    if (!placed_) ::unlinkat(folder_, name_.c_str(), 0);
  }
  TemporaryEntry(const TemporaryEntry&) = delete;
  TemporaryEntry& operator=(const TemporaryEntry&) = delete;
  const std::string& name() const { return name_; }
  // The rename replaces whatever entry has the name, a symbolic link as
  // well, and never writes through it. The board may restart as soon as
  // the write is done: the folder entry must be on it by then.
  void placeAs(const std::string& name, const std::string& what) {
    if (::renameat(folder_, name_.c_str(), folder_, name.c_str()) != 0) fail(what, errno);
    placed_ = true;
    if (::fsync(folder_) != 0 && errno != EINVAL) fail(what, errno);
  }

 private:
  int folder_;
  std::string name_;
  bool placed_ = false;
};

}  // namespace

bool unsupported(int error) {
  // The kernel's vfat refuses a mode it cannot show (EPERM), FAT through
  // FUSE has no such call at all (ENOSYS), others say EOPNOTSUPP. Windows,
  // whose attributes a copy keeps, has no such bits to lose.
  return error == EPERM || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
}

OpenSource openSource(const RootedPath& path, const std::string& what) {
  OpenSource source;
  // Not blocking: a FIFO among the sources must not hang the window.
  source.fd = path.open(O_RDONLY | O_NONBLOCK);
  source.st = statOf(source.fd.get(), what);
  if (!S_ISREG(source.st.st_mode)) throw FileError(what + ": the source is not a regular file");
  return source;
}

Target targetAt(const RootedPath& destination, const std::string& what) {
  Target target;
  if (destination.names().empty()) throw FileError(what + ": the destination is the root of a drive");
  const std::size_t parent = destination.names().size() - 1;
  if (int error = destination.tryOpen(O_RDONLY | O_DIRECTORY, 0, target.folder, parent))
    fail(what, error, Resolve::onVolume);
  target.name = destination.lastName();
  return target;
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

void takeModeAndTimes(int fd, const struct stat& st, const std::string& what) {
  if (::fchmod(fd, st.st_mode & 07777) != 0 && !unsupported(errno)) fail(what, errno);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(fd, times) != 0 && !unsupported(errno)) fail(what, errno);
}

void writeOnto(int source, const struct stat& sourceStat, const Target& target, const std::string& what) {
  checkReplaceable(target, &sourceStat, what);
  const int folder = target.folder.get();
  UniqueFd out;
  TemporaryEntry copy(
      folder,
      [&](const std::string& name) {
        out = UniqueFd(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        return out ? 0 : errno;
      },
      what);
  copyBytes(source, out.get(), what);
  takeModeAndTimes(out.get(), sourceStat, what);
  if (::fsync(out.get()) != 0) fail(what, errno);
  if (int error = out.close()) fail(what, error);
  copy.placeAs(target.name, what);
}

void linkOnto(const std::string& contents, const timespec (&times)[2], const Target& target, const std::string& what) {
  checkReplaceable(target, nullptr, what);
  const int folder = target.folder.get();
  TemporaryEntry link(
      folder,
      [&](const std::string& name) { return ::symlinkat(contents.c_str(), folder, name.c_str()) == 0 ? 0 : errno; },
      what);
  if (::utimensat(folder, link.name().c_str(), times, AT_SYMLINK_NOFOLLOW) != 0 && !unsupported(errno))
    fail(what, errno);
  link.placeAs(target.name, what);
}

}  // namespace platform::linuxpaths

namespace platform {

void copyFile(const std::string& source, const std::string& destination) {
  const std::string what = "copy " + source + " to " + destination;
  linuxpaths::RootedPath from(source);
  linuxpaths::OpenSource in = linuxpaths::openSource(from, what);
  linuxpaths::writeOnto(in.fd.get(), in.st, linuxpaths::targetOf(from, destination, what), what);
}

std::uint64_t readableSize(const std::string& path) {
  return static_cast<std::uint64_t>(linuxpaths::openSource(linuxpaths::RootedPath(path), "read " + path).st.st_size);
}

}  // namespace platform
