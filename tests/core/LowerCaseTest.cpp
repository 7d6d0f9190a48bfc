#include <gtest/gtest.h>

#include "rulesLowerCase.h"

TEST(LowerCase, EveryCasedLetter) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Notes.TXT", "notes.txt"},
      {"ÄÖÜ ÀÉÎ Ñ", "äöü àéî ñ"},
      {"ПРИВЕТ", "привет"},
      {"İ", "i\u0307"},          // i and a combining dot above
      {"ΟΔΟΣ", "οδος"},          // sigma at the end of a word
      {"ΟΔΟΣ.TXT", "οδοσ.txt"},  // a dot does not end the word
      {"ΟΔΟΣ ΣΑΣ", "οδος σας"},
      {"Σ", "σ"},
      {"ẞ", "ß"},
      {"ǅ", "ǆ"},
      {"\377AB\303", "\377ab\303"},  // bytes that are no UTF-8 stay
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(rules::lowerCase(c.in), c.out) << c.in;
}
