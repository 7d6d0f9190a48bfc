#include "platform/Diagnostic.h"

#include <unistd.h>

#include <mutex>

namespace platform {
namespace {

// Whatever starts the program may give it no standard output at all; writing
// then must neither fail nor block the program, so short or failed writes
// are dropped.
void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

std::mutex sinkMutex;
OutputSink& sink() {
  static OutputSink s = [](std::string_view text) { writeAll(STDOUT_FILENO, text); };
  return s;
}

}  // namespace

OutputSink setOutputSink(OutputSink next) {
  std::lock_guard lock(sinkMutex);
  std::swap(sink(), next);
  return next;
}

void writeOutput(std::string_view text) {
  std::lock_guard lock(sinkMutex);
  sink()(text);
}

void reportError(std::string_view where, std::string_view what) {
  std::string line = std::string(where) + ": " + std::string(what) + "\n";
  writeAll(STDERR_FILENO, line);
}

}  // namespace platform
