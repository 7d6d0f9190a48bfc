// The names of a process's threads as the system shows them.
#pragma once

#include <filesystem>
#include <optional>
#include <sstream>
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

// What the system says of one of this process's threads: whether it runs
// ('R') or sleeps ('S'), and how often it has been switched out so far.
// Every wake-up of a sleeping thread ends in one more switch once it sleeps
// again.
struct ThreadActivity {
  char state = '?';
  long switches = 0;
};

// The first thread of this process with that name; no value when none has it.
inline std::optional<ThreadActivity> threadActivity(const std::string& name) {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::string comm = readFile(task.path() / "comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm != name) continue;
    ThreadActivity activity;
    std::istringstream status(readFile(task.path() / "status"));
    for (std::string key; status >> key;) {
      if (key == "State:") {
        status >> activity.state;
      } else if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
        long n = 0;
        status >> n;
        activity.switches += n;
      }
    }
    return activity;
  }
  return std::nullopt;
}

}  // namespace testing_support
