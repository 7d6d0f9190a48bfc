// Windows speaks UTF-16; the program speaks UTF-8. Conversions that could
// change a name refuse instead, so a path never silently names another file.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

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

}  // namespace platform::win
