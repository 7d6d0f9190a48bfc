// The kept copies on Windows: a folder under the user's temporary folder
// (GetTempPathW), private to the user through its inherited access rights.
// Paths are native already; putting back goes through copyFile, the one
// way a file reaches the board.
#include "platform/KeepFolder.h"

#include <windows.h>

#include <atomic>
#include <cwctype>
#include <vector>

#include "platform/FileView.h"
#include "platform/windows/SystemText.h"

namespace platform {
namespace {

template <typename... Parts>
[[noreturn]] void fail(const Parts&... parts) {
  win::throwLastError<FileError>(parts...);
}

std::wstring wide(const std::string& path) {
  auto converted = win::toWide(path);
  if (!converted || converted->find(L'\0') != std::wstring::npos) throw FileError("not a valid path: " + path);
  return *converted;
}

std::string shownText(const std::wstring& path) { return win::toUtf8Shown(path); }

bool isLink(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A drive path taken apart: its letter and the names below its root.
struct DrivePath {
  wchar_t letter = 0;
  std::vector<std::wstring> names;
};

DrivePath parse(const std::string& path, const std::string& what) {
  const std::wstring w = wide(path);
  const bool separated = w.size() > 2 && (w[2] == L'\\' || w[2] == L'/');
  if (w.size() < 3 || w[1] != L':' || !std::iswalpha(w[0]) || !separated)
    throw FileError(what + ": not a path below a drive's root");
  DrivePath parsed{static_cast<wchar_t>(std::towlower(w[0])), {}};
  std::wstring name;
  for (std::size_t i = 3; i <= w.size(); ++i) {
    if (i < w.size() && w[i] != L'\\' && w[i] != L'/') {
      name += w[i];
      continue;
    }
    if (name == L"..") throw FileError(what + ": a path that climbs with \"..\" is refused");
    if (!name.empty() && name != L".") parsed.names.push_back(name);
    name.clear();
  }
  if (parsed.names.empty()) throw FileError(what + ": is the root of a drive");
  return parsed;
}

// The path's first `count` names below `base`.
std::wstring below(std::wstring base, const DrivePath& path, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) base += L'\\' + path.names[i];
  return base;
}

std::wstring driveRoot(const DrivePath& path) { return std::wstring(1, path.letter) + L":"; }

// What changes a volume follows no link: neither a folder on the way nor
// the file itself may be one.
void refuseLinksOnTheWay(const DrivePath& path, const std::string& what) {
  for (std::size_t count = 1; count <= path.names.size(); ++count)
    if (isLink(GetFileAttributesW(below(driveRoot(path), path, count).c_str())))
      throw FileError(what + ": a link on the way is not followed");
}

// Everything below a folder of our own; false when something stays.
bool removeBelow(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  HANDLE found =
      FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (found == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  bool removed = true;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring full = folder + L'\\' + name;
    const DWORD a = entry.dwFileAttributes;
    // A link to a folder goes itself; what it leads to is not ours.
    if ((a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT)) removed = removeBelow(full) && removed;
    // A kept read-only attribute would refuse the removal.
    SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
    const bool gone = (a & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(full.c_str()) : DeleteFileW(full.c_str());
    removed = gone && removed;
  } while (FindNextFileW(found, &entry));
  FindClose(found);
  return removed;
}

class WindowsKeepFolder final : public KeepFolder {
 public:
  explicit WindowsKeepFolder(std::wstring folder) : folder_(std::move(folder)) {}

  std::string shown() const override { return shownText(folder_); }

  void keep(const std::string& path) override {
    const std::string what = "cannot keep " + path;
    const DrivePath parsed = parse(path, what);
    // A copy kept on the volume it is to restore would go with it.
    if (std::towlower(folder_[0]) == parsed.letter)
      throw FileError(what + ": the folder of kept copies " + shown() + " lies on that drive");
    refuseLinksOnTheWay(parsed, what);
    const std::wstring source = wide(path);
    const DWORD a = GetFileAttributesW(source.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) fail(what);
    if (a & FILE_ATTRIBUTE_DIRECTORY) throw FileError(what + ": not a file");
    const std::wstring kept = keptPath(parsed);
    makeFolders(shownText(below(folder_, parsed, parsed.names.size() - 1)));
    // An earlier copy of the path gives way, read-only or not.
    SetFileAttributesW(kept.c_str(), FILE_ATTRIBUTE_NORMAL);
    // CopyFileW carries the times and attributes along; a kept copy need
    // not reach the disk, since it outlives no more than the update.
    if (!CopyFileW(source.c_str(), kept.c_str(), FALSE)) fail(what);
  }

  void putBack(const std::string& path) override {
    const std::string what = "cannot put back " + path;
    const DrivePath parsed = parse(path, what);
    const std::wstring kept = keptPath(parsed);
    if (GetFileAttributesW(kept.c_str()) == INVALID_FILE_ATTRIBUTES) throw FileError(what + ": nothing of it is kept");
    refuseLinksOnTheWay(DrivePath{parsed.letter, {parsed.names.begin(), parsed.names.end() - 1}}, what);
    makeFolders(shownText(below(driveRoot(parsed), parsed, parsed.names.size() - 1)));

    const std::wstring destination = wide(path);
    const DWORD a = GetFileAttributesW(destination.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT))
      throw FileError(what + ": a folder has its name");
    // copyFile replaces a read-only file as well.
    copyFile(shownText(kept), path);
  }

  void remove() override {
    if (GetFileAttributesW(folder_.c_str()) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND)
      return;
    if (!removeBelow(folder_) || !RemoveDirectoryW(folder_.c_str()))
      throw FileError("cannot remove the folder of kept copies " + shown() + ": something in it stays");
  }

 private:
  std::wstring keptPath(const DrivePath& path) const { return below(folder_, path, path.names.size()); }

  std::wstring folder_;
};

}  // namespace

std::unique_ptr<KeepFolder> makeKeepFolder() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
  if (n == 0 || n > MAX_PATH + 1) fail("no temporary folder for kept copies");
  std::wstring parent(buffer, n);
  while (!parent.empty() && (parent.back() == L'\\' || parent.back() == L'/')) parent.pop_back();
  static std::atomic<unsigned> counter{0};
  const std::wstring stem = parent + L"\\orvik-kept-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(GetTickCount64() % 1000000) + L"-";
  for (;;) {
    std::wstring folder = stem + std::to_wstring(counter++);
    if (CreateDirectoryW(folder.c_str(), nullptr)) return std::make_unique<WindowsKeepFolder>(folder);
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS)
      win::throwError<FileError>(error, "no folder for kept copies can be made in ", shownText(parent));
  }
}

}  // namespace platform
