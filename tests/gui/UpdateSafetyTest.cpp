// An update that does no harm: its work acts only on the volume it was
// listed for, nothing is deleted before the update knows that its files
// exist and fit, and every failure shows in the terminal and in the line
// that sums the update up.
#include <gmock/gmock.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "CapturedErrors.h"
#include "PrivateMounts.h"
#include "UpdateSafetyFixture.h"
#include "WorkingDirectory.h"

namespace fs = std::filesystem;
using testing::AllOf;
using testing::Contains;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

using namespace update_safety;

TEST_F(UpdateSafetyTest, AVolumeSwappedInUnderTheLetterIsNeverTouched) {
  struct Case {
    int listedAt;  // the step whose lists are being worked off
    const char* label;
    bool sameFolder;  // swapped in on the board's own device: only the file-system id differs
    const char* undone;
    const char* summary;
  };
  const char* notBack = "; the new files are not all on the board, the old files were not put back.";
  const Case cases[] = {
      {20, "USBSTICK", false, " not deleted: ", "Update FAILED: 1 deleted, 0 copied, 0 failed, 2 dropped"},
      {20, "CIRCUITPY", false, " not deleted: ", "Update FAILED: 1 deleted, 0 copied, 0 failed, 2 dropped"},
      {20, "CIRCUITPY", true, " not deleted: ", "Update FAILED: 1 deleted, 0 copied, 0 failed, 2 dropped"},
      {30, "USBSTICK", false, " not copied: ", "Update FAILED: 3 deleted, 1 copied, 0 failed, 2 dropped"},
      {30, "CIRCUITPY", false, " not copied: ", "Update FAILED: 3 deleted, 1 copied, 0 failed, 2 dropped"},
      {30, "CIRCUITPY", true, " not copied: ", "Update FAILED: 3 deleted, 1 copied, 0 failed, 2 dropped"},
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

    runTo(c.listedAt);             // the step's lists are built
    tick();                        // one file deleted, or the folder made
    if (c.listedAt == 30) tick();  // one file copied
    ASSERT_TRUE(workQueued());
    if (c.sameFolder) {
      fs::remove_all(board);
      write(board, stick);
    }
    gui_support::drives().set('e', other, c.label, c.sameFolder ? "5678-EF01" : "");
    tick();

    EXPECT_FALSE(workQueued());
    const auto lines = terminalLines();
    EXPECT_THAT(lines, Contains(AllOf(StartsWith("e:\\"), HasSubstr(c.undone),
                                      EndsWith(std::string(": e: leads to another volume now (") + c.label +
                                               "); 1 queued item dropped."))));
    runTo(0);
    EXPECT_EQ(snapshot(other), stick);
    // What was deleted is kept off the board, and the terminal says where.
    const auto kept = keptFolders();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_THAT(terminalLines(), Contains("The board's old files were not all put back (e: leads to another volume "
                                          "now); they are kept in " +
                                          kept[0].string() + "."));
    for (const auto& [name, bytes] : snapshot(kept[0])) EXPECT_EQ(oldBoard.at(name), bytes) << name;
    fs::remove_all(kept[0]);
    // The copies of an update that lost its volume are never listed.
    if (c.listedAt == 20) {
      EXPECT_THAT(terminalLines(), Not(Contains("onbuttonCopy")));
    }
    EXPECT_THAT(terminalLines(), Contains("Start!"));
    EXPECT_EQ(terminalLines().back(), c.summary + std::string(notBack));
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
      {"too big",
       {{"code.py", std::string(30000, 'C')},
        {"lib/a.mpy", std::string(100000, 'A')},
        {"lib/b.mpy", std::string(80000, 'B')}},
       false},
      {"fits once the old files are gone",
       {{"code.py", std::string(30000, 'C')}, {"lib/a.mpy", std::string(90000, 'A')}},
       true},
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

// A world that turns hostile part way: the first item that fails ends the
// update's work, and what it deleted and replaced goes back on the board.
TEST_F(UpdateSafetyTest, AFailurePartWayPutsTheBoardBack) {
  struct Case {
    const char* name;
    int at;                             // the step after whose listing the world changes
    std::function<void()> turnHostile;  // what changes
    const char* undone;                 // the line of the item that failed
    std::vector<std::string> missing;   // what the hostile world took away itself
    Tree adds = {};                     // and what it wrote
  };
  const Tree board0 = {{"old.py", "o"}, {"boot_out.txt", "b"}, {"code.py", "print('old')"}};
  const Case cases[] = {
      {"a file gone before it is deleted",
       20,
       [&] { fs::remove(board / "old.py"); },
       "e:\\old.py not deleted: remove e:\\old.py: No such file or directory",
       {"old.py"}},
      {"a file where the new version needs a folder",
       20,
       [&] { tmp.write("board/lib", "not a folder"); },
       "e:\\lib not created: ",
       {},
       {{"lib", "not a folder"}}},
      {"a source gone before it is copied",
       30,
       [&] { fs::remove(cDrive / "upd/files/gone.txt"); },
       "e:\\gone.txt not copied: ",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(board);
    fs::remove_all(cDrive / "upd/files");
    write("board", board0);
    write("C/upd/files", {{"code.py", "new"}, {"lib/a.mpy", "a"}, {"gone.txt", "g"}, {"deep/er/x.py", "x"}});
    Tree before = snapshot(board);
    startUpdate();
    runTo(c.at);  // the step's lists are built
    c.turnHostile();
    testing_support::CapturedErrors errors;
    runTo(0);

    auto lines = terminalLines();
    EXPECT_THAT(lines, Contains(StartsWith(c.undone)));
    EXPECT_THAT(lines, Contains(StartsWith("The update cannot complete")));
    for (const auto& name : c.missing) before.erase(name);
    before.insert(c.adds.begin(), c.adds.end());
    EXPECT_EQ(snapshot(board), before);
    EXPECT_FALSE(fs::exists(board / "deep"));  // nor a folder made on the way to another
    EXPECT_THAT(lines, Contains("Start!"));
    EXPECT_THAT(lines.back(),
                AllOf(StartsWith("Update FAILED: "), HasSubstr("the new files are not all on the board")));
    EXPECT_THAT(errors.text(), Not(testing::IsEmpty()));  // still on the error output as well
    EXPECT_TRUE(keptFolders().empty());
  }
}

// The checks before the first deletion: each refusal leaves the board as it
// was, byte for byte, and restarts it.
TEST_F(UpdateSafetyTest, WhatCannotArriveWholeIsRefusedBeforeAnythingIsDeleted) {
  struct Case {
    const char* name;
    std::function<void()> lay;  // the hostile part of `files`
    const char* why;            // how the refusal line begins, after "Nothing deleted or copied: "
  };
  const Case cases[] = {
      {"a name FAT cannot hold", [&] { source("a:b.txt"); },
       "the board cannot hold the name e:\\a:b.txt (the character :)."},
      {"a reserved device name", [&] { source("lib/con.py"); },
       "the board cannot hold the name e:\\lib\\con.py (the device name CON)."},
      {"a trailing dot", [&] { source("lib./x.py"); },
       "the board cannot hold the name e:\\lib.\\x.py (a trailing dot or blank)."},
      {"names that differ only in case",
       [&] {
         source("lib/A.py");
         source("lib/a.py");
       },
       "two files would land on e:\\lib\\"},
      {"a link that leads nowhere", [&] { fs::create_symlink(tmp.path() / "nowhere", cDrive / "upd/files/ghost.py"); },
       "a file to copy cannot be read ("},
      {"a name that cannot be shown", [&] { source("bad\\name.py"); }, "left out: the name \"bad\\name.py\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(board);
    fs::remove_all(cDrive / "upd/files");
    write("board", oldBoard);
    source("code.py");
    c.lay();
    const Tree before = snapshot(board);
    startUpdate();
    runTo(0);

    auto lines = terminalLines();
    EXPECT_THAT(lines, Contains(StartsWith(std::string("Nothing deleted or copied: ") + c.why)));
    EXPECT_EQ(snapshot(board), before);
    EXPECT_THAT(lines, Contains("Start!"));
    EXPECT_EQ(lines.back(), "Update refused: nothing deleted or copied.");
    EXPECT_TRUE(keptFolders().empty());
  }
}

// A FAT12 board's root folder holds a fixed number of entries, and long
// names take several each: the new files fit by their bytes, not by their
// names, and the copy fails part way. The board ends as it was.
TEST_F(UpdateSafetyTest, AFatRootFolderThatFillsUpPartWayLeavesTheBoardAsItWas) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a volume needs root";
  if (unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "no private mount namespace: " << std::strerror(errno);
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "mounts cannot be made private: " << std::strerror(errno);
  const fs::path fat = tmp.path() / "fat";
  testing_support::FatVolume volume(tmp.path() / "fat.img", fat, "CIRCUITPY", 2048);
  if (!volume.problem().empty()) GTEST_SKIP() << volume.problem();
  write(fat, oldBoard);
  gui_support::drives().set('e', fat, "CIRCUITPY");
  for (int i = 0; i < 300; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "a_rather_long_module_name_number_%03d.py", i);
    source(name);
  }
  const Tree before = snapshot(fat);
  startUpdate();
  runTo(0);

  auto lines = terminalLines();
  EXPECT_THAT(lines, Contains(HasSubstr(" not copied: ")));
  EXPECT_THAT(lines, Contains("The board's old files were put back."));
  EXPECT_EQ(snapshot(fat), before);
  EXPECT_THAT(lines.back(), AllOf(StartsWith("Update FAILED: 3 deleted, "),
                                  EndsWith("the new files are not all on the board, the old files were put back.")));
  EXPECT_TRUE(keptFolders().empty());
  gui_support::drives().set('e', board, "CIRCUITPY");
}

// Started in a folder on the board, the update would delete its own sources.
TEST_F(UpdateSafetyTest, FilesOnTheBoardItselfAreRefused) {
  write("board", oldBoard);
  write("board/upd/files", newFiles);
  const Tree before = snapshot(board);
  testing_support::WorkingDirectory onBoard(board / "upd");
  startUpdate();
  runTo(0);

  EXPECT_EQ(snapshot(board), before);
  EXPECT_THAT(terminalLines(),
              Contains("Nothing deleted or copied: the files to copy lie on the board itself (E:\\upd\\files)."));
  EXPECT_EQ(terminalLines().back(), "Update refused: nothing deleted or copied.");
}

// The board's port or volume lost after the deletions: the copy cannot be
// listed, and the old files go back before the restart, or stay kept where
// the volume does not come back.
TEST_F(UpdateSafetyTest, APortOrVolumeLostAfterTheDeletionsPutsTheBoardBack) {
  struct Case {
    const char* name;
    std::function<void()> lose;
    std::function<void()> regain;  // after the step 30, or nothing
    const char* why;
    bool putBack;
  };
  const Case cases[] = {
      {"the port", [&] { window->serialport.reset(); }, {}, "Nothing copied: the board's serial port is gone.", true},
      {"the volume for a while", [&] { gui_support::drives().remove('e'); },
       [&] { gui_support::drives().set('e', board, "CIRCUITPY"); }, "Nothing copied: no drive is labelled CIRCUITPY.",
       true},
      {"the volume for good",
       [&] { gui_support::drives().remove('e'); },
       {},
       "Nothing copied: no drive is labelled CIRCUITPY.",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(board);
    fs::remove_all(cDrive / "upd/files");
    write("board", oldBoard);
    write("C/upd/files", newFiles);
    gui_support::drives().set('e', board, "CIRCUITPY");
    window->serialport = std::make_unique<testing_support::PresentPort>();
    const Tree before = snapshot(board);
    startUpdate();
    runTo(21);  // every old file deleted
    ASSERT_NE(snapshot(board), before);
    c.lose();
    runTo(30);
    for (int i = 0; i < 50; ++i) tick();  // the volume is away a while
    if (c.regain) c.regain();
    runTo(0);

    auto lines = terminalLines();
    EXPECT_THAT(lines, Contains(c.why));
    if (c.putBack) {
      EXPECT_EQ(snapshot(board), before);
      EXPECT_THAT(lines, Contains("The board's old files were put back."));
      EXPECT_THAT(lines.back(), EndsWith("the new files are not all on the board, the old files were put back" +
                                         std::string(window->serialport ? "." : ", the board was not restarted.")));
      EXPECT_TRUE(keptFolders().empty());
    } else {
      const auto kept = keptFolders();
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_THAT(lines, Contains("The board's old files were not all put back (e: leads to no volume any more); "
                                  "they are kept in " +
                                  kept[0].string() + "."));
      Tree deleted = before;
      for (const auto& name : {"user_name.txt"}) deleted.erase(name);
      EXPECT_EQ(snapshot(kept[0]), deleted);
      fs::remove_all(kept[0]);
    }
    if (!window->serialport) {
      EXPECT_THAT(lines, Contains("not restarted: the board's serial port is gone."));
    }
    EXPECT_THAT(lines.back(), StartsWith("Update FAILED: 3 deleted, 0 copied, 0 failed"));
  }
}

// The port lost once every file has arrived: the new version stays, and the
// end says the board was left stopped.
TEST_F(UpdateSafetyTest, APortLostAfterTheCopiesSaysTheBoardWasNotRestarted) {
  write("board", oldBoard);
  write("C/upd/files", newFiles);
  startUpdate();
  runTo(31);
  window->serialport.reset();
  runTo(0);

  for (const auto& [name, bytes] : newFiles) EXPECT_EQ(testing_support::readFile(board / name), bytes) << name;
  auto lines = terminalLines();
  EXPECT_THAT(lines, Contains("not restarted: the board's serial port is gone."));
  EXPECT_EQ(lines.back(), "Update FAILED: 3 deleted, 3 copied, 0 failed; the board was not restarted.");
  EXPECT_TRUE(keptFolders().empty());
}

// Delete and Copy clicked while an update copies: the update goes on as if
// they had not been, and says so.
TEST_F(UpdateSafetyTest, DeleteAndCopyWaitForNoUpdate) {
  write("board", oldBoard);
  write("C/upd/files", newFiles);
  startUpdate();
  runTo(30);
  tick();  // the first folder made
  wxCommandEvent click(wxEVT_BUTTON);
  window->onbuttonDelete(&click);
  window->onbuttonCopy(&click);
  runTo(0);

  auto lines = terminalLines();
  EXPECT_THAT(lines, Contains("The update is running: Delete does nothing now."));
  EXPECT_THAT(lines, Contains("The update is running: Copy does nothing now."));
  for (const auto& [name, bytes] : newFiles) EXPECT_EQ(testing_support::readFile(board / name), bytes) << name;
  EXPECT_EQ(lines.back(), "Update done: 3 deleted, 3 copied, 0 failed.");
  EXPECT_TRUE(keptFolders().empty());
}

// A copy interrupted by a killed program leaves its temporary file; the
// next update's deletions take it, wherever it lies.
TEST_F(UpdateSafetyTest, LeftoverTemporaryCopiesAreDeleted) {
  write("board", oldBoard);
  write("board", {{".orvik-copy-77-0.tmp", "half"}, {"System Volume Information/.orvik-copy-77-1.tmp", "half"}});
  write("C/upd/files", newFiles);
  startUpdate();
  runTo(0);

  for (auto name : {".orvik-copy-77-0.tmp", "System Volume Information/.orvik-copy-77-1.tmp"})
    EXPECT_FALSE(fs::exists(board / name)) << name;
  EXPECT_EQ(terminalLines().back(), "Update done: 5 deleted, 3 copied, 0 failed.");
}

}  // namespace
