// The kept copies on Linux: a private folder under $TMPDIR, reached through
// a descriptor held open, so whatever happens to its path meanwhile the
// copies go where they were made. The drive side is reached as every change
// on a volume is (no link followed, no other file system entered); putting
// back writes through the same code as copyFile. The same descriptor holds
// an flock on the folder for the object's life: the kernel lets go of it
// when the program ends however it ends, so a folder nobody holds was left.
#include "platform/KeepFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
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

// Whether a file system is mounted at the folder (the system's root
// included).
bool mountedAt(int folder, const std::string& what) {
  struct statx sx {};
  if (::statx(folder, "", AT_EMPTY_PATH, 0, &sx) == 0 && (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
    return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  // Kernels before 5.8 do not say; a mount that brings another device
  // shows, a bind mount within one file system does not.
  UniqueFd parent(::openat(folder, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!parent) fail(what, errno);
  const FileId self = idOf(folder, what);
  const FileId above = idOf(parent.get(), what);
  return above == self || above.first != self.first;
}

// The root of the drive a path names.
UniqueFd openRoot(const RootedPath& rooted, const std::string& what) {
  UniqueFd root;
  if (int error = rooted.tryOpen(O_PATH | O_DIRECTORY, 0, root, 0)) fail(what, error);
  return root;
}

// The volume a drive shows is the file system mounted at its root, all of
// it: a bind mount of any of its folders leads onto it under another path.
// A drive whose root is no mount, only a folder that a table maps a letter
// to, shows what lies below that folder. `holding` is a folder and those
// above it, as foldersHolding gives them.
bool chainOnVolumeAt(const std::vector<FileId>& holding, int root, const std::string& what) {
  if (mountedAt(root, what)) return idOf(root, what).first == holding.front().first;
  return std::find(holding.begin(), holding.end(), idOf(root, what)) != holding.end();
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

// Whether two open regular files hold the same bytes.
bool sameBytes(int a, int b, const std::string& what) {
  std::string bufferA(1 << 16, '\0');
  std::string bufferB(bufferA.size(), '\0');
  // Reads until the buffer is full or the file ends, so that the two sides
  // compare chunk by chunk whatever sizes their reads return.
  auto fill = [&](int fd, std::string& buffer) {
    std::size_t got = 0;
    while (got < buffer.size()) {
      ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail(what, errno);
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    return got;
  };
  for (;;) {
    const std::size_t gotA = fill(a, bufferA);
    const std::size_t gotB = fill(b, bufferB);
    if (gotA != gotB || bufferA.compare(0, gotA, bufferB, 0, gotB) != 0) return false;
    if (gotA < bufferA.size()) return true;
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

  bool liesOn(const std::string& root) const override {
    const std::string what = "tell whether " + native_ + " lies on " + root;
    UniqueFd rootFd = openRoot(RootedPath(root), what);
    return onVolumeAt(rootFd.get(), what);
  }

  bool liesIn(const std::string& folder) const override {
    const std::string what = "tell whether " + native_ + " lies in " + folder;
    // Followed first: the folder may be a link by absolute path, which a
    // resolution below the drive's root refuses.
    RootedPath rooted(followedPath(folder));
    UniqueFd fd;
    int error = rooted.tryOpen(O_PATH | O_DIRECTORY, 0, fd);
    if (error == ENOENT || error == ENOTDIR) return false;
    if (error != 0) fail(what, error);
    return holds(idOf(fd.get(), what));
  }

  bool sameAsKept(const std::string& path) const override {
    const std::string what = "compare " + path + " with its kept copy";
    RootedPath rooted(path, Resolve::onVolume);
    const std::string& name = rooted.lastName();
    UniqueFd kept;
    int keptError = linuxpaths::openBelow(folder_.get(), rooted.names(), rooted.names().size() - 1,
                                          O_PATH | O_DIRECTORY, 0, kept, Resolve::onVolume);
    if (keptError == ENOENT || keptError == ENOTDIR) return false;
    if (keptError != 0) fail(what, keptError);
    struct stat keptSt {};
    if (::fstatat(kept.get(), name.c_str(), &keptSt, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return false;
      fail(what, errno);
    }

    // The drive side as keep() reaches it.
    UniqueFd in;
    int error = rooted.tryOpen(O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, in);
    if (error == ENOENT || error == ENOTDIR) return false;
    if (error == ELOOP) {
      // A link at the path, or one on the way to it, which keep() did not
      // follow either.
      UniqueFd parent;
      if (int parentError = rooted.tryOpen(O_PATH | O_DIRECTORY, 0, parent, rooted.names().size() - 1))
        fail(what, parentError, Resolve::onVolume);
      struct stat st {};
      if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) fail(what, errno);
      if (!S_ISLNK(st.st_mode)) fail(what, ELOOP, Resolve::onVolume);
      return S_ISLNK(keptSt.st_mode) && linkContents(parent.get(), name, what) == linkContents(kept.get(), name, what);
    }
    if (error != 0) fail(what, error, Resolve::onVolume);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) fail(what, errno);
    if (!S_ISREG(st.st_mode) || !S_ISREG(keptSt.st_mode) || st.st_size != keptSt.st_size) return false;
    UniqueFd copy = openKept(kept.get(), name, keptSt, what);
    return sameBytes(in.get(), copy.get(), what);
  }

  bool intact() const override {
    struct stat st {};
    if (!folder_ || ::lstat(native_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // Held open, the folder keeps its inode number even when removed: the
    // number cannot have passed to a new folder meanwhile.
    return FileId{st.st_dev, st.st_ino} == holding_.front();
  }

 private:
  bool holds(const FileId& id) const { return std::find(holding_.begin(), holding_.end(), id) != holding_.end(); }

  bool onVolumeAt(int root, const std::string& what) const { return chainOnVolumeAt(holding_, root, what); }

  // A copy kept on the volume it is to restore would change that volume and
  // go with it. The drive's root among the folder's ancestors is refused
  // even where another file system lies between them.
  void refuseADriveHoldingTheFolder(const RootedPath& rooted, const std::string& what) const {
    UniqueFd root = openRoot(rooted, what);
    if (holds(idOf(root.get(), what)) || onVolumeAt(root.get(), what))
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

std::string inFolder(const std::string& parent, const std::string& name) {
  return (parent == "/" ? "" : parent) + "/" + name;
}

const std::string keptPrefix = "orvik-kept-";

// Six letters or digits, as mkdtemp picks them.
std::string randomSuffix(std::mt19937_64& random) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
  std::string suffix(6, ' ');
  for (char& c : suffix) c = letters[pick(random)];
  return suffix;
}

}  // namespace

bool temporaryFolderLiesOn(const std::string& root, std::string& shown) {
  shown = temporaryFolder();
  const std::string what = "tell whether the temporary folder " + shown + " lies on " + root;
  // Followed as the folders made in it will be.
  UniqueFd folder(::open(shown.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) fail(what, errno);
  return chainOnVolumeAt(foldersHolding(folder.get(), what), openRoot(RootedPath(root), what).get(), what);
}

// The folder is made and held under a name that leftKeepFolders does not
// look at, and takes the orvik-kept- name only once held: no other program
// can catch it under that name before it is held and count it as left. A
// program killed in between leaves an empty orvik-making- folder.
std::unique_ptr<KeepFolder> makeKeepFolder() {
  const std::string parent = temporaryFolder();
  const std::string cannot = "no folder for kept copies can be made in " + parent;
  UniqueFd parentFd(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!parentFd) fail(cannot, errno);
  std::mt19937_64 random{std::random_device{}()};
  constexpr int attempts = 100;

  std::string making;
  for (int attempt = 0;; ++attempt) {
    making = "orvik-making-" + randomSuffix(random);
    if (::mkdirat(parentFd.get(), making.c_str(), 0700) == 0) break;
    if (errno != EEXIST || attempt == attempts) fail(cannot, errno);
  }
  UniqueFd folder(::openat(parentFd.get(), making.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  int error = folder ? 0 : errno;
  if (error == 0 && ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) error = errno;
  std::string name;
  for (int attempt = 0; error == 0; ++attempt) {
    name = keptPrefix + (attempt == 0 ? making.substr(making.size() - 6) : randomSuffix(random));
    if (::renameat2(parentFd.get(), making.c_str(), parentFd.get(), name.c_str(), RENAME_NOREPLACE) == 0) break;
    if (errno != EEXIST || attempt == attempts) error = errno;
  }
  if (error != 0) {
    ::unlinkat(parentFd.get(), making.c_str(), AT_REMOVEDIR);
    fail("the folder of kept copies " + inFolder(parent, making), error);
  }
  return std::make_unique<LinuxKeepFolder>(inFolder(parent, name), std::move(folder));
}

std::vector<std::string> leftKeepFolders() {
  const std::string parent = temporaryFolder();
  int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return {};
  DIR* listing = ::fdopendir(parentFd);
  if (!listing) {
    ::close(parentFd);
    return {};
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (!name.starts_with(keptPrefix)) continue;
    // A link by that name is no folder of ours, and is not followed.
    UniqueFd folder(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Shared, so that two programs asking at once do not take each other
    // for a holder; it conflicts only with a holder's exclusive lock. Any
    // other failure leaves it unknown whether somebody holds it.
    if (folder && ::flock(folder.get(), LOCK_SH | LOCK_NB) == 0) names.push_back(name);
  }
  ::closedir(listing);
  std::sort(names.begin(), names.end());
  std::vector<std::string> paths;
  for (const auto& name : names) paths.push_back(inFolder(parent, name));
  return paths;
}

}  // namespace platform
