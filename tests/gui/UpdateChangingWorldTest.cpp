// An update whose world changes under it: names that differ only in case,
// `files` changed or reached through a link, a temporary folder that leads
// into `files` or onto the board, kept copies taken by a cleaner. It
// completes, or the board ends as it was and the last lines say so.
#include <gmock/gmock.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "PrivateMounts.h"
#include "UpdateSafetyFixture.h"
#include "platform/KeepFolder.h"

using testing::AllOf;
using testing::Contains;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

using namespace update_safety;

class UpdateChangingWorldTest : public UpdateSafetyTest {
 protected:
  // Ticks through the copies until one is left, then takes its source away,
  // so that the last copy fails after all the others reached the board.
  void failTheLastCopy() {
    runTo(30);
    for (int i = 0; i < 1000 && !(window->dirlist.empty() && window->copylist.size() == 1); ++i) tick();
    ASSERT_EQ(window->copylist.size(), 1u);
    const std::string source = window->copylist.back().first;
    const std::string files = "C:\\upd\\files\\";
    ASSERT_TRUE(source.starts_with(files)) << source;
    std::string relative = source.substr(files.size());
    std::replace(relative.begin(), relative.end(), '\\', '/');
    ASSERT_TRUE(fs::remove(cDrive / "upd/files" / relative)) << source;
  }
};

// A board whose file system tells names apart by case holds names that FAT
// would take for one: each is its own file, kept and put back as it was.
TEST_F(UpdateChangingWorldTest, CaseTwinsOnACaseSensitiveBoardComeBackExactly) {
  write("board", {{"lib/Font.mpy", "upper font"},
                  {"lib/font.mpy", "lower font"},
                  {"CODE.PY", "old upper code"},
                  {"Data.bin", "upper data"},
                  {"data.bin", "lower data"}});
  write("C/upd/files",
        {{"code.py", "new code"}, {"lib/font.mpy", "new font"}, {"data.bin", "new data"}, {"z.txt", "z"}});
  const Tree before = snapshot(board);
  startUpdate();
  failTheLastCopy();
  runTo(0);

  EXPECT_EQ(snapshot(board), before);
  EXPECT_THAT(terminalLines(), Contains("The board's old files were put back."));
  EXPECT_THAT(terminalLines().back(), StartsWith("Update FAILED: "));
  EXPECT_TRUE(keptFolders().empty());
}

