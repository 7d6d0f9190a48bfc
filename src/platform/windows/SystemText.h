// Texts between the program and Windows. Windows speaks UTF-16; the
// program speaks UTF-8. Conversions that could change a name refuse
// instead, so a path never silently names another file.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace platform::win {

// No value when the text is not valid UTF-8.
std::optional<std::wstring> toWide(std::string_view utf8);
// No value when the text is not valid UTF-16 (a lone surrogate).
std::optional<std::string> toUtf8(std::wstring_view utf16);
// Like toUtf8, but writes U+FFFD for what cannot be converted; for texts
// that are only shown.
std::string toUtf8Shown(std::wstring_view utf16);

// The system's own text for an error code, without the line end.
std::string errorText(DWORD code);

// Throws Error carrying the parts (texts and whole numbers) joined, ": " and
// the system's text for the code.
template <typename Error, typename... Parts>
[[noreturn]] void throwError(DWORD code, const Parts&... parts) {
  std::string what;
  auto add = [&what](const auto& part) {
    if constexpr (std::is_integral_v<std::decay_t<decltype(part)>>)
      what += std::to_string(part);
    else
      what += part;
  };
  (add(parts), ...);
  throw Error(what + ": " + errorText(code));
}

// The same for the calling thread's last error. It is read before any text
// is built, since building one may call into the system and change it; the
// parts are therefore handed over as they are, not joined by the caller.
template <typename Error, typename... Parts>
[[noreturn]] void throwLastError(const Parts&... parts) {
  const DWORD code = GetLastError();
  throwError<Error>(code, parts...);
}

}  // namespace platform::win
