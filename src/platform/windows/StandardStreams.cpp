#include "platform/StandardStreams.h"

#include <io.h>

#include <climits>

namespace platform {

bool writeWhole(StandardStream stream, std::string_view text) {
  // The C runtime's descriptors, as the program always wrote them: a program
  // started without a console has none, and the write fails at once.
  const int fd = stream == StandardStream::output ? 1 : 2;
  while (!text.empty()) {
    const unsigned part = text.size() > INT_MAX / 2 ? INT_MAX / 2 : static_cast<unsigned>(text.size());
    int n = ::_write(fd, text.data(), part);
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// No signal ends a Windows process whose pipe reader went away: the write
// fails.
void prepareStreamWriterThread() {}

}  // namespace platform
