// The kept copies on Windows: a folder under the user's temporary folder
// (GetTempPathW), private to the user through its inherited access rights.
// Paths are native already; putting back goes through copyFile, the one
// way a file reaches the board.
//
// While the program owns a folder it holds a mutex named after it
// (Local\orvik-kept-...): any program of the session can ask for the name,
// and the system lets go of it when the program ends, however it ends. A
// folder whose mutex nobody holds was left behind.
#include "platform/KeepFolder.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <optional>
#include <vector>

#include "platform/FileView.h"
#include "platform/windows/FileHandle.h"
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

bool linkOnTheWay(const DrivePath& path) {
  for (std::size_t count = 1; count <= path.names.size(); ++count)
    if (isLink(GetFileAttributesW(below(driveRoot(path), path, count).c_str()))) return true;
  return false;
}

// What changes a volume follows no link: neither a folder on the way nor
// the file itself may be one.
void refuseLinksOnTheWay(const DrivePath& path, const std::string& what) {
  if (linkOnTheWay(path)) throw FileError(what + ": a link on the way is not followed");
}

// The serial number of the volume that a folder or drive root lies on, read
// through an open handle as the kept folder's own is: Wine answers
// GetVolumeInformationW for a second letter of a folder with a serial made
// from that letter, but a handle's with the serial of the first letter
// leading there.
DWORD volumeAt(std::wstring folder, const std::string& what) {
  // A drive's root (e: or \\?\e:) is a folder only with its backslash; "e:"
  // alone would be the drive's current folder.
  if (!folder.empty() && folder.back() == L':') folder += L'\\';
  auto identity = win::identityOf(win::openForIdentity(folder).get());
  // Wine answers "invalid function" for a drive's root spelled \\?\e:\,
  // which names the same folder as e:\.
  if (!identity && folder.starts_with(L"\\\\?\\") && folder.size() >= 6 && folder[5] == L':')
    identity = win::identityOf(win::openForIdentity(folder.substr(4)).get());
  if (!identity) fail(what);
  return identity->volume;
}

// A final path (\\?\C:\a\b) and each folder above it up to its volume's root.
std::vector<std::wstring> withFoldersAbove(std::wstring path) {
  std::vector<std::wstring> chain{path};
  for (auto cut = path.find_last_of(L'\\'); cut != std::wstring::npos && cut > 4; cut = path.find_last_of(L'\\')) {
    path.resize(cut);
    // Without its backslash a root would be the volume itself.
    chain.push_back(path.back() == L':' ? path + L'\\' : path);
  }
  return chain;
}

// A file opened for reading its bytes; no value when nothing is there.
std::optional<win::Handle> openToCompare(const std::wstring& path, const std::string& what) {
  win::Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (file.valid()) return file;
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
  win::throwError<FileError>(error, what);
}

bool sameBytes(HANDLE one, HANDLE two, const std::string& what) {
  LARGE_INTEGER size1{}, size2{};
  if (!GetFileSizeEx(one, &size1) || !GetFileSizeEx(two, &size2)) fail(what);
  if (size1.QuadPart != size2.QuadPart) return false;
  constexpr DWORD chunk = 64 * 1024;
  std::vector<char> first(chunk), second(chunk);
  for (;;) {
    DWORD got1 = 0, got2 = 0;
    if (!ReadFile(one, first.data(), chunk, &got1, nullptr) || !ReadFile(two, second.data(), chunk, &got2, nullptr))
      fail(what);
    // A file that grows or shrinks while it is read is not the kept one.
    if (got1 != got2) return false;
    if (got1 == 0) return true;
    if (!std::equal(first.begin(), first.begin() + got1, second.begin())) return false;
  }
}

// The name a folder's hold goes by; names of objects may hold no backslash,
// and a folder's name holds none.
std::wstring holdName(const std::wstring& folderName) { return L"Local\\" + folderName; }

bool heldByAProgram(const std::wstring& folderName) {
  const win::Handle hold(OpenMutexW(SYNCHRONIZE, FALSE, holdName(folderName).c_str()));
  // A mutex of that name that this user may not open is held all the same.
  return hold.valid() || GetLastError() != ERROR_FILE_NOT_FOUND;
}

// The user's temporary folder, without a trailing separator.
std::wstring temporaryFolder() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
  if (n == 0 || n > MAX_PATH + 1) fail("no temporary folder for kept copies");
  std::wstring parent(buffer, n);
  while (!parent.empty() && (parent.back() == L'\\' || parent.back() == L'/')) parent.pop_back();
  return parent;
}

