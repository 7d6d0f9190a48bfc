// Copies kept off the board while an update changes it, so that an update
// that does not complete can put the board back as it was. The folder lies
// on the computer itself: a copy kept on the volume being changed would be
// no copy at all.
#pragma once

#include <memory>
#include <string>

namespace platform {

// A folder of the computer's own, under its temporary folder and never on a
// drive the program changes, holding copies of files of a drive.
class KeepFolder {
 public:
  virtual ~KeepFolder() = default;  // leaves the folder and what it holds where they are
  // Where the folder is, as the user can find it: on Windows its path; on
  // Linux its native path (e.g. /tmp/orvik-kept-AbC123).
  virtual std::string shown() const = 0;
  // Copies the file at a drive path (e:\lib\a.py) into the folder, at the
  // same path below the folder as below the drive's root (lib/a.py), with
  // its bytes, times and permission bits / attributes. Reached as
  // everything on a volume is: no symbolic link followed (a link on the
  // drive is kept as a link, Linux), nothing in another file system mounted
  // below the drive's root. Keeping a path again replaces its copy. A drive
  // that holds the folder itself is refused. FileError (platform/FileView.h)
  // with the reason when it cannot.
  virtual void keep(const std::string& path) = 0;
  // Writes the kept file back to its drive path, as copyFile writes a
  // destination: under a temporary name of its own beside it
  // (.orvik-copy-<pid>-<n>.tmp), flushed, then renamed over whatever has the
  // name (a link, a read-only file on Windows included), then the folder
  // flushed; creates missing folders above it on the drive. A kept link
  // comes back as the link. FileError when it cannot, or when nothing of
  // that path is kept.
  virtual void putBack(const std::string& path) = 0;
  // Removes the folder and everything in it; FileError when something stays.
  virtual void remove() = 0;
};

// A new, empty folder named orvik-kept-<unique> under the system's temporary
// folder (Linux: $TMPDIR, else /tmp; Windows: GetTempPathW), private to the
// user (0700 on Linux). FileError when none can be made.
std::unique_ptr<KeepFolder> makeKeepFolder();

}  // namespace platform
