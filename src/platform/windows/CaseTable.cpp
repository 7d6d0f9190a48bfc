#include "platform/CaseTable.h"

#include <windows.h>

#include <string>

namespace platform {
namespace {

std::wstring utf16(char32_t cp) {
  if (cp < 0x10000) return std::wstring(1, static_cast<wchar_t>(cp));
  cp -= 0x10000;
  return {static_cast<wchar_t>(0xD800 + (cp >> 10)), static_cast<wchar_t>(0xDC00 + (cp & 0x3FF))};
}

char32_t codePoint(const std::wstring& s) {
  if (s.size() == 2 && s[0] >= 0xD800 && s[0] < 0xDC00)
    return 0x10000 + ((static_cast<char32_t>(s[0]) - 0xD800) << 10) + (static_cast<char32_t>(s[1]) - 0xDC00);
  return s.size() == 1 ? static_cast<char32_t>(s[0]) : 0;
}

// The system's invariant case mapping; a code point whose form would not be
// one code point stays as it is.
char32_t mapped(char32_t cp, DWORD how) {
  const std::wstring in = utf16(cp);
  wchar_t out[4] = {};
  int n =
      LCMapStringEx(LOCALE_NAME_INVARIANT, how, in.data(), static_cast<int>(in.size()), out, 4, nullptr, nullptr, 0);
  char32_t result = n > 0 ? codePoint(std::wstring(out, static_cast<std::size_t>(n))) : 0;
  return result ? result : cp;
}

}  // namespace

char32_t lowerCaseOf(char32_t cp) { return mapped(cp, LCMAP_LOWERCASE); }

bool isCased(char32_t cp) { return mapped(cp, LCMAP_LOWERCASE) != cp || mapped(cp, LCMAP_UPPERCASE) != cp; }

}  // namespace platform
