/*
 * Holds the update's path and text rules as pure functions. Paths are split into a drive part and
 * components, ignoring empty and "." components. deletionVerdict folds only ASCII letters, while
 * commonPath folds with rules::lowerCase. The other functions cut or join backslash paths and
 * UTF-8 text.
 */
#include "rules.h"

#include <array>
#include <stdexcept>
#include <utility>

#include "rulesLowerCase.h"

namespace rules {

namespace {

// Only A to Z change; every other byte, including the bytes of UTF-8 sequences, is kept.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string asciiLower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = asciiLower(c);
  return lowered;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

struct SplitPath {
  std::string_view drive;                    // "C:" or empty
  std::vector<std::string_view> components;  // without empty and "." ones
};

// The first two characters are taken as the drive whenever the second is ':', without checking the
// first. For example, "C:\a\.\b" gives drive "C:" and components a and b.
SplitPath split(std::string_view path) {
  SplitPath result;
  if (path.size() >= 2 && path[1] == ':') {
    result.drive = path.substr(0, 2);
    path.remove_prefix(2);
  }
  while (!path.empty()) {
    std::size_t end = 0;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    std::string_view component = path.substr(0, end);
    if (!component.empty() && component != ".") result.components.push_back(component);
    // Skips the separator after a component, or stops at the end of the text.
    path.remove_prefix(end < path.size() ? end + 1 : end);
  }
  return result;
}

// In order; the first text found in the lower-cased path decides.
constexpr std::array<std::pair<std::string_view, Verdict>, 9> deletionRules{{
    {".py", Verdict::remove},
    {"\\lib\\", Verdict::remove},
    {"system volume information", Verdict::keep},
    {".fseventsd", Verdict::keep},
    {"user_name.txt", Verdict::keep},
    {"user_password.txt", Verdict::keep},
    {"globals.txt", Verdict::remove},
    {".dat", Verdict::remove},
    {".txt", Verdict::remove},
}};

}  // namespace

Verdict deletionVerdict(std::string_view path) {
  const std::string lowered = asciiLower(path);
  for (const auto& [text, verdict] : deletionRules)
    if (lowered.find(text) != std::string::npos) return verdict;
  // A path that matches no rule is kept.
  return Verdict::keep;
}

std::string commonPath(const std::vector<std::string>& paths) {
  if (paths.empty()) throw std::invalid_argument("no paths, so no common path");
  const SplitPath first = split(paths.front());
  const std::string firstDrive = lowerCase(first.drive);
  std::vector<std::string> firstLowered;
  for (auto component : first.components) firstLowered.push_back(lowerCase(component));
  // Starts at the whole first path and only shrinks; the first path, compared with itself, keeps
  // every component.
  std::size_t shared = firstLowered.size();
  for (const auto& path : paths) {
    const SplitPath other = split(path);
    if (lowerCase(other.drive) != firstDrive)
      throw std::invalid_argument("paths on different drives have no common path: " + paths.front() + ", " + path);
    std::size_t same = 0;
    while (same < shared && same < other.components.size() && lowerCase(other.components[same]) == firstLowered[same])
      ++same;
    // For example, "C:\a\b" and "c:/A/c" share one component, giving "C:\a".
    shared = same;
  }
  // The result keeps the first path's spelling. A path without a drive gives a leading backslash
  // alone.
  std::string result = std::string(first.drive) + '\\';
  for (std::size_t i = 0; i < shared; ++i) {
    if (i > 0) result += '\\';
    result += first.components[i];
  }
  return result;
}

std::string folderText(std::string_view destination) {
  std::string folder;
  for (std::size_t start = 0;;) {
    std::size_t end = destination.find('\\', start);
    if (end == std::string_view::npos) break;  // the last piece, the file name, is dropped
    folder += destination.substr(start, end - start);
    folder += '\\';
    start = end + 1;
  }
  // Drops the backslash after the last kept piece: "e:\a.txt" collects "e:\" and returns "e:".
  if (!folder.empty()) folder.pop_back();
  return folder;
}

std::string joinPath(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  if (!joined.ends_with('\\')) joined += '\\';
  joined += name;
  return joined;
}

std::string lastCharacters(std::string_view utf8, std::size_t count) {
  std::size_t start = utf8.size();
  for (std::size_t taken = 0; start > 0 && taken < count;) {
    --start;
    // A continuation byte belongs to the character that begins before it.
    if ((static_cast<unsigned char>(utf8[start]) & 0xC0) != 0x80) ++taken;
  }
  return std::string(utf8.substr(start));
}

// For example, 3 files give 520 / 3 = 173.
int toneStep(std::size_t count) { return count == 0 ? 0 : static_cast<int>(520 / count); }

}  // namespace rules
