/*
 * Checks how onbuttonDelete sorts the files on the board, seen as drive e:, into files to delete
 * and files to keep. The terminal must show "delete:" with each deletelist entry marked "  -",
 * then "keep:" with each kept path marked "  +". inctone becomes 520 divided by the number of
 * files to delete. Further tests cover a board with nothing to delete, a missing serial handle, a
 * missing board and a name whose parent steps lead outside the board.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ListBuilderFixture.h"

namespace {

using gui_support::BuilderTest;
using testing_support::CapturedOutput;
using Lines = std::vector<std::string>;

// Takes the list by value, so order-free comparisons leave the caller's copy alone.
Lines sorted(Lines lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

class DeleteListTest : public BuilderTest {
 protected:
  // Names may hold folder parts; every file lands below the fixture's board folder.
  void onBoard(std::initializer_list<const char*> names) {
    for (auto name : names) tmp.write(std::filesystem::path("board") / name);
  }
  // The listing the terminal must show for the lists as built.
  Lines listing(const Lines& kept) const {
    Lines lines = {"delete:"};
    for (const auto& path : window->deletelist) lines.push_back("  -" + path);
    lines.push_back("keep:");
    for (const auto& path : kept) lines.push_back("  +" + path);
    return lines;
  }
  // The kept paths in the order the terminal lists them.
  Lines keptOnTerminal() const {
    // Collects the "  +" lines with their three-character marker removed.
    Lines kept;
    for (const auto& line : terminalLines())
      if (line.starts_with("  +")) kept.push_back(line.substr(3));
    return kept;
  }
};

// Deleted: .py, .mpy and .pyb files, anything inside a folder named lib at any depth and in any
// case, and the root files globals.txt, boot_out.txt and settings.dat. Kept: lib.bin and mylib
// (not a folder exactly named lib), user_name.txt and USER_PASSWORD.TXT at the root, other
// system-folder files, and notes.md. The empty folder adds no line.
TEST_F(DeleteListTest, SortsTheBoardsFilesByTheRules) {
  onBoard({"code.py", "Lib/Foo.PY", "lib/x.mpy", "a/lib/y", "mylib/z.bin", "lib.bin", "user_name.txt",
           "USER_PASSWORD.TXT", "lib/user_name.txt", "System Volume Information/IndexerVolumeGuid",
           "System Volume Information/x.py", "System Volume Information/a.txt", ".fseventsd/fseventsd-uuid.txt",
           "globals.txt", "boot_out.txt", "settings.dat", "notes.md", "a.pyb"});
  std::filesystem::create_directories(board / "empty");
  CapturedOutput out;
  window->onbuttonDelete();

  const Lines removed = {"e:\\code.py",     "e:\\Lib\\Foo.PY",        "e:\\lib\\x.mpy",
                         "e:\\a\\lib\\y",   "e:\\lib\\user_name.txt", "e:\\System Volume Information\\x.py",
                         "e:\\globals.txt", "e:\\boot_out.txt",       "e:\\settings.dat",
                         "e:\\a.pyb"};
  const Lines kept = {"e:\\mylib\\z.bin",
                      "e:\\lib.bin",
                      "e:\\user_name.txt",
                      "e:\\USER_PASSWORD.TXT",
                      "e:\\System Volume Information\\IndexerVolumeGuid",
                      "e:\\System Volume Information\\a.txt",
                      "e:\\.fseventsd\\fseventsd-uuid.txt",
                      "e:\\notes.md"};
  EXPECT_EQ(sorted(window->deletelist), sorted(removed));
  EXPECT_EQ(sorted(keptOnTerminal()), sorted(kept));
  // Kept paths appear in the order the terminal gave them, so the full transcript is compared
  // without fixing that order.
  EXPECT_EQ(terminalLines(), listing(keptOnTerminal()));
  // Ten files to delete: 520 / 10 = 52.
  EXPECT_EQ(window->inctone, 52);
  EXPECT_EQ(window->thetone, 400);
  Lines expectedOut = {"onbuttonDelete"};
  for (const auto& line : lookupLines()) expectedOut.push_back(line);
  EXPECT_EQ(out.lines(), expectedOut);
}

// Paths keep their stored case and the walk's order; Readme.MD is kept.
TEST_F(DeleteListTest, ListsInTheWalksOrderAndTheFileSystemsCase) {
  onBoard({"Lib/Foo.PY", "Lib/sub/Bar.Py", "Readme.MD"});
  window->onbuttonDelete();
  EXPECT_EQ(window->deletelist, (Lines{"e:\\Lib\\Foo.PY", "e:\\Lib\\sub\\Bar.Py"}));
  EXPECT_EQ(terminalLines(),
            (Lines{"delete:", "  -e:\\Lib\\Foo.PY", "  -e:\\Lib\\sub\\Bar.Py", "keep:", "  +e:\\Readme.MD"}));
  // Two files to delete: 520 / 2 = 260.
  EXPECT_EQ(window->inctone, 260);
}

// The board holds only an empty folder and a kept file. The earlier deletelist is still dropped,
// but the tones keep their marked values 7 and 9.
TEST_F(DeleteListTest, AnEmptyBoardGivesAnEmptyListAndKeepsTheTones) {
  std::filesystem::create_directories(board / "lib" / "empty");
  onBoard({"notes.md"});
  window->deletelist = {"e:\\queued.py"};
  window->inctone = 7;
  window->thetone = 9;
  window->onbuttonDelete();
  EXPECT_EQ(terminalLines(), (Lines{"delete:", "keep:", "  +e:\\notes.md"}));
  EXPECT_TRUE(window->deletelist.empty()) << "an earlier list is dropped";
  EXPECT_EQ(window->inctone, 7);
  EXPECT_EQ(window->thetone, 9);
}

// One file to delete gives 520 / 1 = 520.
TEST_F(DeleteListTest, OneFileGivesTheWholeStep) {
  onBoard({"code.py"});
  window->onbuttonDelete();
  EXPECT_EQ(window->deletelist, Lines{"e:\\code.py"});
  EXPECT_EQ(window->inctone, 520);
  EXPECT_EQ(window->thetone, 400);
}

// Without a handle, the handler only prints its name and the old deletelist is not rebuilt.
TEST_F(DeleteListTest, WithoutAHandleWritesItsNameAlone) {
  onBoard({"code.py"});
  window->serialport.reset();
  window->deletelist = {"e:\\queued.py"};
  CapturedOutput out;
  window->onbuttonDelete();
  EXPECT_EQ(out.lines(), Lines{"onbuttonDelete"});
  EXPECT_TRUE(terminalLines().empty());
  EXPECT_EQ(window->deletelist, Lines{"e:\\queued.py"});
}

// After the failed lookup, nothing reaches the terminal and the list and the step keep their
// earlier values.
TEST_F(DeleteListTest, WithoutABoardStopsAtTheLookup) {
  onBoard({"code.py"});
  gui_support::drives().remove('e');
  window->deletelist = {"e:\\queued.py"};
  window->inctone = 7;
  CapturedOutput out;
  window->onbuttonDelete();
  Lines expectedOut = {"onbuttonDelete"};
  for (const auto& line : lookupLinesWithoutBoard()) expectedOut.push_back(line);
  expectedOut.push_back("bad drive");
  EXPECT_EQ(out.lines(), expectedOut);
  EXPECT_TRUE(terminalLines().empty());
  EXPECT_EQ(window->deletelist, Lines{"e:\\queued.py"});
  EXPECT_EQ(window->inctone, 7);
}

// A file x with known content sits beside the board folder, and a board name's parent steps would
// reach it. The name must be reported first, only code.py is queued, and x keeps its content.
TEST_F(DeleteListTest, ReportsANameItCannotShowAndTouchesNothingOutside) {
  tmp.write("x", "outside");
  onBoard({"a\\..\\..\\x", "code.py"});
  window->onbuttonDelete();
  EXPECT_EQ(window->deletelist, Lines{"e:\\code.py"});
  Lines lines = terminalLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("\"a\\..\\..\\x\""), std::string::npos) << lines[0];
  EXPECT_EQ(Lines(lines.begin() + 1, lines.end()), (Lines{"delete:", "  -e:\\code.py", "keep:"}));
  EXPECT_EQ(testing_support::readFile(tmp.path() / "x"), "outside");
}

}  // namespace
