// Full Unicode lower-casing of UTF-8 text, as the system lower-cases names
// and paths: every cased letter, not only A to Z.
#pragma once

#include <string>
#include <string_view>

namespace rules {

// Each character to its lower-case form; İ (U+0130) becomes i with a
// combining dot above, and a capital sigma at the end of a word becomes ς.
// Bytes that are not valid UTF-8 pass through unchanged.
std::string lowerCase(std::string_view utf8);

}  // namespace rules
