// Points the computer's temporary folder ($TMPDIR) at a test's own folder
// while it lives, so that what the program keeps there stays with the test.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace testing_support {

class TemporaryFolderOverride {
 public:
  explicit TemporaryFolderOverride(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    if (const char* was = std::getenv("TMPDIR")) previous_ = was;
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  ~TemporaryFolderOverride() {
    if (previous_)
      ::setenv("TMPDIR", previous_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  TemporaryFolderOverride(const TemporaryFolderOverride&) = delete;
  TemporaryFolderOverride& operator=(const TemporaryFolderOverride&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace testing_support
