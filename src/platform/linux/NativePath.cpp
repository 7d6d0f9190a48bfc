/*
 * Converts between drive-letter paths and native paths through the installed drive table. parse
 * splits a path into a lower-case letter and names, refusing any path that could climb out of its
 * drive. toNative appends those names to the trimmed root from driveOf, while toWindows asks the
 * table which drive holds a native path and rewrites the remainder with backslashes.
 */
#include "platform/linux/NativePath.h"

#include <cctype>

#include "platform/Facilities.h"
#include "platform/FileView.h"

namespace platform::linuxpaths {

namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// A native root without its trailing slashes, "/" itself excepted.
std::string trimmedRoot(std::string root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

}  // namespace

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool hasDriveLetter(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

std::vector<std::string> namesAfterDrive(std::string_view path) {
  std::vector<std::string> names;
  std::string name;
  auto take = [&] {
    if (!name.empty() && name != ".") names.push_back(name);
    name.clear();
  };
  // Starts after the drive letter and colon; the caller must already have checked that they are
  // there.
  for (std::size_t i = 2; i < path.size(); ++i) {
    if (isSeparator(path[i]))
      take();
    else
      name += path[i];
  }
  take();
  return names;
}

DrivePath parse(const std::string& path) {
  DrivePath result;
  result.text = path;
  if (!hasDriveLetter(path)) throw FileError("not a drive path: " + path);
  if (path.find('\0') != std::string::npos) throw FileError("a path holds a NUL character: " + path);
  if (path.size() > 2 && !isSeparator(path[2])) throw FileError("a drive-relative path is not used here: " + path);
  result.letter = lower(path[0]);
  result.names = namesAfterDrive(path);
  for (const auto& name : result.names)
    if (name == "..") throw FileError("a path that climbs with \"..\" is refused: " + path);
  return result;
}

Drive driveOf(const DrivePath& path) {
  auto drive = driveTable().drive(path.letter);
  if (!drive) throw FileError(std::string("no drive ") + path.letter + ": for " + path.text);
  // Trimmed so that joining and cutting can count on no trailing slash, except on "/" itself.
  drive->nativeRoot = trimmedRoot(drive->nativeRoot);
  return *drive;
}

std::string toNative(const std::string& path) {
  DrivePath parsed = parse(path);
  std::string native = driveOf(parsed).nativeRoot;
  for (const auto& name : parsed.names) {
    // Adds no slash after a root of "/", so c:\x becomes /x, not //x; with no names the result is
    // the root itself.
    if (native.back() != '/') native += '/';
    native += name;
  }
  return native;
}

std::string toWindows(const std::string& nativePath) {
  if (nativePath.find('\\') != std::string::npos)
    throw FileError("a native path holds a backslash and cannot be shown with drive letters: " + nativePath);
  if (nativePath.empty() || nativePath[0] != '/') throw FileError("not an absolute native path: " + nativePath);
  auto drive = driveTable().driveHolding(nativePath);
  if (!drive) throw FileError("no drive holds " + nativePath);
  std::string root = trimmedRoot(drive->nativeRoot);
  // For a drive rooted at "/" the whole path is the rest; otherwise the root is cut off, so
  // /media/usb/a under root /media/usb leaves /a.
  std::string rest = root == "/" ? nativePath : nativePath.substr(root.size());
  std::string result = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(drive->letter)))) + ":";
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // Each run of slashes becomes one backslash: rest //a//b gives C:\a\b.
    if (rest[i] != '/')
      result += rest[i];
    else if (result.back() != '\\')
      result += '\\';
  }
  // A trailing backslash is dropped unless it is the root's own, and an empty rest becomes the
  // bare root, so /media/usb under root /media/usb gives E:\.
  if (result.size() > 3 && result.back() == '\\') result.pop_back();
  if (result.size() == 2) result += '\\';
  return result;
}

}  // namespace platform::linuxpaths