// What step 30 finds in `files` must be what was checked before the first
// deletion; anything else is copied not at all.
TEST_F(UpdateChangingWorldTest, FilesChangedDuringTheDeletionsAreNotCopied) {
  struct Case {
    const char* name;
    std::function<void()> change;
    const char* difference;
  };
  const Case cases[] = {
      {"a twin in case added", [&] { tmp.write("C/upd/files/lib/B.mpy", "B"); },
       "C:\\upd\\files\\lib\\B.mpy was added."},
      {"a file gone", [&] { fs::remove(cDrive / "upd/files/lib/b.mpy"); }, "C:\\upd\\files\\lib\\b.mpy is gone."},
      {"a file grown", [&] { tmp.write("C/upd/files/code.py", "print('newer')"); },
       "C:\\upd\\files\\code.py has 14 bytes now, 12 when checked."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(board);
    fs::remove_all(cDrive / "upd/files");
    write("board", oldBoard);
    write("C/upd/files", newFiles);
    const Tree before = snapshot(board);
    startUpdate();
    runTo(20);
    tick();  // one file deleted
    c.change();
    runTo(0);

    EXPECT_EQ(snapshot(board), before);
    const auto lines = terminalLines();
    EXPECT_THAT(lines,
                Contains(std::string("Nothing copied: the files to copy changed since the check: ") + c.difference));
    EXPECT_THAT(lines, Contains("The board's old files were put back."));
    EXPECT_THAT(lines.back(), StartsWith("Update FAILED: "));
  }
}

TEST_F(UpdateChangingWorldTest, KeptFilesInsideFilesAreRefused) {
  write("board", oldBoard);
  write("C/upd/files", newFiles);
  const fs::path inside = cDrive / "upd/files/tmp";
  fs::create_directories(inside);
  testing_support::TemporaryFolderOverride tmpdir(inside);
  const Tree before = snapshot(board);
  startUpdate();
  runTo(0);

  EXPECT_EQ(snapshot(board), before);
  EXPECT_THAT(terminalLines(),
              Contains(AllOf(StartsWith("Nothing deleted or copied: the folder for the board's kept files ("),
                             EndsWith(") lies inside the files to copy (C:\\upd\\files)."))));
  EXPECT_EQ(terminalLines().back(), "Update refused: nothing deleted or copied.");
  EXPECT_TRUE(fs::is_empty(inside));
}

// The temporary folder a bind mount of a folder on the board: another path,
// the board's own file system.
TEST_F(UpdateChangingWorldTest, KeptFilesReachingTheBoardThroughABindMountAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a volume needs root";
  if (unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "no private mount namespace: " << std::strerror(errno);
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "mounts cannot be made private: " << std::strerror(errno);
  if (const std::string why = testing_support::mountTmpfs(board, "4m"); !why.empty()) GTEST_SKIP() << why;
  write("board", oldBoard);
  fs::create_directories(board / "sub");
  const fs::path bound = tmp.path() / "bound";
  fs::create_directories(bound);
  ASSERT_EQ(mount((board / "sub").c_str(), bound.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
  write("C/upd/files", newFiles);
  testing_support::TemporaryFolderOverride tmpdir(bound);
  const Tree before = snapshot(board);
  startUpdate();
  runTo(0);

  EXPECT_EQ(snapshot(board), before);
  EXPECT_TRUE(fs::is_empty(board / "sub"));
  EXPECT_THAT(terminalLines(), Contains(AllOf(StartsWith("Nothing deleted or copied: the folder for the board's "
                                                         "kept files ("),
                                              EndsWith(") lies on the board itself."))));
  EXPECT_EQ(terminalLines().back(), "Update refused: nothing deleted or copied.");
  umount2(bound.c_str(), MNT_DETACH);
  umount2(board.c_str(), MNT_DETACH);
}

// `files` a link by absolute path to a build output elsewhere: the update
// reads it there and names it as the user does.
TEST_F(UpdateChangingWorldTest, FilesMayBeALinkToAFolderElsewhere) {
  write("board", oldBoard);
  write("C/build/out", newFiles);
  fs::create_directory_symlink(cDrive / "build/out", cDrive / "upd/files");
  startUpdate();
  runTo(0);

  Tree after = {{"user_name.txt", "anna"}};
  after.insert(newFiles.begin(), newFiles.end());
  EXPECT_EQ(snapshot(board), after);
  const auto lines = terminalLines();
  EXPECT_THAT(lines, Contains("   file:C:\\upd\\files\\code.py"));
  EXPECT_THAT(lines, Contains(AllOf(StartsWith("0 "), HasSubstr(" C:\\upd\\files\\"))));
  EXPECT_EQ(lines.back(), "Update done: 3 deleted, 3 copied, 0 failed.");
}

// A cleaner of the temporary folder takes the kept copies, then a copy
// fails: the last lines say what could not go back and that its copies
// are gone, not where they would be.
TEST_F(UpdateChangingWorldTest, KeptCopiesTakenByACleanerAreSaidToBeGone) {
  write("board", oldBoard);
  write("C/upd/files", newFiles);
  startUpdate();
  runTo(20);
  ASSERT_EQ(keptFolders().size(), 1u);
  const fs::path kept = keptFolders()[0];
  fs::remove_all(kept);
  failTheLastCopy();
  runTo(0);

  const auto lines = terminalLines();
  EXPECT_THAT(lines, Not(Contains("The board's old files were put back.")));
  EXPECT_THAT(lines, Contains(AllOf(StartsWith("The board's old files were not all put back ("),
                                    EndsWith("; the folder that kept them, " + kept.string() + ", is gone."))));
  EXPECT_THAT(lines.back(), AllOf(StartsWith("Update FAILED: "), HasSubstr("the old files were not put back")));
}

// At start-up the window names every kept folder that an update left, and
// none that a running program holds.
TEST_F(UpdateChangingWorldTest, LeftKeptFoldersAreNamedAtStartUp) {
  tmp.write("Temp/orvik-kept-left01/code.py", "old");
  const auto held = platform::makeKeepFolder();
  window->terminal->Clear();
  window->nameLeftKeptFolders();

  EXPECT_EQ(terminalLines(), std::vector<std::string>{(temp / "orvik-kept-left01").string() +
                                                      " holds a board's files from an update that did not finish."});
  EXPECT_TRUE(fs::exists(temp / "orvik-kept-left01/code.py"));
}

}  // namespace
