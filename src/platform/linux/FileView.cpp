// The walk, the working directory and the changes to folders and names.
// Copies and raw files live in FileCopy.cpp and RawFile.cpp.
#include "platform/FileView.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/linux/BeneathOpen.h"
#include "platform/linux/NativePath.h"

namespace platform {

using linuxpaths::Resolve;
using linuxpaths::RootedPath;
using linuxpaths::UniqueFd;

namespace {

std::string joinName(const std::string& folder, const std::string& name) {
  return folder.ends_with('\\') ? folder + name : folder + '\\' + name;
}

// One folder's entries in the file system's order. False when it cannot
// be listed to the end (errno tells why); then none of it counts.
bool listFolder(int folderFd, const std::string& folder, WalkStep& step,
                const std::function<void(const FileError&)>& refused) {
  // The listing gets its own descriptor: closedir closes it.
  int listingFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listingFd < 0) return false;
  DIR* listing = ::fdopendir(listingFd);
  if (!listing) {
    const int error = errno;
    ::close(listingFd);
    errno = error;
    return false;
  }
  bool complete = true;
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (!entry) {
      error = errno;
      complete = error == 0;
      break;
    }
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (name.find('\\') != std::string::npos) {
      // Split at its backslashes, the name would be read as a path.
      if (refused)
        refused(FileError("left out: the name \"" + name + "\" in " + folder +
                          " holds a backslash and cannot be shown with drive letters"));
      continue;
    }
    unsigned char type = entry->d_type;
    struct stat st {};
    if (type == DT_UNKNOWN && ::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    // A link to a folder is neither entered nor taken as a file.
    if (type == DT_LNK && ::fstatat(folderFd, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode)) continue;
    (type == DT_DIR ? step.folders : step.files).push_back(std::move(name));
  }
  ::closedir(listing);
  errno = error;
  return complete;
}

// A folder that is there but cannot be listed is no empty folder: whoever
// walks must hear of it.
void reportUnlisted(const std::string& folder, int error, const std::function<void(const FileError&)>& refused) {
  if (refused) refused(FileError("cannot list " + folder + ": " + std::strerror(error)));
}

struct PendingFolder {
  UniqueFd fd;
  std::string path;
  std::vector<std::string> folders;
  std::size_t next = 0;
};

// Shows the folder and returns it for its sub-folders to be walked, or
// nothing when it cannot be listed.
std::optional<PendingFolder> enter(UniqueFd fd, const std::string& path,
                                   const std::function<void(const WalkStep&)>& visit,
                                   const std::function<void(const FileError&)>& refused) {
  WalkStep step;
  step.folder = path;
  if (!listFolder(fd.get(), path, step, refused)) {
    reportUnlisted(path, errno, refused);
    return std::nullopt;
  }
  visit(step);
  return PendingFolder{std::move(fd), path, std::move(step.folders)};
}

// The drive's current folder in this view: the working directory for the
// drive that holds it, the root for every other drive.
std::string currentFolderOf(char letter) {
  std::string cwd = currentDirectory();
  if (std::tolower(static_cast<unsigned char>(cwd[0])) == std::tolower(static_cast<unsigned char>(letter))) return cwd;
  return std::string(1, letter) + ":\\";
}

}  // namespace

