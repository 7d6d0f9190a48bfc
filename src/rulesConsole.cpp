/*
 * Cuts one console read into pieces at line feeds, and widens bytes taken as Latin-1 into UTF-8.
 * Both work on the given bytes alone and keep no state.
 */
#include "rulesConsole.h"

namespace rules {

std::vector<ConsolePiece> consolePieces(std::string_view read) {
  std::vector<ConsolePiece> pieces;
  std::size_t start = 0;
  for (std::size_t lf = read.find('\n'); lf != std::string_view::npos; lf = read.find('\n', start)) {
    if (lf > start) pieces.push_back({read.substr(start, lf - start), true});
    start = lf + 1;
  }
  if (start < read.size()) pieces.push_back({read.substr(start), false});
  return pieces;
}

std::string latin1ToUtf8(std::string_view bytes) {
  std::string out;
  // Each byte becomes at most two bytes.
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      // 0xE4 gives 0xC0 | 3 = C3, then 0x80 | 0x24 = A4.
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

}  // namespace rules
