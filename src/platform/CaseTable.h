// The system's Unicode case tables, the same whatever locale the program
// runs in.
#pragma once

namespace platform {

// The simple lower-case form of a code point, or the code point itself.
char32_t lowerCaseOf(char32_t cp);
// True for a code point that has a lower- or upper-case form other than
// itself.
bool isCased(char32_t cp);

}  // namespace platform
