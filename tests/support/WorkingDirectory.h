// Changes the process's working directory while it lives.
#pragma once

#include <filesystem>

namespace testing_support {

// Restores the saved folder on destruction; if entering the new folder fails, the constructor
// throws before anything changes, and no destructor runs.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& folder) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~WorkingDirectory() {
    // A destructor must not throw, so a saved folder that cannot be re-entered is left as it is.
    std::error_code ignored;
    std::filesystem::current_path(saved_, ignored);
  }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path saved_;
};

}  // namespace testing_support
