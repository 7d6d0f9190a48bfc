// An update that does no harm: its work acts only on the volume it was
// listed for, nothing is deleted before the update knows that its files
// exist and fit, and every failure shows in the terminal and in the line
// that sums the update up.
#include <gmock/gmock.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "CapturedErrors.h"
#include "ListBuilderFixture.h"
#include "PrivateMounts.h"

namespace fs = std::filesystem;
using testing::AllOf;
using testing::Contains;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

using Tree = std::map<std::string, std::string>;

// Every file below a folder, with its bytes.
Tree snapshot(const fs::path& root) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      tree[fs::relative(entry.path(), root).generic_string()] = testing_support::readFile(entry.path());
  return tree;
}

const Tree oldBoard = {{"code.py", "print('old')"},
                       {"boot_out.txt", "CircuitPython 8"},
                       {"lib/a.mpy", "old a"},
                       {"user_name.txt", "anna"}};
const Tree newFiles = {{"code.py", "print('new')"}, {"lib/a.mpy", "new a"}, {"lib/b.mpy", "new b"}};

class UpdateSafetyTest : public gui_support::BuilderTest {
 protected:
  void write(const fs::path& folder, const Tree& files) const {
    for (const auto& [name, bytes] : files) tmp.write(folder / name, bytes);
  }
  // Ticks until the step counter shows the step (0: the end); bounded.
  void runTo(int step) {
    for (int i = 0; i < 1000 && window->updating != step; ++i) tick();
    ASSERT_EQ(window->updating, step);
  }
  bool workQueued() const {
    return !window->deletelist.empty() || !window->dirlist.empty() || !window->copylist.empty();
  }
};

TEST_F(UpdateSafetyTest, AVolumeSwappedInUnderTheLetterIsNeverTouched) {
  struct Case {
    int listedAt;  // the step whose lists are being worked off
    const char* label;
    bool sameFolder;  // swapped in on the board's own device: only the file-system id differs
    const char* undone;
    const char* summary;
  };
  const Case cases[] = {
      {20, "USBSTICK", false, " not deleted: ", "Update FAILED: 1 deleted, 0 copied, 0 failed, 2 dropped."},
      {20, "CIRCUITPY", false, " not deleted: ", "Update FAILED: 1 deleted, 0 copied, 0 failed, 2 dropped."},
      {20, "CIRCUITPY", true, " not deleted: ", "Update FAILED: 1 deleted, 0 copied, 0 failed, 2 dropped."},
      {30, "USBSTICK", false, " not copied: ", "Update FAILED: 3 deleted, 1 copied, 0 failed, 2 dropped."},
      {30, "CIRCUITPY", false, " not copied: ", "Update FAILED: 3 deleted, 1 copied, 0 failed, 2 dropped."},
      {30, "CIRCUITPY", true, " not copied: ", "Update FAILED: 3 deleted, 1 copied, 0 failed, 2 dropped."},
  };
  write("C/upd/files", newFiles);
  const Tree stick = {{"code.py", "the stick's code"}, {"boot_out.txt", "the stick's"}, {"lib/a.mpy", "stick a"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.listedAt) + " " + c.label + (c.sameFolder ? " same device" : ""));
    const fs::path other = c.sameFolder ? board : tmp.path() / ("stick" + std::to_string(c.listedAt) + c.label);
    if (!c.sameFolder) write(other, stick);
    fs::remove_all(board);
    write("board", oldBoard);
    gui_support::drives().set('e', board, "CIRCUITPY");
    window->terminal->Clear();
    window->updating = 1;

    runTo(c.listedAt);  // the step's lists are built
    tick();             // one file deleted, or the folder made
    if (c.listedAt == 30) tick();  // one file copied
    ASSERT_TRUE(workQueued());
    if (c.sameFolder) {
      fs::remove_all(board);
      write(board, stick);
    }
    gui_support::drives().set('e', other, c.label, c.sameFolder ? "5678-EF01" : "");
    tick();

    EXPECT_FALSE(workQueued());
    const std::string stopped = terminalLines().back();
    EXPECT_THAT(stopped, AllOf(StartsWith("e:\\"), HasSubstr(c.undone),
                               EndsWith(std::string(": e: leads to another volume now (") + c.label +
                                        "); 1 queued item dropped.")));
    runTo(0);
    EXPECT_EQ(snapshot(other), stick);
    // The copies of an update that lost its volume are never listed.
    if (c.listedAt == 20) {
      EXPECT_THAT(terminalLines(), Not(Contains("onbuttonCopy")));
    }
    EXPECT_THAT(terminalLines(), Contains("Start!"));
    EXPECT_EQ(terminalLines().back(), c.summary);
  }
}

TEST_F(UpdateSafetyTest, WithNothingToCopyTheBoardIsLeftAsItWasAndRestarted) {
  write("board", oldBoard);
  const Tree before = snapshot(board);
  for (bool onlyFolders : {false, true}) {
    SCOPED_TRACE(onlyFolders ? "files holds only folders" : "no folder files");
    if (onlyFolders) fs::create_directories(cDrive / "upd/files/lib/empty");
    window->terminal->Clear();
    window->updating = 1;

    runTo(0);

    EXPECT_EQ(snapshot(board), before);
    auto lines = terminalLines();
    EXPECT_THAT(lines, Contains("Nothing deleted or copied: no file to copy in C:\\upd\\files."));
    for (auto line : {"Stop!", "delete:", "Start!"}) EXPECT_THAT(lines, Contains(line));
    EXPECT_THAT(lines, Not(Contains("onbuttonCopy")));
    EXPECT_EQ(lines.back(), "Update refused: nothing deleted or copied.");
  }
}

