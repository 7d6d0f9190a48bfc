#include "platform/windows/WindowsDriveTable.h"

#include <windows.h>

#include "platform/windows/SystemText.h"

namespace platform {
namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Asking an empty card reader or a drive without its medium would otherwise
// raise the system's "insert a disk" dialog; the mode is the calling
// thread's, so the tone thread is not touched.
class NoCriticalErrorDialog {
 public:
  NoCriticalErrorDialog() { SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_); }
  ~NoCriticalErrorDialog() { SetThreadErrorMode(previous_, nullptr); }
  NoCriticalErrorDialog(const NoCriticalErrorDialog&) = delete;
  NoCriticalErrorDialog& operator=(const NoCriticalErrorDialog&) = delete;

 private:
  DWORD previous_ = 0;
};

}  // namespace

std::optional<Drive> WindowsDriveTable::drive(char letter) const {
  if (!isAsciiLetter(letter)) return std::nullopt;
  const std::string root = std::string(1, upper(letter)) + ":\\";
  const std::wstring wideRoot = {static_cast<wchar_t>(root[0]), L':', L'\\'};
  wchar_t name[MAX_PATH + 1] = {};
  // Set when the volume is formatted: another stick behind the same letter
  // has another one.
  DWORD serial = 0;
  BOOL answered;
  {
    NoCriticalErrorDialog quiet;
    answered = GetVolumeInformationW(wideRoot.c_str(), name, MAX_PATH + 1, &serial, nullptr, nullptr, nullptr, 0);
  }
  if (!answered) return std::nullopt;
  return Drive{lower(letter), win::toUtf8Shown(name), root, serial};
}

std::optional<Drive> WindowsDriveTable::driveHolding(const std::string& nativePath) const {
  if (nativePath.size() < 2 || nativePath[1] != ':' || !isAsciiLetter(nativePath[0])) return std::nullopt;
  return drive(nativePath[0]);
}

}  // namespace platform
