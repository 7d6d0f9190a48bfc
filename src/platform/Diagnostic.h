// Diagnostic lines on standard output: the items joined by one blank, the
// whole line handed to the sink in one piece, so that the GUI thread and the
// tone thread never mix within a line.
#pragma once

#include <chrono>
#include <concepts>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Receives raw text for standard output. The default sink queues it for the
// output writer thread, which writes it whole and in order, and drops what
// does not fit while the reader takes nothing; tests install a sink that
// captures, called at once.
using OutputSink = std::function<void(std::string_view)>;

// Installs a sink and returns the one it replaces.
OutputSink setOutputSink(OutputSink sink);

// Raw text to standard output, in one piece, with nothing added.
void writeOutput(std::string_view text);

// How an item with no value is shown.
inline constexpr std::string_view noValueItem = "None";

inline std::string diagnosticItem(std::string_view s) { return std::string(s); }
inline std::string diagnosticItem(const std::string& s) { return s; }
inline std::string diagnosticItem(const char* s) { return s; }
inline std::string diagnosticItem(char c) { return std::string(1, c); }
template <std::integral N>
  requires(!std::same_as<N, char> && !std::same_as<N, bool>)
std::string diagnosticItem(N n) {
  return std::to_string(n);
}
template <typename T>
std::string diagnosticItem(const std::optional<T>& v) {
  return v ? diagnosticItem(*v) : std::string(noValueItem);
}

// One Diagnostic line: diag("port /dev/ttyACM0", hwid) writes
// "port /dev/ttyACM0 <hwid>\n".
template <typename... Items>
void diag(const Items&... items) {
  std::string line;
  bool first = true;
  ((line += (first ? "" : " "), line += diagnosticItem(items), first = false), ...);
  line += '\n';
  writeOutput(line);
}

// A failure report on the error output, in one piece, through a writer of its
// own as standard output has.
void reportError(std::string_view where, std::string_view what);

// Waits until what was written to standard output and the error output has
// reached them, at most `limit`, so that a reader that takes nothing cannot
// hold the caller longer; true when all of it got there. For the end of the
// program, which does not wait for the writer threads.
bool flushOutput(std::chrono::milliseconds limit);

}  // namespace platform
