// The copy of one file with its times and permission bits, as the work
// list's executor makes it onto the board.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileView.h"
#include "platform/linux/BeneathOpen.h"

namespace platform {

using linuxpaths::fail;
using linuxpaths::RootedPath;
using linuxpaths::UniqueFd;

namespace {

struct stat statOf(int fd, const std::string& what) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) fail(what, errno);
  return st;
}

// A destination that names a folder, a bare drive included, receives the
// file under its own name.
std::string targetOf(const RootedPath& source, const RootedPath& destination) {
  UniqueFd existing;
  int error = destination.tryOpen(O_PATH, 0, existing);
  if (error != 0 && error != ENOENT) fail("copy to " + destination.path().text, error);
  if (error == 0 && S_ISDIR(statOf(existing.get(), destination.path().text).st_mode)) {
    const std::string& folder = destination.path().text;
    return folder.ends_with('\\') ? folder + source.lastName() : folder + '\\' + source.lastName();
  }
  return destination.path().text;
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

}  // namespace

void copyFile(const std::string& source, const std::string& destination) {
  const std::string what = "copy " + source + " to " + destination;
  RootedPath from(source);
  // Not blocking: a FIFO among the sources must not hang the window.
  UniqueFd in = from.open(O_RDONLY | O_NONBLOCK);
  struct stat sourceStat = statOf(in.get(), what);
  if (!S_ISREG(sourceStat.st_mode)) throw FileError(what + ": the source is not a regular file");

  RootedPath target(targetOf(from, RootedPath(destination)));
  UniqueFd out;
  if (int error = target.tryOpen(O_WRONLY | O_CREAT | O_NONBLOCK, 0666, out)) fail(what, error);
  struct stat targetStat = statOf(out.get(), what);
  if (!S_ISREG(targetStat.st_mode)) throw FileError(what + ": the destination is not a regular file");
  // Emptying the target first would destroy a source that is the target.
  if (targetStat.st_dev == sourceStat.st_dev && targetStat.st_ino == sourceStat.st_ino)
    throw FileError(what + ": the source and the destination are the same file");
  if (::ftruncate(out.get(), 0) != 0) fail(what, errno);

  copyBytes(in.get(), out.get(), what);
  // A FAT volume, as on the board, holds fewer permission bits than Linux
  // knows and refuses a mode it cannot show (EPERM); the bytes are there,
  // and Windows, whose attributes the copy keeps, has no such bits to lose.
  if (::fchmod(out.get(), sourceStat.st_mode & 07777) != 0 && errno != EPERM && errno != EOPNOTSUPP) fail(what, errno);
  const timespec times[2] = {sourceStat.st_atim, sourceStat.st_mtim};
  if (::futimens(out.get(), times) != 0) fail(what, errno);

  // The board may restart as soon as the copy is done: the data and the
  // folder entry must be on it by then.
  if (::fsync(out.get()) != 0) fail(what, errno);
  if (int error = out.close()) fail(what, error);
  UniqueFd folder = target.openParent(O_RDONLY | O_DIRECTORY);
  if (::fsync(folder.get()) != 0 && errno != EINVAL) fail(what, errno);
}

}  // namespace platform
