// The update's fixed rules, as pure functions: no window, no I/O.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rules {

enum class Verdict { keep, remove };
// Whether an update deletes a file on the device, from its full path.
Verdict deletionVerdict(std::string_view path);

// The common folder of drive-letter paths, compared by whole components
// without regard to case and written as in the first path. Throws
// std::invalid_argument for an empty list.
std::string commonPath(const std::vector<std::string>& paths);

// The folder part of a destination path: e:\lib\sub for e:\lib\sub\a.txt,
// e: for e:\a.txt, empty for a bare e:.
std::string folderText(std::string_view destination);

// The tone ramp's step for a number of files: 520 / count, toward zero.
int toneStep(std::size_t count);

}  // namespace rules
