// The names of a process's threads as the system shows them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "TestFacilities.h"

namespace testing_support {

// process: a process id, or "self".
inline std::vector<std::string> threadNames(const std::string& process = "self") {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + process + "/task", ec)) {
    std::string comm = readFile(task.path() / "comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (!comm.empty()) names.push_back(comm);
  }
  return names;
}

}  // namespace testing_support
