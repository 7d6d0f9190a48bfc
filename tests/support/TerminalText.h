// The terminal's text in lines. Each Terminal line ends in a carriage
// return, which a text control may store as a line feed (and Windows' edit
// control as both).
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// Split at every carriage return and line feed; an empty line stands for
// the second of a CR LF pair.
inline std::vector<std::string> terminalTextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace testing_support