constexpr std::wstring_view keptPrefix = L"orvik-kept-";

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
  WindowsKeepFolder(std::wstring folder, win::Handle hold, win::Handle opened, win::FileIdentity identity)
      : folder_(std::move(folder)), hold_(std::move(hold)), opened_(std::move(opened)), identity_(identity) {}

  std::string shown() const override { return shownText(folder_); }

  void keep(const std::string& path) override {
    const std::string what = "cannot keep " + path;
    const DrivePath parsed = parse(path, what);
    // A copy kept on the volume it is to restore would go with it, whatever
    // letter or spelling leads there.
    if (volumeAt(driveRoot(parsed), what) == identity_.volume)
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
    if (GetFileAttributesW(folder_.c_str()) != INVALID_FILE_ATTRIBUTES || GetLastError() != ERROR_FILE_NOT_FOUND) {
      if (!removeBelow(folder_) || !RemoveDirectoryW(folder_.c_str()))
        throw FileError("cannot remove the folder of kept copies " + shown() + ": something in it stays");
    }
    // The folder goes once its last handle is closed; only then is the hold
    // let go, so that it is never seen there unheld.
    opened_.reset();
    hold_.reset();
  }

  bool liesOn(const std::string& root) const override {
    return volumeAt(wide(root), "cannot tell whether " + shown() + " lies on " + root) == identity_.volume;
  }

  bool liesIn(const std::string& folder) const override {
    const std::string what = "cannot tell whether " + shown() + " lies in " + folder;
    const win::Handle opened = win::openForIdentity(wide(folder));
    if (!opened.valid()) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
      win::throwError<FileError>(error, what);
    }
    const auto target = win::identityOf(opened.get());
    if (!target) fail(what);
    const auto final = win::finalPathOf(opened_.get());
    if (!final) fail(what);
    // The folder and those above it as the system resolved them, each
    // compared by identity: neither letter case, short names nor a second
    // letter for a drive decide anything.
    for (const auto& above : withFoldersAbove(*final)) {
      const auto identity = win::identityOf(win::openForIdentity(above).get());
      if (identity && identity->sameFileAs(*target)) return true;
    }
    return false;
  }

  bool sameAsKept(const std::string& path) const override {
    const std::string what = "cannot compare " + path + " with its kept copy";
    const DrivePath parsed = parse(path, what);
    // Nothing kept is a link or lies behind one, nor is a folder.
    if (linkOnTheWay(parsed)) return false;
    const DWORD a = GetFileAttributesW(wide(path).c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) return false;
    const auto board = openToCompare(wide(path), what);
    const auto kept = openToCompare(keptPath(parsed), what);
    return board && kept && sameBytes(board->get(), kept->get(), what);
  }

  bool intact() const override {
    // Not through a link: one put in its place is not the folder.
    const auto now = win::identityOf(win::openForIdentity(folder_, FILE_FLAG_OPEN_REPARSE_POINT).get());
    return now && !(now->attributes & FILE_ATTRIBUTE_REPARSE_POINT) && now->sameFileAs(identity_);
  }

 private:
  std::wstring keptPath(const DrivePath& path) const { return below(folder_, path, path.names.size()); }

  std::wstring folder_;
  win::Handle hold_;
  // Open from the folder's making: while it is, the system gives no other
  // folder its identity (Wine's file index is the inode, which Linux would
  // otherwise hand to a folder made in its place).
  win::Handle opened_;
  win::FileIdentity identity_;
};

}  // namespace

std::unique_ptr<KeepFolder> makeKeepFolder() {
  const std::wstring parent = temporaryFolder();
  static std::atomic<unsigned> counter{0};
  const std::wstring stem = std::wstring(keptPrefix) + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(GetTickCount64() % 1000000) + L"-";
  for (;;) {
    const std::wstring name = stem + std::to_wstring(counter++);
    // Held before the folder exists, so that no other program ever sees it
    // there unheld.
    SetLastError(ERROR_SUCCESS);
    win::Handle hold(CreateMutexW(nullptr, FALSE, holdName(name).c_str()));
    if (!hold.valid()) fail("no folder for kept copies can be made in ", shownText(parent));
    if (GetLastError() == ERROR_ALREADY_EXISTS) continue;  // another program's name
    const std::wstring folder = parent + L'\\' + name;
    if (!CreateDirectoryW(folder.c_str(), nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_ALREADY_EXISTS) continue;  // one that was left
      win::throwError<FileError>(error, "no folder for kept copies can be made in ", shownText(parent));
    }
    win::Handle opened = win::openForIdentity(folder, FILE_FLAG_OPEN_REPARSE_POINT);
    const auto identity = win::identityOf(opened.get());
    if (!identity) {
      const DWORD error = GetLastError();
      opened.reset();
      RemoveDirectoryW(folder.c_str());
      win::throwError<FileError>(error, "cannot open the new folder for kept copies ", shownText(folder));
    }
    return std::make_unique<WindowsKeepFolder>(folder, std::move(hold), std::move(opened), *identity);
  }
}

bool temporaryFolderLiesOn(const std::string& root, std::string& shown) {
  const std::wstring folder = temporaryFolder();
  shown = shownText(folder);
  const std::string what = "cannot tell whether the temporary folder " + shown + " lies on " + root;
  return volumeAt(wide(root), what) == volumeAt(folder, what);
}

std::vector<std::string> leftKeepFolders() {
  const std::wstring parent = temporaryFolder();
  WIN32_FIND_DATAW entry;
  HANDLE found = FindFirstFileExW((parent + L'\\' + std::wstring(keptPrefix) + L'*').c_str(), FindExInfoBasic, &entry,
                                  FindExSearchNameMatch, nullptr, 0);
  if (found == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    win::throwError<FileError>(error, "cannot list the temporary folder ", shownText(parent));
  }
  std::unique_ptr<void, decltype(&FindClose)> search(found, &FindClose);
  std::vector<std::string> left;
  do {
    const std::wstring name = entry.cFileName;
    const DWORD a = entry.dwFileAttributes;
    // The pattern matches short names too; only a real folder of that very
    // prefix was made here.
    if (!name.starts_with(keptPrefix) || !(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    if (!heldByAProgram(name)) left.push_back(shownText(parent + L'\\' + name));
  } while (FindNextFileW(found, &entry));
  std::sort(left.begin(), left.end());
  return left;
}

}  // namespace platform
