#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "TestFacilities.h"
#include "WineDrives.h"
#include "platform/FileView.h"
#include "platform/KeepFolder.h"

namespace {

using testing::HasSubstr;
using testing_support::everythingBelow;
using testing_support::readFile;
using testing_support::TempDir;
using wine_support::text;
namespace fs = std::filesystem;

FILETIME lastWrite(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  EXPECT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) << path;
  return data.ftLastWriteTime;
}

void setLastWrite(const fs::path& path, FILETIME time) {
  HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &time));
  CloseHandle(h);
}

bool readOnly(const fs::path& path) { return GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY; }

// The board is a folder on E:, the Wine drive labelled CIRCUITPY; the
// computer's temporary folder is on C:.
class WindowsKeepFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_WINE_VOLUMES();
    board = std::make_unique<TempDir>(fs::path(L"E:\\"));
  }
  std::string path(const std::string& relative) const { return text(board->path()) + "\\" + relative; }
  fs::path native(const std::string& relative) const { return board->path() / relative; }
  std::unique_ptr<TempDir> board;
};

TEST_F(WindowsKeepFolderTest, PutsBackWhatWasKeptAReadOnlyFileIncluded) {
  board->write("lib/a.py", "alpha");
  board->write("top.txt", "top");
  const FILETIME old{0x2E7F0000, 0x01C9A5B6};  // early 2009
  setLastWrite(native("lib/a.py"), old);
  ASSERT_TRUE(SetFileAttributesW(native("top.txt").c_str(), FILE_ATTRIBUTE_READONLY));

  auto kept = platform::makeKeepFolder();
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  EXPECT_EQ(fs::path(kept->shown()).parent_path(), fs::path(temp).parent_path());
  EXPECT_THAT(text(fs::path(kept->shown()).filename()), testing::StartsWith("orvik-kept-"));
  kept->keep(path("lib\\a.py"));
  kept->keep(path("top.txt"));
  // Below the folder as below the drive's root.
  const fs::path mirror = fs::path(kept->shown()) / board->path().relative_path();
  EXPECT_EQ(readFile(mirror / "lib" / "a.py"), "alpha");

  // The update deletes and replaces; the board's read-only file is replaced
  // by a read-only one.
  fs::remove_all(native("lib"));
  SetFileAttributesW(native("top.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
  board->write("top.txt", "new");
  SetFileAttributesW(native("top.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  kept->putBack(path("lib\\a.py"));
  kept->putBack(path("top.txt"));

  EXPECT_EQ(readFile(native("lib/a.py")), "alpha");
  FILETIME back = lastWrite(native("lib/a.py"));
  EXPECT_EQ(CompareFileTime(&old, &back), 0);
  EXPECT_EQ(readFile(native("top.txt")), "top");
  EXPECT_TRUE(readOnly(native("top.txt")));
  EXPECT_FALSE(readOnly(native("lib/a.py")));
  EXPECT_EQ(everythingBelow(board->path()), (std::vector<std::string>{"lib", "lib\\a.py", "top.txt"}))
      << "no temporary copy stays behind";

  kept->remove();
  EXPECT_FALSE(fs::exists(kept->shown()));
  SetFileAttributesW(native("top.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(WindowsKeepFolderTest, RefusesWhatItCannotKeepOrPutBack) {
  board->write("folder/a.txt", "a");
  TempDir onTheComputersDrive;
  onTheComputersDrive.write("c.txt", "c");
  auto kept = platform::makeKeepFolder();
  for (const std::string& refused : {path("missing.txt"), path("folder"), path("folder\\..\\x"), std::string("e:\\"),
                                     text(onTheComputersDrive.path() / "c.txt")})
    EXPECT_THROW(kept->keep(refused), platform::FileError) << refused;
  EXPECT_TRUE(everythingBelow(kept->shown()).empty());
  try {
    kept->putBack(path("never.txt"));
    ADD_FAILURE() << "put back what was never kept";
  } catch (const platform::FileError& e) {
    EXPECT_THAT(e.what(), HasSubstr("nothing of it is kept"));
  }
  EXPECT_FALSE(fs::exists(native("never.txt")));
  kept->remove();
}

TEST_F(WindowsKeepFolderTest, ReadableSizeAndRemoveFolder) {
  board->write("a.txt", "12345");
  board->write("full/b.txt", "b");
  fs::create_directories(native("empty"));
  EXPECT_EQ(platform::readableSize(path("a.txt")), 5u);
  for (auto unreadable : {"missing.txt", "full"})
    EXPECT_THROW(platform::readableSize(path(unreadable)), platform::FileError) << unreadable;

  platform::removeFolder(path("empty"));
  EXPECT_FALSE(fs::exists(native("empty")));
  for (auto kept : {"full", "a.txt", "missing"})
    EXPECT_THROW(platform::removeFolder(path(kept)), platform::FileError) << kept;
  EXPECT_EQ(readFile(native("full/b.txt")), "b");
}

}  // namespace
