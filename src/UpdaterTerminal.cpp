// The terminal's bound. A board that prints without pause fills it at some
// megabytes a second; unbounded, wxGTK's text view grew by hundreds of
// megabytes in 20 s and then laid out every line for long after the flood.
// So the oldest text goes, in blocks of a quarter of the bound: a trim is
// rare, and each costs one removal at the start of the text (under 1 ms for
// a quarter of 1 MiB). The bound itself is set by the layout that GTK does
// in idle time after the flood, about 150 us a line on a busy machine: with
// 1 MiB kept it ran for seconds, with 256 KiB for a fraction of one. On the
// GUI thread, as every writer of the terminal.
#include <algorithm>

#include "Updater.h"

namespace {

// The line's first position, or -1 when there is no such line. wxGTK answers
// -1 for the start of an empty last line, the one after a final line end.
long lineStart(const wxTextCtrl& text, long line, long lines) {
  if (line >= lines) return -1;
  const long start = text.XYToPosition(0, line);
  return start >= 0 || line != lines - 1 ? start : text.GetLastPosition();
}

}  // namespace

void Updater::keepTerminalBounded() {
  const long length = terminal->GetLastPosition();
  const long lines = terminal->GetNumberOfLines();
  if (length <= terminalMaxChars && lines <= terminalMaxLines) return;
  const long keepChars = terminalMaxChars / 4 * 3;
  const long keepLines = terminalMaxLines / 4 * 3;
  // Cut at a line's start where one is near enough; text without line ends
  // is cut where it must be.
  long cut = 0;
  if (length > keepChars) {
    cut = length - keepChars;
    long column = 0, line = 0;
    if (terminal->PositionToXY(cut, &column, &line) && column > 0) {
      const long next = lineStart(*terminal, line + 1, lines);
      if (next >= 0) cut = next;
    }
  }
  if (lines > keepLines) cut = std::max(cut, lineStart(*terminal, lines - keepLines, lines));
  if (cut > 0) terminal->Remove(0, cut);
}
