// Translation between the program's drive-letter paths and native paths,
// through the installed drive table. Every file operation of the Linux
// backend passes through here; this is where a path is checked before the
// native file system sees it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/DriveTable.h"

namespace platform::linuxpaths {

// A drive-letter path taken apart: the drive letter and the names below the
// drive's root. Backslashes and slashes both separate; empty and "."
// components are dropped. A ".." component, a NUL character or a path
// without a drive letter is refused with a FileError: nothing the program
// forms needs them, and they are how a path would climb out of its drive.
// A bare "e:" is the drive's root, the current folder of every drive in
// this view; other drive-relative forms ("e:x") are refused as well.
struct DrivePath {
  std::string text;  // as given, for messages
  char letter = 0;   // lower case
  std::vector<std::string> names;
};
DrivePath parse(const std::string& path);

// Whether a path begins with a drive letter and its colon.
bool hasDriveLetter(std::string_view path);
bool isSeparator(char c);
// The names after a path's drive part: split at backslashes and slashes,
// empty and "." names dropped, ".." kept for the caller to judge.
std::vector<std::string> namesAfterDrive(std::string_view path);

// The drive a path names as things stand now; FileError when none is there.
Drive driveOf(const DrivePath& path);

// e:\lib\a.py -> <root of e:>/lib/a.py; a bare "e:" is the root itself. For
// messages and tests: the file operations open below the drive's root
// instead of handing this text to the system.
std::string toNative(const std::string& path);

// The drive-letter form of a native absolute path, through the drive whose
// root holds it, with an upper-case letter (C:\home\u). Throws FileError
// for a path that holds a backslash, is not absolute, or that no drive holds.
std::string toWindows(const std::string& nativePath);

}  // namespace platform::linuxpaths
