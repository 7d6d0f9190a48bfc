// The kept copies on Linux: a private folder under $TMPDIR, reached through
// a descriptor held open, so whatever happens to its path meanwhile the
// copies go where they were made. The drive side is reached as every change
// on a volume is (no link followed, no other file system entered); putting
// back writes through the same code as copyFile.
#include "platform/KeepFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/FileView.h"
#include "platform/linux/BeneathOpen.h"
#include "platform/linux/FileCopy.h"

namespace platform {

using linuxpaths::fail;
using linuxpaths::Resolve;
using linuxpaths::RootedPath;
using linuxpaths::UniqueFd;

namespace {

using FileId = std::pair<dev_t, ino_t>;

FileId idOf(int fd, const std::string& what) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) fail(what, errno);
  return {st.st_dev, st.st_ino};
}

// The folder and every folder above it, up to the system's root.
std::vector<FileId> foldersHolding(int folder, const std::string& what) {
  std::vector<FileId> chain{idOf(folder, what)};
  UniqueFd current(::openat(folder, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
  while (current) {
    FileId id = idOf(current.get(), what);
    if (id == chain.back()) break;  // the root is its own parent
    chain.push_back(id);
    current = UniqueFd(::openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  if (!current) fail(what, errno);
  return chain;
}

std::string linkContents(int folder, const std::string& name, const std::string& what) {
  std::string contents(256, '\0');
  for (;;) {
    ssize_t n = ::readlinkat(folder, name.c_str(), contents.data(), contents.size());
    if (n < 0) fail(what, errno);
    if (static_cast<std::size_t>(n) < contents.size()) {
      contents.resize(static_cast<std::size_t>(n));
      return contents;
    }
    contents.resize(contents.size() * 2);
  }
}

// Everything below an open folder of our own; the first errno met, or 0.
int removeBelow(int folder) {
  int listingFd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listingFd < 0) return errno;
  DIR* listing = ::fdopendir(listingFd);
  if (!listing) {
    int error = errno;
    ::close(listingFd);
    return error;
  }
  std::vector<std::pair<std::string, bool>> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (!entry) break;
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool isFolder = entry->d_type == DT_DIR;
    struct stat st {};
    if (entry->d_type == DT_UNKNOWN && ::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
      isFolder = S_ISDIR(st.st_mode);
    entries.emplace_back(std::move(name), isFolder);
  }
  int error = errno;
  ::closedir(listing);
  for (const auto& [name, isFolder] : entries) {
    if (isFolder) {
      UniqueFd sub(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      int subError = sub ? removeBelow(sub.get()) : errno;
      if (subError && !error) error = subError;
    }
    if (::unlinkat(folder, name.c_str(), isFolder ? AT_REMOVEDIR : 0) != 0 && !error) error = errno;
  }
  return error;
}

class LinuxKeepFolder final : public KeepFolder {
 public:
  LinuxKeepFolder(std::string native, UniqueFd folder)
      : native_(std::move(native)),
        folder_(std::move(folder)),
        holding_(foldersHolding(folder_.get(), "the folder of kept copies " + native_)) {}

  std::string shown() const override { return native_; }

  void keep(const std::string& path) override {
    const std::string what = "keep " + path;
    RootedPath rooted(path, Resolve::onVolume);
    refuseADriveHoldingTheFolder(rooted, what);
    UniqueFd in;
    int error = rooted.tryOpen(O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, in);
    // ELOOP is also a link in a folder on the way: openParent tells.
    if (error == ELOOP) return keepLink(rooted, what);
    if (error != 0) fail(what, error, Resolve::onVolume);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) fail(what, errno);
    if (!S_ISREG(st.st_mode)) throw FileError(what + ": not a regular file");

    UniqueFd kept = keptFolderFor(rooted, what);
    UniqueFd out;
    createKept(
        kept.get(), rooted.lastName(),
        [&](int folder, const char* name) {
          out = UniqueFd(::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
          return out ? 0 : errno;
        },
        what);
    linuxpaths::copyBytes(in.get(), out.get(), what);
    // The temporary folder keeps every bit; the copy need not reach the
    // disk, since it outlives no more than the update.
    linuxpaths::takeModeAndTimes(out.get(), st, what);
    if (int closeError = out.close()) fail(what, closeError);
  }

  void putBack(const std::string& path) override {
    const std::string what = "put back " + path;
    RootedPath rooted(path, Resolve::onVolume);
    const std::string& name = rooted.lastName();
    UniqueFd kept;
    if (int error = linuxpaths::openBelow(folder_.get(), rooted.names(), rooted.names().size() - 1,
                                          O_PATH | O_DIRECTORY, 0, kept, Resolve::onVolume))
      throw FileError(what + ": nothing of it is kept (" + std::strerror(error) + ")");
    struct stat st {};
    if (::fstatat(kept.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      throw FileError(what + ": nothing of it is kept (" + std::strerror(errno) + ")");
    // A folder there holds what was kept below the path, not the path.
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) throw FileError(what + ": nothing of it is kept");

    makeFolders(parentOf(rooted));
    linuxpaths::Target target = linuxpaths::targetAt(rooted, what);
    if (S_ISLNK(st.st_mode)) {
      const timespec times[2] = {st.st_atim, st.st_mtim};
      return linuxpaths::linkOnto(linkContents(kept.get(), name, what), times, target, what);
    }
    UniqueFd in = openKept(kept.get(), name, st, what);
    linuxpaths::writeOnto(in.get(), st, target, what);
  }

  void remove() override {
    if (!folder_) return;
    int error = removeBelow(folder_.get());
    if (error == 0 && ::rmdir(native_.c_str()) != 0) error = errno;
    if (error != 0) fail("remove the folder of kept copies " + native_, error);
    folder_.close();
  }

 private:
  // A copy kept on the volume it is to restore would change that volume and
  // go with it.
  void refuseADriveHoldingTheFolder(const RootedPath& rooted, const std::string& what) const {
    UniqueFd root;
    if (int error = rooted.tryOpen(O_PATH | O_DIRECTORY, 0, root, 0)) fail(what, error);
    if (std::find(holding_.begin(), holding_.end(), idOf(root.get(), what)) != holding_.end())
      throw FileError(what + ": the folder of kept copies " + native_ + " lies on that drive");
  }

  // The folder below ours that mirrors the path's folder, made as needed.
  UniqueFd keptFolderFor(const RootedPath& rooted, const std::string& what) const {
    UniqueFd current(::fcntl(folder_.get(), F_DUPFD_CLOEXEC, 0));
    if (!current) fail(what, errno);
    const auto& names = rooted.names();
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
      const char* name = names[i].c_str();
      UniqueFd next(::openat(current.get(), name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next && errno == ENOENT) {
        if (::mkdirat(current.get(), name, 0700) != 0 && errno != EEXIST) fail(what, errno);
        next = UniqueFd(::openat(current.get(), name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      }
      if (!next) fail(what, errno);
      current = std::move(next);
    }
    return current;
  }

  // Makes the kept entry afresh with `make` (0 or an errno), replacing an
  // earlier copy of the path.
  template <typename Make>
  static void createKept(int folder, const std::string& name, Make make, const std::string& what) {
    int error = make(folder, name.c_str());
    if (error == EEXIST) {
      if (::unlinkat(folder, name.c_str(), 0) != 0) fail(what, errno);
      error = make(folder, name.c_str());
    }
    if (error != 0) fail(what, error);
  }

  void keepLink(const RootedPath& rooted, const std::string& what) const {
    UniqueFd parent = rooted.openParent();
    const std::string& name = rooted.lastName();
    struct stat st {};
    if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) fail(what, errno);
    if (!S_ISLNK(st.st_mode)) fail(what, ELOOP, Resolve::onVolume);
    const std::string contents = linkContents(parent.get(), name, what);
    UniqueFd kept = keptFolderFor(rooted, what);
    createKept(
        kept.get(), name,
        [&](int folder, const char* linkName) {
          return ::symlinkat(contents.c_str(), folder, linkName) == 0 ? 0 : errno;
        },
        what);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(kept.get(), name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0 && !linuxpaths::unsupported(errno))
      fail(what, errno);
  }

  // A kept file is ours even when its bits deny reading it (a file the
  // drive let us read through its group or others): lift that for the
  // moment of opening.
  static UniqueFd openKept(int folder, const std::string& name, const struct stat& st, const std::string& what) {
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd in(::openat(folder, name.c_str(), flags));
    if (!in && errno == EACCES && ::fchmodat(folder, name.c_str(), (st.st_mode & 07777) | S_IRUSR, 0) == 0) {
      in = UniqueFd(::openat(folder, name.c_str(), flags));
      int error = errno;
      ::fchmodat(folder, name.c_str(), st.st_mode & 07777, 0);
      errno = error;
    }
    if (!in) fail(what, errno);
    return in;
  }

  static std::string parentOf(const RootedPath& rooted) {
    std::string parent = std::string(1, rooted.path().letter) + ":";
    const auto& names = rooted.names();
    for (std::size_t i = 0; i + 1 < names.size(); ++i) parent += "\\" + names[i];
    return parent;
  }

  std::string native_;
  UniqueFd folder_;
  std::vector<FileId> holding_;
};

std::string temporaryFolder() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string folder = tmpdir && *tmpdir ? tmpdir : "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

std::unique_ptr<KeepFolder> makeKeepFolder() {
  const std::string parent = temporaryFolder();
  std::string name = (parent == "/" ? "" : parent) + "/orvik-kept-XXXXXX";
  // mkdtemp makes it 0700 under a name nobody held.
  if (!::mkdtemp(name.data())) fail("no folder for kept copies can be made in " + parent, errno);
  UniqueFd folder(::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) {
    int error = errno;
    ::rmdir(name.c_str());
    fail("the folder of kept copies " + name, error);
  }
  return std::make_unique<LinuxKeepFolder>(name, std::move(folder));
}

}  // namespace platform