void walk(const std::string& top, const std::function<void(const WalkStep&)>& visit,
          const std::function<void(const FileError&)>& refused) {
  UniqueFd topFd;
  try {
    RootedPath rooted(top);
    if (int error = rooted.tryOpen(O_RDONLY | O_DIRECTORY, 0, topFd)) {
      // A missing top is an empty tree; one that is there is not.
      if (error != ENOENT) reportUnlisted(top, error, refused);
      return;
    }
  } catch (const FileError&) {
    return;  // no such drive, or no path at all: nothing to list
  }
  // A folder that another file system is mounted on is not entered: the
  // walk stays on the volume it began on.
  struct stat topStat {};
  if (::fstat(topFd.get(), &topStat) != 0) return;
  // Depth-first with an explicit stack, so a deep tree cannot exhaust the
  // call stack; each pending folder holds its descriptor, and sub-folders
  // are opened from it name by name without following a symbolic link.
  std::vector<PendingFolder> pending;
  if (auto first = enter(std::move(topFd), top, visit, refused)) pending.push_back(std::move(*first));
  while (!pending.empty()) {
    PendingFolder& folder = pending.back();
    if (folder.next == folder.folders.size()) {
      pending.pop_back();
      continue;
    }
    const std::string& name = folder.folders[folder.next++];
    UniqueFd fd(::openat(folder.fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
      // A name that went away meanwhile is no folder of the tree.
      if (errno != ENOENT) reportUnlisted(joinName(folder.path, name), errno, refused);
      continue;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || st.st_dev != topStat.st_dev) continue;
    if (auto sub = enter(std::move(fd), joinName(folder.path, name), visit, refused))
      pending.push_back(std::move(*sub));
  }
}

std::string currentDirectory() {
  std::string buffer(4096, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) linuxpaths::fail("the working directory", errno);
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(buffer.find('\0'));
  // Since Linux 2.6.36 an unreachable working directory comes back as
  // "(unreachable)/..." instead of a failure.
  if (buffer.empty() || buffer[0] != '/') throw FileError("the working directory is unreachable: " + buffer);
  return linuxpaths::toWindows(buffer);
}

std::string absolutePath(const std::string& path) {
  using linuxpaths::isSeparator;
  bool hasDrive = linuxpaths::hasDriveLetter(path);
  std::string full;
  if (hasDrive && path.size() > 2 && isSeparator(path[2]))
    full = path;
  else if (hasDrive)
    full = currentFolderOf(path[0]) + '\\' + path.substr(2);
  else if (!path.empty() && isSeparator(path[0]))
    full = currentDirectory().substr(0, 2) + path;
  else
    full = currentDirectory() + '\\' + path;

  // Lexical, as on Windows: ".." stops at the drive's root.
  std::vector<std::string> names;
  for (auto& name : linuxpaths::namesAfterDrive(full)) {
    if (name != "..")
      names.push_back(std::move(name));
    else if (!names.empty())
      names.pop_back();
  }
  std::string result = full.substr(0, 2) + '\\';
  for (std::size_t i = 0; i < names.size(); ++i) result += (i ? "\\" : "") + names[i];
  return result;
}

std::string followedPath(const std::string& path) {
  const std::string absolute = absolutePath(path);
  try {
    std::unique_ptr<char, decltype(&std::free)> followed(::realpath(linuxpaths::toNative(absolute).c_str(), nullptr),
                                                         &std::free);
    if (!followed) return absolute;
    return linuxpaths::toWindows(followed.get());
  } catch (const FileError&) {
    // No drive holds where it leads, or a name there cannot be shown.
    return absolute;
  }
}

// What is changed on a volume is reached without following a symbolic link
// and without entering another file system mounted below the drive's root.

void removeFile(const std::string& path) {
  RootedPath rooted(path, Resolve::onVolume);
  UniqueFd parent = rooted.openParent();
  // A symbolic link is removed itself; what it points at is never touched.
  if (::unlinkat(parent.get(), rooted.lastName().c_str(), 0) != 0) linuxpaths::fail("remove " + path, errno);
}

void removeFolder(const std::string& path) {
  RootedPath rooted(path, Resolve::onVolume);
  UniqueFd parent = rooted.openParent();
  // A link to a folder is no folder here (ENOTDIR), and a folder another
  // file system is mounted on stays (EBUSY).
  if (::unlinkat(parent.get(), rooted.lastName().c_str(), AT_REMOVEDIR) != 0) linuxpaths::fail("remove " + path, errno);
}

void makeFolder(const std::string& path) {
  RootedPath rooted(path, Resolve::onVolume);
  UniqueFd parent = rooted.openParent();
  if (::mkdirat(parent.get(), rooted.lastName().c_str(), 0777) != 0) linuxpaths::fail("create " + path, errno);
}

void makeFolders(const std::string& path) {
  RootedPath rooted(path, Resolve::onVolume);
  auto fail = [&](int error) { linuxpaths::fail("create " + path, error, Resolve::onVolume); };
  for (std::size_t level = 1; level <= rooted.names().size(); ++level) {
    UniqueFd existing;
    int error = rooted.tryOpen(O_PATH | O_DIRECTORY, 0, existing, level);
    if (error == 0) continue;
    if (error != ENOENT) fail(error);
    UniqueFd parent;
    if (int parentError = rooted.tryOpen(O_PATH | O_DIRECTORY, 0, parent, level - 1)) fail(parentError);
    // Someone else may create it meanwhile; a folder is as good.
    if (::mkdirat(parent.get(), rooted.names()[level - 1].c_str(), 0777) != 0 && errno != EEXIST) fail(errno);
    if (int madeError = rooted.tryOpen(O_PATH | O_DIRECTORY, 0, existing, level)) fail(madeError);
  }
}

VolumeSpace volumeSpace(const std::string& root) {
  UniqueFd fd = RootedPath(root).open(O_PATH | O_DIRECTORY);
  struct statvfs st {};
  if (::fstatvfs(fd.get(), &st) != 0) linuxpaths::fail("the free space of " + root, errno);
  // FAT reports its cluster as the block size.
  const std::uint64_t unit = st.f_bsize > 0 ? st.f_bsize : st.f_frsize;
  return VolumeSpace{static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize, unit > 0 ? unit : 1};
}

std::optional<std::uint64_t> fileSize(const std::string& path) {
  UniqueFd fd;
  try {
    if (RootedPath(path).tryOpen(O_PATH | O_NOFOLLOW, 0, fd) != 0) return std::nullopt;
  } catch (const FileError&) {
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace platform
