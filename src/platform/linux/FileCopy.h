// The one way a file reaches a drive: copyFile and putting a kept file back
// both write through here, so a failed write never leaves a partial file
// under the real name and a finished one is on the device before it counts.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <string>

#include "platform/linux/BeneathOpen.h"

namespace platform::linuxpaths {

// A source opened for reading as copyFile opens it: below its drive's root,
// a symbolic link followed while it stays there, never blocking on a FIFO.
// FileError unless what was opened is a regular file.
struct OpenSource {
  UniqueFd fd;
  struct stat st {};
};
OpenSource openSource(const RootedPath& path, const std::string& what);

// Where a write goes: the folder that receives it, held open, and the name
// it takes there.
struct Target {
  UniqueFd folder;
  std::string name;
};
// The folder of a drive path opened as everything changed on a volume is:
// no symbolic link followed, no other file system entered.
Target targetAt(const RootedPath& destination, const std::string& what);

// Copies all of `in` into `out`.
void copyBytes(int in, int out, const std::string& what);

// Gives an open file the permission bits and times of `st`, where its
// volume keeps them.
void takeModeAndTimes(int fd, const struct stat& st, const std::string& what);

// Writes the open regular file `source` (its stat given) to the target with
// its times and permission bits: under a temporary name of its own beside
// it, flushed, then renamed over whatever has the name (a file or a link;
// never through the link), then the folder flushed.
void writeOnto(int source, const struct stat& sourceStat, const Target& target, const std::string& what);

// Puts a symbolic link holding `contents` at the target the same way.
void linkOnto(const std::string& contents, const timespec (&times)[2], const Target& target, const std::string& what);

// FAT holds no permission bits nor link times; such a refusal loses nothing.
bool unsupported(int error);

}  // namespace platform::linuxpaths
