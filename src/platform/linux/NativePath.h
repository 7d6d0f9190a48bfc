// Translation between the program's drive-letter paths and native paths,
// through the installed drive table. Every file operation of the Linux
// backend passes through here.
#pragma once

#include <string>

namespace platform::linuxpaths {

// e:\lib\a.py -> <mount point of e:>/lib/a.py; a bare "e:" is the root.
// Throws FileError for a path without a drive, a drive that is not there,
// or one that would leave its drive's root.
std::string toNative(const std::string& path);

// The drive-letter form of a native absolute path, through the drive whose
// root holds it. Throws FileError for a name that holds a backslash.
std::string toWindows(const std::string& nativePath);

}  // namespace platform::linuxpaths
