/*
 * Lower-cases UTF-8 text. Decoding turns each valid sequence into a code point and each invalid
 * byte into a raw unit that is copied back unchanged. Code points are lowered through the platform
 * case table, except U+0130 and the capital sigma, which need their neighbours or expand, and then
 * re-encoded.
 */
#include "rulesLowerCase.h"

#include <vector>

#include "platform/CaseTable.h"

namespace rules {
namespace {

// A code point, or a byte that is no valid UTF-8 (kept as it came).
struct Unit {
  char32_t cp;
  bool raw;
};

std::vector<Unit> decode(std::string_view s) {
  std::vector<Unit> out;
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    // The lead byte fixes the length: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3 and 11110xxx 4. A
    // continuation byte or F8 to FF gives 0 and is never valid.
    int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = len > 0 && i + len <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      ok = (c >> 6) == 0x2;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Rejects overlong forms: C0 80 decodes to 0, below the 0x80 a two-byte sequence must reach.
    // Surrogates and code points past 0x10FFFF are rejected as well.
    static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    ok = ok && cp >= least[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    if (ok) {
      out.push_back({cp, false});
      i += len;
    } else {
      // Only the one bad byte is consumed, so decoding resumes at the next byte.
      out.push_back({b, true});
      ++i;
    }
  }
  return out;
}

void encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool isCased(const Unit& u) { return !u.raw && platform::isCased(u.cp); }

// Apostrophes, word-inner dots and colons and combining marks do not end a
// word for the sigma rule.
bool isCaseIgnorable(const Unit& u) {
  if (u.raw) return false;
  char32_t c = u.cp;
  return c == U'\'' || c == U'.' || c == U':' || c == U'^' || c == U'`' || c == 0xB7 || c == 0x2019 ||
         (c >= 0x300 && c <= 0x36F);
}

constexpr char32_t capitalSigma = 0x3A3;

// Sigma ends a word when a cased letter comes before it and none comes after, skipping
// case-ignorable units on both sides. For example, the last Σ of "ΟΔΟΣ" becomes ς, while a lone
// "Σ" becomes σ.
bool endsWord(const std::vector<Unit>& units, std::size_t at) {
  std::size_t j = at;
  while (j > 0 && isCaseIgnorable(units[j - 1])) --j;
  if (j == 0 || !isCased(units[j - 1])) return false;
  std::size_t k = at + 1;
  while (k < units.size() && isCaseIgnorable(units[k])) ++k;
  return k == units.size() || !isCased(units[k]);
}

}  // namespace

std::string lowerCase(std::string_view utf8) {
  std::vector<Unit> units = decode(utf8);
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const Unit& u = units[i];
    if (u.raw) {
      out += static_cast<char>(u.cp);
    } else if (u.cp == 0x130) {
      encode(U'i', out);
      encode(0x307, out);
    } else if (u.cp == capitalSigma) {
      encode(endsWord(units, i) ? 0x3C2 : 0x3C3, out);
    } else {
      encode(platform::lowerCaseOf(u.cp), out);
    }
  }
  return out;
}

}  // namespace rules
