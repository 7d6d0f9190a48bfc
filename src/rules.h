// The update's fixed rules, as pure functions: no window, no I/O.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rules {

enum class Verdict { keep, remove };
// Whether an update deletes a file on the device, from its full path: the
// first of ten substring rules that matches the lower-cased path decides.
Verdict deletionVerdict(std::string_view path);

// The common folder of drive-letter paths, compared by whole components
// without regard to case (every letter, as rules::lowerCase folds it) and
// written as in the first path: the first path's
// drive part, one backslash and the shared leading components. Backslashes
// and slashes both separate; empty and "." components are not compared.
// Throws std::invalid_argument for an empty list or differing drives.
std::string commonPath(const std::vector<std::string>& paths);

// The folder part of a destination path: e:\lib\sub for e:\lib\sub\a.txt,
// e: for e:\a.txt, empty for a bare e:.
std::string folderText(std::string_view destination);

// A folder path and a name joined with one backslash, none added when the
// folder ends in one (e:\ and a.py give e:\a.py).
std::string joinPath(std::string_view folder, std::string_view name);

// The last `count` characters of UTF-8 text, all of it when it is shorter;
// a character is never cut in two.
std::string lastCharacters(std::string_view utf8, std::size_t count);

// The tone ramp's step for a number of files: 520 / count, toward zero
// (0 for no file, which the builders never ask).
int toneStep(std::size_t count);

}  // namespace rules
