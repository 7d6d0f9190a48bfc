// The tick's work lists on a temporary folder standing for the board's drive.
#include <gmock/gmock.h>

#include <filesystem>

#include "GuiFixture.h"
#include "PresentPort.h"
#include "WorkingDirectory.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Maps drive e: to a temporary board labelled CIRCUITPY for each test. Sleeps come from the
// fixture clock, and captured standard output supplies the beep lines.
class TickTest : public gui_support::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    gui_support::drives().set('e', board.path(), "CIRCUITPY");
  }
  void TearDown() override {
    gui_support::drives().remove('e');
    WindowTest::TearDown();
  }
  std::vector<std::chrono::milliseconds> pauses() const { return gui_support::clock().sleeps(); }
  // Keeps the captured output lines that begin with "beep ", in their order.
  std::vector<std::string> beepLines() const {
    std::vector<std::string> beeps;
    for (const auto& line : out.lines())
      if (line.starts_with("beep ")) beeps.push_back(line);
    return beeps;
  }

  testing_support::TempDir board;
  testing_support::TempDir source;
  testing_support::CapturedOutput out;
};

// The list is worked from its end with one file per tick. The tone starts at 400 and rises by 104
// after each delete (400, 504, 608), ending at 712, and each delete pauses 500 ms.
TEST_F(TickTest, DeletesFromTheEndOneFilePerTickWithRisingTones) {
  for (auto name : {"a.py", "b.py", "c.py"}) board.write(name, "x");
  window->deletelist = {"e:\\a.py", "e:\\b.py", "e:\\c.py"};
  window->thetone = 400;
  window->inctone = 104;

  for (int i = 0; i < 3; ++i) tick();

  EXPECT_THAT(terminalLines(), ElementsAre("del: 2 400 104 e:\\c.py", "del: 1 504 104 e:\\b.py",
                                           "del: 0 608 104 e:\\a.py"));
  EXPECT_THAT(beepLines(), ElementsAre("beep  400 100", "beep  504 100", "beep  608 100"));
  EXPECT_THAT(pauses(), ElementsAre(500ms, 500ms, 500ms));
  EXPECT_EQ(window->thetone, 712);
  EXPECT_TRUE(fs::is_empty(board.path()));
  EXPECT_EQ(window->updating, 0);
}

// Five copies play tones 400 to 816 in steps of 104, leaving 920 = 400 + 5 × 104, and each copy
// pauses 200 ms.
TEST_F(TickTest, CopiesFromTheEndWithTheToneRampOfFiveFiles) {
  for (int i = 0; i < 5; ++i) {
    auto name = "f" + std::to_string(i) + ".txt";
    source.write(name, std::string(1000 + i, static_cast<char>('a' + i)));
    window->copylist.emplace_back("s:\\" + name, "e:\\" + name);
  }
  gui_support::drives().set('s', source.path(), "");
  window->thetone = 400;
  window->inctone = 104;

  for (int i = 0; i < 5; ++i) tick();

  std::vector<int> tones;
  // Reads the second field: "4 400 104 s:\..." gives 400.
  for (const auto& line : terminalLines()) tones.push_back(std::stoi(line.substr(line.find(' ') + 1)));
  EXPECT_THAT(tones, ElementsAre(400, 504, 608, 712, 816));
  EXPECT_EQ(window->thetone, 920);
  EXPECT_THAT(pauses(), ElementsAre(200ms, 200ms, 200ms, 200ms, 200ms));
  EXPECT_THAT(terminalLines().front(), testing::EndsWith("f4.txt -> e:\\f4.txt"));
  EXPECT_THAT(terminalLines().front(), testing::StartsWith("4 400 104 s:\\"));
  for (int i = 0; i < 5; ++i) {
    auto name = "f" + std::to_string(i) + ".txt";
    EXPECT_EQ(testing_support::readFile(board.path() / name), testing_support::readFile(source.path() / name));
  }
  gui_support::drives().remove('s');
}

// One item per tick, first the delete, then the folder e:\lib, then the copy into it, so the copy
// finds its folder already made.
TEST_F(TickTest, DeletesComeBeforeFoldersAndFoldersBeforeCopies) {
  board.write("old.py", "x");
  source.write("new.py", "y");
  gui_support::drives().set('s', source.path(), "");
  window->copylist = {{"s:\\new.py", "e:\\lib\\new.py"}};
  window->dirlist = {"e:\\lib"};
  window->deletelist = {"e:\\old.py"};

  for (int i = 0; i < 3; ++i) tick();

  EXPECT_THAT(terminalLines(), ElementsAre("del: 0 0 0 e:\\old.py", "e:\\lib created.", "0 0 0 s:\\new.py -> e:\\lib\\new.py"));
  EXPECT_EQ(testing_support::readFile(board.path() / "lib" / "new.py"), "y");
  gui_support::drives().remove('s');
}

