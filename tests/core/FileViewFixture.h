// A drive table of temporary folders for the file view's tests: c: a
// system drive, e: a board labelled CIRCUITPY inside a folder that also
// holds files outside the board, which no operation on e: may touch.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "TestFacilities.h"
#include "platform/Facilities.h"

namespace file_view_support {

namespace fs = std::filesystem;

inline testing_support::FolderDriveTable& drives() {
  static testing_support::FolderDriveTable table;
  return table;
}

class VolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::install(drives());
    fs::create_directories(system);
    fs::create_directories(board);
    tmp.write("outer/x", "outside");
    tmp.write("outer/outside/victim", "outside");
    drives().set('c', system, "SYSTEM");
    drives().set('e', board, "CIRCUITPY");
  }
  void TearDown() override {
    drives().remove('c');
    drives().remove('e');
  }
  // Everything outside the board stays as it was.
  void expectOutsideUntouched() const {
    EXPECT_EQ(testing_support::readFile(tmp.path() / "outer/x"), "outside");
    EXPECT_EQ(testing_support::readFile(tmp.path() / "outer/outside/victim"), "outside");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tmp.path() / "outer")) names.push_back(entry.path().filename());
    EXPECT_EQ(names.size(), 3u) << "only x, outside and the board lie beside the board";
  }

  testing_support::TempDir tmp;
  fs::path system = tmp.path() / "c";
  fs::path board = tmp.path() / "outer" / "board";
};

}  // namespace file_view_support
