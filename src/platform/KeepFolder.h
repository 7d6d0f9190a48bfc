// A folder of the computer's own, under its temporary folder and never on a
// drive the program changes, holding copies of files of a drive: what an
// update deletes or replaces on the board is kept here until the update has
// completed, so that one that does not complete can put the board back.
#pragma once

#include <memory>
#include <string>

namespace platform {

class KeepFolder {
 public:
  virtual ~KeepFolder() = default;  // leaves the folder and what it holds where they are
  // Where the folder is, as the user can find it.
  virtual std::string shown() const = 0;
  // Copies the file at a drive path (e:\lib\a.py) into the folder, at the
  // same path below it as below the drive's root, with its bytes, times and
  // permission bits or attributes; reached without following a link or
  // entering another file system. FileError when it cannot.
  virtual void keep(const std::string& path) = 0;
  // Writes a kept file back to its drive path as copyFile writes a
  // destination, creating missing folders above it. FileError when it cannot.
  virtual void putBack(const std::string& path) = 0;
  // Removes the folder and everything in it; FileError when something stays.
  virtual void remove() = 0;
};

// A new, empty folder of its own under the system's temporary folder.
std::unique_ptr<KeepFolder> makeKeepFolder();

}  // namespace platform