// A real volume too small for the new files: a tmpfs mounted in a private
// mount namespace of this thread (the window cannot move to a forked child),
// which stays in it until the process ends.
TEST_F(UpdateSafetyTest, FilesThatDoNotFitLeaveTheBoardByteForByte) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a volume needs root";
  if (unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "no private mount namespace: " << std::strerror(errno);
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "mounts cannot be made private: " << std::strerror(errno);
  struct Case {
    const char* name;
    Tree files;
    bool fits;
  };
  const Tree board256k = {{"code.py", std::string(20000, 'c')},
                          {"lib/a.mpy", std::string(60000, 'a')},
                          {"font.bdf", std::string(100000, 'f')}};
  const Case cases[] = {
      {"too big", {{"code.py", std::string(30000, 'C')}, {"lib/a.mpy", std::string(100000, 'A')},
                   {"lib/b.mpy", std::string(80000, 'B')}}, false},
      {"fits once the old files are gone", {{"code.py", std::string(30000, 'C')},
                                            {"lib/a.mpy", std::string(90000, 'A')}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path small = tmp.path() / (std::string("small ") + c.name);
    fs::create_directory(small);
    if (const std::string why = testing_support::mountTmpfs(small, "256k"); !why.empty()) GTEST_SKIP() << why;
    struct Unmount {
      fs::path at;
      ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};
    write(small, board256k);
    fs::remove_all(cDrive / "upd/files");
    write("C/upd/files", c.files);
    gui_support::drives().set('e', small, "CIRCUITPY");
    const Tree before = snapshot(small);
    window->terminal->Clear();
    window->updating = 1;

    runTo(0);

    auto lines = terminalLines();
    if (c.fits) {
      Tree after = before;
      after.erase("lib/a.mpy");
      after.erase("code.py");
      for (const auto& [name, bytes] : c.files) after[name] = bytes;
      EXPECT_EQ(snapshot(small), after);
      EXPECT_EQ(lines.back(), "Update done: 2 deleted, 2 copied, 0 failed.");
      continue;
    }
    EXPECT_EQ(snapshot(small), before);
    EXPECT_THAT(lines, Contains(AllOf(StartsWith("Nothing deleted or copied: the new files need "),
                                      HasSubstr(" bytes on e:, only "), EndsWith(" are free."))));
    EXPECT_EQ(lines.back(), "Update refused: nothing deleted or copied.");

    // The Copy button alone refuses as well, rather than half a version.
    window->terminal->Clear();
    window->onbuttonCopy();
    EXPECT_THAT(terminalLines().back(), StartsWith("Nothing copied: the new files need "));
    EXPECT_FALSE(workQueued());
    EXPECT_EQ(snapshot(small), before);
  }
}

TEST_F(UpdateSafetyTest, EveryFailureShowsAndTheSummaryDoesNotLookGood) {
  for (bool hostile : {false, true}) {
    SCOPED_TRACE(hostile ? "items that fail" : "a good update");
    fs::remove_all(board);
    fs::remove_all(cDrive / "upd/files");
    write("board", {{"old.py", "o"}, {"boot_out.txt", "b"}});
    write("C/upd/files", {{"code.py", "new"}, {"lib/a.mpy", "a"}, {"gone.txt", "g"}});
    // A file where the new version needs a folder; the rules keep it.
    if (hostile) tmp.write("board/lib", "not a folder");
    window->terminal->Clear();
    window->updating = 1;

    runTo(20);
    if (hostile) fs::remove(board / "old.py");  // gone after it was listed
    runTo(30);
    if (hostile) fs::remove(cDrive / "upd/files/gone.txt");  // likewise
    testing_support::CapturedErrors errors;
    runTo(0);

    auto lines = terminalLines();
    if (!hostile) {
      EXPECT_THAT(lines, Not(Contains(HasSubstr(" not "))));
      EXPECT_EQ(lines.back(), "Update done: 2 deleted, 3 copied, 0 failed.");
      continue;
    }
    for (auto undone : {"e:\\old.py not deleted: ", "e:\\lib not created: ", "e:\\lib\\a.mpy not copied: ",
                        "e:\\gone.txt not copied: "})
      EXPECT_THAT(lines, Contains(StartsWith(undone)));
    EXPECT_THAT(lines, Contains("e:\\old.py not deleted: remove e:\\old.py: No such file or directory"));
    EXPECT_EQ(testing_support::readFile(board / "code.py"), "new");
    // Still reported on the error output as well.
    EXPECT_THAT(errors.text(), AllOf(HasSubstr("create e:\\lib"), HasSubstr("gone.txt")));
    EXPECT_EQ(lines.back(), "Update FAILED: 1 deleted, 1 copied, 4 failed.");
  }
}

}  // namespace
