// The file system in the form the program speaks: drive-letter paths with
// backslashes (e:\lib\a.py, C:\home\u\upd\files\a.txt). A backend translates
// to native paths only at the last moment. The translation is a trust
// boundary: a native name that cannot be written in this form (one holding a
// backslash) is refused with a FileError, never split, and no translated path
// leaves its drive's root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One folder of a walk: its path and the names it holds, in the file
// system's order.
struct WalkStep {
  std::string folder;
  std::vector<std::string> folders;
  std::vector<std::string> files;
};

// Walks top-down: a folder's step comes before those of its sub-folders,
// each sub-folder then visited with its whole sub-tree. Symbolic links to
// folders are left out: neither followed nor reported as files. A folder
// that is there but cannot be listed is reported to `refused` and skipped; a
// missing top folder is an empty tree. Sub-folder paths are the folder, a
// backslash unless it ends in one, and the name. An entry whose native name cannot be
// shown is reported to `refused` and left out. A folder on which another
// file system is mounted is not entered (Linux).
void walk(const std::string& top, const std::function<void(const WalkStep&)>& visit,
          const std::function<void(const FileError&)>& refused = {});

// The absolute form of a path relative to the working directory (or already
// absolute), normalised: "." gives the working directory.
std::string absolutePath(const std::string& path);
std::string currentDirectory();
// The absolute path with every symbolic link on the way to it followed,
// wherever it leads (absolute or relative links, onto another file system),
// in drive-letter form: C:\home\u\build for C:\home\u\upd\files that leads
// there. The absolute path itself when nothing is there or it cannot be
// resolved (what then opens it says why).
std::string followedPath(const std::string& path);

// What changes a volume (removing, creating folders, the copy's destination)
// reaches its path without following a symbolic link or entering another
// file system mounted below the drive's root; a link is removed itself.
void removeFile(const std::string& path);
// Removes an empty folder; FileError when it is not empty, is a link or
// cannot be removed.
void removeFolder(const std::string& path);
// Creates one folder level; throws when it exists or its parent is missing.
void makeFolder(const std::string& path);
// Creates a folder and every missing folder above it; an existing folder is
// no failure.
void makeFolders(const std::string& path);
// Copies a file with its times and permission bits (where the volume keeps
// them), replacing a file or a link of that name; a destination that names
// an existing folder (a bare "e:" included) receives the file under its own
// name. The copy is written under a name of its own in the same folder and
// flushed to the device, then takes the real name and the folder is
// flushed: a copy that fails leaves the old file whole and no partial one.
void copyFile(const std::string& source, const std::string& destination);
// Opens a file for reading as copyFile opens its source (a link followed,
// a FIFO not waited on) and gives the size of what was opened: whether the
// copy can read it. FileError with the reason when it cannot be opened for
// reading or is not a regular file.
std::uint64_t readableSize(const std::string& path);

// The room left on the volume at a drive root (e:\ form), and the unit
// the volume allocates in (a file takes whole units).
struct VolumeSpace {
  std::uint64_t freeBytes = 0;
  std::uint64_t unitBytes = 1;
};
VolumeSpace volumeSpace(const std::string& root);

// The size of the regular file at a path, not through a link; no value for
// anything else or for nothing there.
std::optional<std::uint64_t> fileSize(const std::string& path);

// A raw byte file, closed on destruction.
class RawFile {
 public:
  enum class Mode { read, write };  // write empties or creates
  virtual ~RawFile() = default;
  // Up to n bytes; an empty result means the end.
  virtual std::string read(std::size_t n) = 0;
  virtual void write(const std::string& bytes) = 0;
  virtual void close() = 0;
};
std::unique_ptr<RawFile> openRaw(const std::string& path, RawFile::Mode mode);

}  // namespace platform
