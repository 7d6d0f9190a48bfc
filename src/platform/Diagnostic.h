// Diagnostic lines on standard output: the items joined by one blank, the
// whole line handed to the sink in one piece, so that the GUI thread and the
// tone thread never mix within a line.
#pragma once

#include <concepts>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Receives raw text for standard output. The default sink writes it with a
// single write(2); tests install a sink that captures.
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

// A failure report on the error output, in one piece.
void reportError(std::string_view where, std::string_view what);

}  // namespace platform
