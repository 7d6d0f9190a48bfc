#include "platform/linux/NativePath.h"

#include <cctype>

#include "platform/Facilities.h"
#include "platform/FileView.h"

namespace platform::linuxpaths {

std::string toNative(const std::string& path) {
  if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0])))
    throw FileError("not a drive path: " + path);
  auto drive = driveTable().drive(path[0]);
  if (!drive) throw FileError(std::string("no drive ") + path.substr(0, 2) + " for " + path);
  std::string native = drive->nativeRoot;
  for (char c : path.substr(2)) native += (c == '\\' ? '/' : c);
  return native;
}

std::string toWindows(const std::string& nativePath) {
  if (nativePath.find('\\') != std::string::npos) throw FileError("name holds a backslash: " + nativePath);
  auto drive = driveTable().driveHolding(nativePath);
  if (!drive) throw FileError("no drive holds " + nativePath);
  std::string rest = nativePath.substr(drive->nativeRoot.size());
  std::string result = std::string(1, static_cast<char>(std::toupper(drive->letter))) + ":";
  if (rest.empty() || rest[0] != '/') result += '\\';
  for (char c : rest) result += (c == '/' ? '\\' : c);
  return result;
}

}  // namespace platform::linuxpaths
