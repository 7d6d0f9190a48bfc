// Copies kept off the board while an update changes it, so that an update
// that does not complete can put the board back as it was. The folder lies
// on the computer itself: a copy kept on the volume being changed would be
// no copy at all.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {

// A folder of the computer's own, under its temporary folder and never on a
// drive the program changes, holding copies of files of a drive. From its
// making until the object is destroyed (or the folder removed) the running
// program holds it, so that another program tells it from a folder that an
// update left behind (leftKeepFolders).
class KeepFolder {
 public:
  virtual ~KeepFolder() = default;  // leaves the folder and what it holds where they are; lets go of it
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

  // Whether the folder lies on the volume at a drive root (e:\), told by
  // the file system's identity and not by any path's spelling: Linux
  // compares the device numbers of the folder and of the root as opened (a
  // bind mount of a folder of the volume is that volume), and for a root
  // where no file system is mounted, a folder a drive table maps a letter
  // to, whether the root is above the folder; Windows the volume
  // serial numbers (a \\?\ path, a subst letter, a mounted folder lead to
  // their volume). FileError when the root cannot be reached.
  virtual bool liesOn(const std::string& root) const = 0;
  // Whether the folder lies at or below the folder at a drive path (symbolic
  // links on the way to that folder followed), told by identity; false when
  // that folder is not there. FileError when it cannot be told.
  virtual bool liesIn(const std::string& folder) const = 0;
  // Whether the file at the drive path holds exactly the bytes of its kept
  // copy (a kept link: is the same link). False when either is missing;
  // FileError when they cannot be read.
  virtual bool sameAsKept(const std::string& path) const = 0;
  // Whether the folder is still where it was made, and is this folder: a
  // cleaner of the temporary folder may have removed it meanwhile.
  virtual bool intact() const = 0;
};

// A new, empty folder named orvik-kept-<unique> under the system's temporary
// folder (Linux: $TMPDIR, else /tmp; Windows: GetTempPathW), private to the
// user (0700 on Linux). FileError when none can be made.
std::unique_ptr<KeepFolder> makeKeepFolder();

// Whether the temporary folder that makeKeepFolder makes its folders in
// lies on the volume at a drive root (e:\), told as KeepFolder::liesOn
// tells it; asked before a folder is made, so that none is ever made on the
// board. Its path as shown() would begin goes to `shown`. FileError when it
// cannot be told.
bool temporaryFolderLiesOn(const std::string& root, std::string& shown);

// The orvik-kept-* folders under the temporary folder that no running
// program holds: each was left by an update that did not finish (a program
// killed, a window closed while it put a board back, a board that was not
// all put back). Their paths as shown() gives them, in name order; nothing
// is changed there.
std::vector<std::string> leftKeepFolders();

}  // namespace platform
