#include "platform/windows/FileHandle.h"

namespace platform::win {

Handle openForIdentity(const std::wstring& path, DWORD flags) {
  // Backup semantics are what lets CreateFileW open a folder at all.
  return Handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
}

std::optional<FileIdentity> identityOf(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow, info.dwFileAttributes};
}

std::optional<std::wstring> finalPathOf(HANDLE h) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return std::nullopt;
    // Too small a buffer is answered with the size it needs, its end included.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(n);
  }
}

}  // namespace platform::win
