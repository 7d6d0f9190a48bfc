// The update safety tests' window: a board at E:, the working directory
// C:\upd, and the computer's temporary folder one of the test's own.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ListBuilderFixture.h"
#include "TemporaryFolderOverride.h"

namespace update_safety {

namespace fs = std::filesystem;

using Tree = std::map<std::string, std::string>;

inline Tree snapshot(const fs::path& root) { return testing_support::filesBelow(root); }

const Tree oldBoard = {{"code.py", "print('old')"},
                       {"boot_out.txt", "CircuitPython 8"},
                       {"lib/a.mpy", "old a"},
                       {"user_name.txt", "anna"}};
const Tree newFiles = {{"code.py", "print('new')"}, {"lib/a.mpy", "new a"}, {"lib/b.mpy", "new b"}};

class UpdateSafetyTest : public gui_support::BuilderTest {
 protected:
  // The computer's temporary folder, where an update keeps the board's old
  // files, is one of the test's own.
  void SetUp() override {
    BuilderTest::SetUp();
    temporaryFolder.emplace(temp);
  }
  void TearDown() override {
    temporaryFolder.reset();
    BuilderTest::TearDown();
  }
  void write(const fs::path& folder, const Tree& files) const {
    for (const auto& [name, bytes] : files) tmp.write(folder / name, bytes);
  }
  // The kept folders the updates left behind.
  std::vector<fs::path> keptFolders() const {
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(temp)) folders.push_back(entry.path());
    return folders;
  }
  void startUpdate() {
    window->terminal->Clear();
    window->updating = 1;
  }
  // Ticks until the step counter shows the step (0: the end); bounded.
  void runTo(int step) {
    for (int i = 0; i < 5000 && window->updating != step; ++i) tick();
    ASSERT_EQ(window->updating, step);
  }
  bool workQueued() const {
    return !window->deletelist.empty() || !window->dirlist.empty() || !window->copylist.empty();
  }
  fs::path temp = tmp.path() / "Temp";
  std::optional<testing_support::TemporaryFolderOverride> temporaryFolder;
};

}  // namespace update_safety
