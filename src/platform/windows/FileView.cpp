// The file view on Windows: paths are native already, so the view is the
// identity; texts are UTF-8 here and UTF-16 towards the system. A bare "e:"
// means that drive's current folder, as everywhere on Windows.
#include "platform/FileView.h"

#include <windows.h>

#include <atomic>
#include <cwctype>

#include "platform/windows/FileHandle.h"
#include "platform/windows/SystemText.h"

namespace platform {
namespace {

std::wstring wide(const std::string& path) {
  auto converted = win::toWide(path);
  if (!converted || converted->find(L'\0') != std::wstring::npos) throw FileError("not a valid path: " + path);
  return *converted;
}

template <typename... Parts>
[[noreturn]] void fail(const Parts&... parts) {
  win::throwLastError<FileError>(parts...);
}

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A name inside a folder; a bare drive ("e:") keeps its meaning of the
// drive's current folder.
std::wstring inside(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty() || isSeparator(folder.back()) || folder.back() == L':') return folder + name;
  return folder + L'\\' + name;
}

std::wstring finalComponent(const std::wstring& path) {
  auto cut = path.find_last_of(L"\\/:");
  return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

DWORD attributesOf(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }
bool isFolder(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

using win::Handle;

void walkFolder(const std::string& folder, const std::function<void(const WalkStep&)>& visit,
                const std::function<void(const FileError&)>& refused) {
  // Sub-folder paths join with a backslash unless the folder ends in one.
  auto join = [](const std::string& base, const std::string& name) {
    return (base.empty() || base.back() == '\\') ? base + name : base + "\\" + name;
  };
  WalkStep step{folder, {}, {}};
  WIN32_FIND_DATAW entry;
  HANDLE found =
      FindFirstFileExW(wide(join(folder, "*")).c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (found == INVALID_HANDLE_VALUE) {
    // A missing folder, or an empty drive root, is an empty tree; a folder
    // that is there but cannot be listed is not, and the walker hears of it.
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && refused)
      refused(FileError("cannot list " + folder + ": " + win::errorText(error)));
    return;
  }
  // Closed on every path, also when `refused` throws.
  std::unique_ptr<void, decltype(&FindClose)> search(found, &FindClose);
  do {
    std::wstring_view name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    auto shown = win::toUtf8(name);
    if (!shown) {
      if (refused) refused(FileError("name cannot be shown: " + join(folder, win::toUtf8Shown(name))));
      continue;
    }
    // A link or junction to a folder is neither entered nor taken as a
    // file: the walk never leaves the tree it was given.
    const DWORD a = entry.dwFileAttributes;
    if ((a & FILE_ATTRIBUTE_DIRECTORY) && (a & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    ((a & FILE_ATTRIBUTE_DIRECTORY) ? step.folders : step.files).push_back(*shown);
  } while (FindNextFileW(found, &entry));
  search.reset();
  visit(step);
  for (const auto& sub : step.folders) walkFolder(join(folder, sub), visit, refused);
}

void makeFoldersWide(std::wstring folder, const std::string& shown) {
  // Trailing separators off, except the one of a drive root.
  while (folder.size() > 1 && isSeparator(folder.back()) && !(folder.size() == 3 && folder[1] == L':'))
    folder.pop_back();
  const DWORD a = attributesOf(folder);
  if (isFolder(a)) return;
  if (a != INVALID_FILE_ATTRIBUTES) throw FileError("cannot create " + shown + ": a file of that name exists");
  if (auto cut = folder.find_last_of(L"\\/"); cut != std::wstring::npos && cut > 0) {
    std::wstring parent = folder.substr(0, cut);
    if (parent.size() == 2 && parent[1] == L':') parent += L'\\';
    if (parent != folder) makeFoldersWide(parent, shown);
  }
  if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    fail("cannot create ", shown);
}

// Writes the file's data and its directory entry to the device.
void flushToDevice(const std::wstring& path, const std::string& shown) {
  // Flushing needs write access, which a read-only copy refuses until its
  // attribute is lifted for the moment.
  const DWORD a = attributesOf(path);
  const bool readOnly = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
  if (readOnly) SetFileAttributesW(path.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
  Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  const bool flushed = file.valid() && FlushFileBuffers(file.get());
  const DWORD error = GetLastError();
  file.reset();
  if (readOnly) SetFileAttributesW(path.c_str(), a);
  if (!flushed) win::throwError<FileError>(error, "cannot flush ", shown);
}

// The file itself at a path, a link not followed; invalid where nothing is.
Handle openEntry(const std::wstring& path, DWORD access = 0) {
  return Handle(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// Sets the attributes of the entry itself, a link not followed.
bool setEntryAttributes(const std::wstring& path, DWORD attributes) {
  Handle entry = openEntry(path, FILE_WRITE_ATTRIBUTES);
  // Zero would leave them as they are.
  FILE_BASIC_INFO info{};
  info.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  return entry.valid() && SetFileInformationByHandle(entry.get(), FileBasicInfo, &info, sizeof info);
}

// The read-only attribute (which a copy from `files` carries along) refuses
// the removal or replacement of its file, so it is lifted from that file
// alone while it goes, and put back should it stay.
class ReadOnlyLifted {
 public:
  explicit ReadOnlyLifted(const std::wstring& path) : path_(path) {
    Handle entry = openEntry(path, FILE_READ_ATTRIBUTES);
    FILE_BASIC_INFO info{};
    if (!entry.valid() || !GetFileInformationByHandleEx(entry.get(), FileBasicInfo, &info, sizeof info)) return;
    entry.reset();
    const DWORD a = info.FileAttributes;
    if ((a & FILE_ATTRIBUTE_READONLY) && !(a & FILE_ATTRIBUTE_DIRECTORY) &&
        setEntryAttributes(path, a & ~FILE_ATTRIBUTE_READONLY))
      lifted_ = a;
  }
  ~ReadOnlyLifted() {
    if (lifted_ && !gone_) setEntryAttributes(path_, *lifted_);
  }
  ReadOnlyLifted(const ReadOnlyLifted&) = delete;
  ReadOnlyLifted& operator=(const ReadOnlyLifted&) = delete;
  void gone() { gone_ = true; }

 private:
  std::wstring path_;
  std::optional<DWORD> lifted_;
  bool gone_ = false;
};

bool sameFile(const std::wstring& a, const std::wstring& b) {
  Handle first = openEntry(a), second = openEntry(b);
  BY_HANDLE_FILE_INFORMATION one{}, two{};
  if (!first.valid() || !second.valid() || !GetFileInformationByHandle(first.get(), &one) ||
      !GetFileInformationByHandle(second.get(), &two))
    return false;
  return one.dwVolumeSerialNumber == two.dwVolumeSerialNumber && one.nFileIndexHigh == two.nFileIndexHigh &&
         one.nFileIndexLow == two.nFileIndexLow;
}

// A name that is free in the folder of `path`, for a file that is written
// there before it takes the name of `path`.
std::wstring besideUnderNewName(const std::wstring& path) {
  static std::atomic<unsigned> counter{0};
  const auto cut = path.find_last_of(L"\\/:");
  const std::wstring folder = cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
  for (;;) {
    std::wstring name =
        folder + L".orvik-copy-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++) + L".tmp";
    // CopyFileW refuses to overwrite it should another take it meanwhile.
    if (attributesOf(name) == INVALID_FILE_ATTRIBUTES) return name;
  }
}

class WindowsRawFile final : public RawFile {
 public:
  WindowsRawFile(HANDLE h, std::string path) : file_(h), path_(std::move(path)) {}
  std::string read(std::size_t n) override {
    std::string bytes(n, '\0');
    DWORD got = 0;
    if (!ReadFile(open(), bytes.data(), static_cast<DWORD>(n), &got, nullptr)) fail("cannot read ", path_);
    bytes.resize(got);
    return bytes;
  }
  void write(const std::string& bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      DWORD put = 0;
      if (!WriteFile(open(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &put, nullptr))
        fail("cannot write ", path_);
      done += put;
    }
  }
  void close() override {
    if (file_.valid() && !file_.reset()) fail("cannot close ", path_);
  }

 private:
  HANDLE open() const {
    if (!file_.valid()) throw FileError(path_ + " is closed");
    return file_.get();
  }
  Handle file_;
  std::string path_;
};

}  // namespace

void walk(const std::string& top, const std::function<void(const WalkStep&)>& visit,
          const std::function<void(const FileError&)>& refused) {
  walkFolder(top, visit, refused);
}

std::string absolutePath(const std::string& path) {
  const std::wstring w = wide(path.empty() ? std::string(".") : path);
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) fail("no absolute path for ", path);
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  if (n == 0) fail("no absolute path for ", path);
  full.resize(n);
  auto shown = win::toUtf8(full);
  if (!shown) throw FileError("name cannot be shown: " + path);
  return *shown;
}

std::string currentDirectory() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) fail("no working directory");
  std::wstring folder(n, L'\0');
  n = GetCurrentDirectoryW(n, folder.data());
  if (n == 0) fail("no working directory");
  folder.resize(n);
  auto shown = win::toUtf8(folder);
  if (!shown) throw FileError("the working directory's name cannot be shown");
  return *shown;
}

std::string followedPath(const std::string& path) {
  const std::string absolute = absolutePath(path);
  // The system resolves every link and subst letter on the way when it
  // opens the path, and names what it opened from the volume's own letter.
  const Handle opened = win::openForIdentity(wide(absolute));
  const auto final = opened.valid() ? win::finalPathOf(opened.get()) : std::nullopt;
  // \\?\C:\x is drive-letter form behind its prefix; \\?\UNC\... is not.
  if (!final || final->size() < 7 || !final->starts_with(L"\\\\?\\") || (*final)[5] != L':' ||
      !std::iswalpha((*final)[4]))
    return absolute;
  return win::toUtf8(std::wstring_view(*final).substr(4)).value_or(absolute);
}

void removeFile(const std::string& path) {
  const std::wstring w = wide(path);
  ReadOnlyLifted writable(w);
  if (!DeleteFileW(w.c_str())) fail("cannot remove ", path);
  writable.gone();
}

void makeFolder(const std::string& path) {
  if (!CreateDirectoryW(wide(path).c_str(), nullptr)) fail("cannot create ", path);
}

void makeFolders(const std::string& path) { makeFoldersWide(wide(path), path); }

void copyFile(const std::string& source, const std::string& destination) {
  const std::wstring from = wide(source);
  std::wstring to = wide(destination);
  // A link or junction to a folder is no folder to copy into: the copy
  // takes its place where it can, and never lands behind it.
  const DWORD a = attributesOf(to);
  if (isFolder(a) && !(a & FILE_ATTRIBUTE_REPARSE_POINT)) to = inside(to, finalComponent(from));
  if (sameFile(from, to))
    throw FileError("cannot copy " + source + " to " + destination +
                    ": the source and the destination are the same file");
  // Written under a name of its own beside the destination, the copy takes
  // the real name only once it is complete and on the device: a failed copy
  // leaves no partial file, and the old one stays whole until then.
  const std::wstring temporary = besideUnderNewName(to);
  auto discard = [&] {
    // A copied read-only attribute would refuse the removal.
    SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(temporary.c_str());
  };
  // CopyFileW carries the times and attributes along.
  if (!CopyFileW(from.c_str(), temporary.c_str(), TRUE)) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS) discard();
    win::throwError<FileError>(error, "cannot copy ", source, " to ", destination);
  }
  try {
    flushToDevice(temporary, destination);
    // The rename replaces a link itself, never what it leads to; the new
    // file comes with the source's attributes.
    ReadOnlyLifted replaceable(to);
    if (!MoveFileExW(temporary.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      fail("cannot copy ", source, " to ", destination);
    replaceable.gone();
  } catch (...) {
    discard();
    throw;
  }
}

std::unique_ptr<RawFile> openRaw(const std::string& path, RawFile::Mode mode) {
  const bool reading = mode == RawFile::Mode::read;
  HANDLE h = CreateFileW(wide(path).c_str(), reading ? GENERIC_READ : GENERIC_WRITE, reading ? FILE_SHARE_READ : 0,
                         nullptr, reading ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) fail("cannot open ", path);
  return std::make_unique<WindowsRawFile>(h, path);
}

VolumeSpace volumeSpace(const std::string& root) {
  const std::wstring w = wide(root);
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  if (!GetDiskFreeSpaceW(w.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
    fail("no free space known for ", root);
  // The Ex call counts past the 2 GiB that the cluster counts may be capped at.
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(w.c_str(), &available, nullptr, nullptr)) fail("no free space known for ", root);
  const std::uint64_t unit = static_cast<std::uint64_t>(sectorsPerCluster) * bytesPerSector;
  return VolumeSpace{available.QuadPart, unit > 0 ? unit : 1};
}

std::optional<std::uint64_t> fileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  std::wstring w;
  try {
    w = wide(path);
  } catch (const FileError&) {
    return std::nullopt;
  }
  if (!GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return std::nullopt;
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace platform

namespace platform {

std::uint64_t readableSize(const std::string& path) {
  // Opened as CopyFileW opens a source: for reading, a link followed, while
  // others may still read and write it.
  Handle file(CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) fail("cannot read ", path);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) fail("cannot read ", path);
  if (GetFileType(file.get()) != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    throw FileError("cannot read " + path + ": not a regular file");
  return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

void removeFolder(const std::string& path) {
  const std::wstring w = wide(path);
  // RemoveDirectoryW would take a link to a folder away, where a folder
  // was meant.
  const DWORD a = attributesOf(w);
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT))
    throw FileError("cannot remove " + path + ": a link, not a folder");
  if (!RemoveDirectoryW(w.c_str())) fail("cannot remove ", path);
}

}  // namespace platform
