#include "platform/CaseTable.h"

#include <locale.h>

#include <cwctype>

namespace platform {
namespace {

// The case tables of the C.UTF-8 locale, whatever locale the program runs in.
locale_t unicodeLocale() {
  static locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return l;
}

}  // namespace

char32_t lowerCaseOf(char32_t cp) {
  locale_t l = unicodeLocale();
  if (l) return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), l));
  return cp >= U'A' && cp <= U'Z' ? cp + (U'a' - U'A') : cp;
}

bool isCased(char32_t cp) {
  locale_t l = unicodeLocale();
  auto c = static_cast<wint_t>(cp);
  return l && (towlower_l(c, l) != c || towupper_l(c, l) != c);
}

}  // namespace platform