// From the end: old is reported, new\deep is made together with new, and lib\sub makes lib, so lib
// is then found present. Folders bring neither tone nor pause.
TEST_F(TickTest, CreatesNestedNewFoldersAndReportsExistingOnes) {
  fs::create_directory(board.path() / "old");
  // Sorted as the copy-list builder leaves it; worked from the end.
  window->dirlist = {"e:\\lib", "e:\\lib\\sub", "e:\\new\\deep", "e:\\old"};

  for (int i = 0; i < 4; ++i) tick();

  EXPECT_THAT(terminalLines(), ElementsAre("e:\\old already present.", "e:\\new\\deep created.",
                                           "e:\\lib\\sub created.", "e:\\lib already present."));
  EXPECT_TRUE(fs::is_directory(board.path() / "new" / "deep"));
  EXPECT_TRUE(fs::is_directory(board.path() / "lib" / "sub"));
  EXPECT_THAT(pauses(), IsEmpty());
  EXPECT_THAT(beepLines(), IsEmpty());
}

// The delete list is worked from the end, so missing.py goes first and its failure leaves the tone
// at 400 with no pause. The next tick deletes b.py and raises the tone to 410 with the only 500 ms
// pause. The third tick tries the last copy, whose missing source drops it and leaves the first
// pair queued.
TEST_F(TickTest, AFailedItemIsDroppedWithoutToneOrPauseAndTheNextOneGoesOn) {
  board.write("b.py", "x");
  window->deletelist = {"e:\\b.py", "e:\\missing.py"};
  window->copylist = {{"e:\\b.py", "e:\\c.py"}, {"e:\\nothing.txt", "e:\\d.txt"}};
  window->thetone = 400;
  window->inctone = 10;

  for (int i = 0; i < 2; ++i) tick();  // the missing file fails, then b.py goes
  tick();                              // the missing source fails
  // Each failure shows as a line of its own, with the platform's reason.
  EXPECT_THAT(terminalLines(), ElementsAre("del: 1 400 10 e:\\missing.py",
                                           testing::StartsWith("e:\\missing.py not deleted: "),
                                           "del: 0 400 10 e:\\b.py", "1 410 10 e:\\nothing.txt -> e:\\d.txt",
                                           testing::StartsWith("e:\\d.txt not copied: ")));
  EXPECT_THAT(pauses(), ElementsAre(500ms));
  EXPECT_EQ(window->thetone, 410);
  EXPECT_THAT(window->copylist, ElementsAre(std::pair<std::string, std::string>{"e:\\b.py", "e:\\c.py"}));
  EXPECT_FALSE(fs::exists(board.path() / "d.txt"));
}

// With e: gone, the first tick's delete finds no volume and clears the folder and copy lists. Only
// the second tick moves the step from 30 to 31 and prints it.
TEST_F(TickTest, ABoardRemovedMidUpdateDropsTheRestOfItsWork) {
  board.write("a.py", "x");
  source.write("n.txt", "n");
  gui_support::drives().set('s', source.path(), "");
  window->deletelist = {"e:\\a.py"};
  window->dirlist = {"e:\\lib"};
  window->copylist = {{"s:\\n.txt", "e:\\lib\\n.txt"}};
  window->updating = 30;
  gui_support::drives().remove('e');

  for (int i = 0; i < 2; ++i) tick();

  EXPECT_THAT(terminalLines(),
              ElementsAre("e:\\a.py not deleted: e: leads to no volume any more; 2 queued items dropped.", "31"));
  EXPECT_TRUE(fs::exists(board.path() / "a.py"));
  EXPECT_TRUE(window->dirlist.empty());
  EXPECT_TRUE(window->copylist.empty());
  EXPECT_EQ(window->updating, 31);
  gui_support::drives().remove('s');
}

// Starting at step 1, 99 ticks print steps 2 to 100. The run then ends with a summary line, the
// step back at 0, the update button enabled again and the cancel label set to "Beenden".
TEST_F(TickTest, WithoutABoardTheSequenceStillRunsToItsEnd) {
  window->updating = 1;
  window->buttonUpdate->Disable();

  for (int i = 0; i < 99; ++i) tick();

  std::vector<std::string> expected;
  for (int step = 2; step <= 100; ++step) expected.push_back(std::to_string(step));
  expected.push_back("Update did nothing: 0 deleted, 0 copied, 0 failed.");
  EXPECT_EQ(terminalLines(), expected);
  EXPECT_EQ(window->updating, 0);
  EXPECT_TRUE(window->buttonUpdate->IsEnabled());
  EXPECT_EQ(window->buttonCancel->GetLabel(), "Beenden");
  // The pending tone is cancelled at step 40 even with nothing to restart.
  EXPECT_THAT(beepLines(), ElementsAre("beep  0 0"));
}

TEST_F(TickTest, ACopyStepWithNothingToCopyFailsThatTickAndTheSequenceGoesOn) {
  testing_support::TempDir cDrive;
  fs::create_directory(cDrive.path() / "upd");  // no folder files below it
  gui_support::drives().set('c', cDrive.path(), "");
  testing_support::WorkingDirectory cwd(cDrive.path() / "upd");
  window->serialport = std::make_unique<testing_support::PresentPort>();
  window->updating = 29;
  window->thetone = 7;

  tick();
  tick();

  EXPECT_EQ(window->updating, 31);
  EXPECT_EQ(window->thetone, 7);
  EXPECT_TRUE(window->copylist.empty());
  auto lines = terminalLines();
  EXPECT_EQ(lines.front(), "30");
  EXPECT_EQ(lines.back(), "31");
  gui_support::drives().remove('c');
}

}  // namespace
