/*
 * Converts between UTF-8 and UTF-16 with the system calls, and turns error codes into readable
 * UTF-8. Each conversion asks the system twice: once for the needed length, then to fill a buffer
 * of exactly that length.
 */
#include "platform/windows/SystemText.h"

namespace platform::win {

std::optional<std::wstring> toWide(std::string_view utf8) {
  // An empty input is answered here, since the conversion call returns 0 for it, which would read
  // as failure.
  if (utf8.empty()) return std::wstring();
  // The explicit length, rather than -1, means no terminator is counted and embedded NULs are
  // converted too.
  const int size = static_cast<int>(utf8.size());
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), n);
  return wide;
}

namespace {

std::optional<std::string> convert(std::wstring_view utf16, DWORD flags) {
  // Flags of 0 make the system write U+FFFD for a lone surrogate instead of failing.
  if (utf16.empty()) return std::string();
  const int size = static_cast<int>(utf16.size());
  int n = WideCharToMultiByte(CP_UTF8, flags, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string text(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, flags, utf16.data(), size, text.data(), n, nullptr, nullptr);
  return text;
}

}  // namespace

std::optional<std::string> toUtf8(std::wstring_view utf16) { return convert(utf16, WC_ERR_INVALID_CHARS); }

std::string toUtf8Shown(std::wstring_view utf16) { return convert(utf16, 0).value_or(std::string()); }

std::string errorText(DWORD code) {
  wchar_t* buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
  // buffer, which LocalFree then releases.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n ? std::wstring(buffer, n) : std::wstring();
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  // A code the system has no text for gives, for example, "system error 12345".
  if (text.empty()) return "system error " + std::to_string(code);
  return toUtf8Shown(text);
}

}  // namespace platform::win
