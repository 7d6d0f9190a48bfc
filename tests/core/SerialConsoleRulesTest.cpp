// How console bytes become pieces of text.
#include <gtest/gtest.h>

#include "rulesConsole.h"

namespace {

using Pieces = std::vector<std::pair<std::string, bool>>;

// Flattens each piece to its bytes and whether a line feed ended it, so one read compares with one
// table row.
Pieces pieces(std::string_view read) {
  Pieces out;
  for (const auto& p : rules::consolePieces(read)) out.emplace_back(std::string(p.bytes), p.endedByLineFeed);
  return out;
}

// Carriage returns stay in the piece, runs of line feeds produce no empty pieces, and a NUL byte
// is kept as data.
TEST(ConsolePieces, SplitAtLineFeedsWhichAreDropped) {
  struct Case {
    std::string read;
    Pieces expected;
  };
  const Case cases[] = {
      {"abc\r\nde", {{"abc\r", true}, {"de", false}}},
      {"f\r\n", {{"f\r", true}}},
      {"\n\n\n", {}},
      {"", {}},
      {"no line end", {{"no line end", false}}},
      {"\nx\n\ny", {{"x", true}, {"y", false}}},
      {std::string("a\0b\n", 4), {{std::string("a\0b", 3), true}}},
  };
  for (const auto& c : cases) EXPECT_EQ(pieces(c.read), c.expected) << c.read;
}

// Each byte becomes one code point, so bytes 0x80 and above take two UTF-8 bytes and the rest keep
// one.
TEST(ConsolePieces, BytesReadAsLatin1AreWrittenAsUtf8) {
  EXPECT_EQ(rules::latin1ToUtf8("\xC3\xA4"), "\xC3\x83\xC2\xA4");  // U+00C3 U+00A4
  EXPECT_EQ(rules::latin1ToUtf8(std::string("a\0\x7F\x80\xFF", 5)), std::string("a\0\x7F\xC2\x80\xC3\xBF", 7));
}

}  // namespace
