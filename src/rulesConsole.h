// How the device's console bytes become pieces of text: no window, no I/O.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rules {

// One piece of a read. A piece that a line feed ended goes at the end of the
// terminal; the rest after the last line feed goes at the insertion point.
struct ConsolePiece {
  std::string_view bytes;  // a view into the read, line feeds left out
  bool endedByLineFeed;
};

// Splits one read at its line feeds, which are dropped; empty pieces are
// left out, so a read of only line feeds gives nothing. Nothing is carried
// over from one read to the next.
std::vector<ConsolePiece> consolePieces(std::string_view read);

// The bytes read as ISO 8859-1 characters, written as UTF-8: each byte is
// the character of the same code, so C3 A4 becomes U+00C3 U+00A4.
std::string latin1ToUtf8(std::string_view bytes);

// How much the console drain takes from the port in one tick; the rest waits
// in the port for the next tick, so a device that never pauses cannot hold
// the window.
inline constexpr std::size_t consoleBytesPerTick = 64 * 1024;

}  // namespace rules
