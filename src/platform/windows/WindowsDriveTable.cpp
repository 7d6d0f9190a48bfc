#include "platform/windows/WindowsDriveTable.h"

#include <windows.h>

#include <optional>
#include <string>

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

// What a drive letter names in the system's device space
// (\Device\HarddiskVolume3, \Device\CdRom0, a network redirector's path),
// or no value where it names nothing. Only the system's table of names is
// read, never the drive, which is what keeps an absent or slow drive cheap.
std::optional<std::wstring> deviceOf(char upperLetter) {
  const wchar_t name[] = {static_cast<wchar_t>(upperLetter), L':', L'\0'};
  std::wstring target(MAX_PATH, L'\0');
  for (;;) {
    if (QueryDosDeviceW(name, target.data(), static_cast<DWORD>(target.size())) != 0)
      return std::wstring(target.c_str());  // the first of its texts is the one in force
    // A name is at most 32767 characters long.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || target.size() > 32767) return std::nullopt;
    target.resize(target.size() * 4);
  }
}

}  // namespace

// A network drive may take seconds to answer and a CD drive spins up; the
// board is neither. Asking a drive its kind opens its root, so the kind is
// kept for as long as the letter names the same device, which a network
// mapping or a CD drive does for its whole life. A kind the system could not
// tell (no root yet) is asked again next time.
bool WindowsDriveTable::mayHoldTheBoard(char upperLetter) const {
  const auto device = deviceOf(upperLetter);
  if (!device) return false;
  std::lock_guard lock(kindsLock_);
  if (auto known = kinds_.find(upperLetter); known != kinds_.end() && known->second.device == *device)
    return known->second.mayHoldTheBoard;
  const wchar_t root[] = {static_cast<wchar_t>(upperLetter), L':', L'\\', L'\0'};
  switch (GetDriveTypeW(root)) {
    case DRIVE_REMOVABLE:
    case DRIVE_FIXED:
    case DRIVE_RAMDISK:
      kinds_[upperLetter] = {*device, true};
      return true;
    case DRIVE_REMOTE:
    case DRIVE_CDROM:
      kinds_[upperLetter] = {*device, false};
      return false;
    default:
      kinds_.erase(upperLetter);
      return false;
  }
}

std::optional<Drive> WindowsDriveTable::drive(char letter) const {
  if (!isAsciiLetter(letter)) return std::nullopt;
  NoCriticalErrorDialog quiet;
  if (!mayHoldTheBoard(upper(letter))) return std::nullopt;
  const std::string root = std::string(1, upper(letter)) + ":\\";
  const std::wstring wideRoot = {static_cast<wchar_t>(root[0]), L':', L'\\'};
  wchar_t name[MAX_PATH + 1] = {};
  // Set when the volume is formatted: another stick behind the same letter
  // has another one.
  DWORD serial = 0;
  if (!GetVolumeInformationW(wideRoot.c_str(), name, MAX_PATH + 1, &serial, nullptr, nullptr, nullptr, 0))
    return std::nullopt;
  return Drive{lower(letter), win::toUtf8Shown(name), root, serial};
}

std::optional<Drive> WindowsDriveTable::driveHolding(const std::string& nativePath) const {
  if (nativePath.size() < 2 || nativePath[1] != ':' || !isAsciiLetter(nativePath[0])) return std::nullopt;
  return drive(nativePath[0]);
}

}  // namespace platform
