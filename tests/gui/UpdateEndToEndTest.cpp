// A whole update through the real window and its running timer: a
// pseudo-terminal listed as the board's console, a temporary folder as its
// CIRCUITPY drive, a `files` tree in the working folder, and a real click.
#include <gmock/gmock.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <filesystem>

#include "DeviceTree.h"
#include "GuiFixture.h"
#include "PseudoTerminal.h"
#include "UpdateScene.h"
#include "WorkingDirectory.h"
#include "platform/Facilities.h"
#include "platform/linux/LinuxSerialPorts.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::readFile;

namespace {

using namespace testing_support::update_scene;

class UpdateEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [name, content] : boardBefore) board.write(name, content);
    for (const auto& [name, content] : newFiles) cDrive.write(fs::path("upd/files") / name, content);
    gui_support::drives().set('c', cDrive.path(), "");
    gui_support::drives().set('e', board.path(), "CIRCUITPY");
    tree.addUsbPort("ttyACM0", console.device().substr(std::string("/dev/").size()), "239a", "8052", "1-2");
    previousPorts = &platform::serialPorts();
    platform::install(ports);
    cwd = std::make_unique<testing_support::WorkingDirectory>(cDrive.path() / "upd");
    gui_support::clock().clear();

    window = new Updater(nullptr, "Orvik Utility");
    window->Show();
  }
  void TearDown() override {
    window->Destroy();
    wxTheApp->Yield(true);
    cwd.reset();
    platform::install(*previousPorts);
    gui_support::drives().remove('c');
    gui_support::drives().remove('e');
  }

  // A press as the user makes it: the pointer over the button, a click.
  void clickUpdate() {
    wxUIActionSimulator user;
    wxRect r = window->buttonUpdate->GetScreenRect();
    user.MouseMove(r.GetLeft() + r.GetWidth() / 2, r.GetTop() + r.GetHeight() / 2);
    gui_support::pump(50ms);
    user.MouseClick();
  }

  testing_support::TempDir board{testing_support::boardVolumeFolder()};
  testing_support::TempDir cDrive;
  testing_support::PseudoTerminal console;
  testing_support::DeviceTree tree;
  platform::LinuxSerialPorts ports{tree.root().string()};
  platform::SerialPorts* previousPorts = nullptr;
  std::unique_ptr<testing_support::WorkingDirectory> cwd;
  testing_support::CapturedOutput out;
  Updater* window = nullptr;
};

TEST_F(UpdateEndToEndTest, StopsDeletesCopiesAndRestartsTheBoard) {
  // Connected first: the port found, opened, and the label says so.
  ASSERT_TRUE(gui_support::pumpUntil([&] { return window->serialport != nullptr; }));
  ASSERT_TRUE(gui_support::pumpUntil([&] { return window->buttonUpdate->GetLabel() == "Update v 49"; }));

  clickUpdate();
  ASSERT_TRUE(gui_support::pumpUntil([&] { return window->updating > 0; }));
  EXPECT_FALSE(window->buttonUpdate->IsEnabled());

  std::vector<std::string> cancelLabels;
  bool restarted = false;
  ASSERT_TRUE(gui_support::pumpUntil(
      [&] {
        std::string label = window->buttonCancel->GetLabel().utf8_string();
        if (cancelLabels.empty() || cancelLabels.back() != label) cancelLabels.push_back(label);
        // The board answers the restart as CircuitPython does.
        if (!restarted && window->updating > 40) {
          console.send("soft reboot\r\n\r\ncode.py output:\r\nnew\r\n");
          restarted = true;
        }
        return window->updating == 0;
      },
      60s));
  gui_support::pump(100ms);  // the board's answer reaches the terminal
  std::string received = console.receive(3);
  received += console.receive(1, 100ms);

  // Two interrupts, then one restart, and nothing else.
  EXPECT_EQ(received, "\x03\x03\x04");
  EXPECT_THAT(gui_support::clock().sleeps(), testing::Contains(500ms));

  // Deleted by the rules and replaced by the new tree, byte for byte.
  for (const auto& name : gone) EXPECT_FALSE(fs::exists(board.path() / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(board.path() / name)) << name;
  EXPECT_EQ(readFile(board.path() / "user_password.txt"), "secret");
  for (const auto& [name, content] : newFiles) EXPECT_EQ(readFile(board.path() / name), content) << name;
  EXPECT_TRUE(fs::is_directory(board.path() / "lib/sub"));  // folders stay

  // The key lines, in order.
  auto lines = gui_support::terminalLines(*window);
  std::vector<std::string> keys = {"10",     "Stop!", "20",     "delete:",         "keep:", "30",
                                   "------", "40",    "Start!", "code.py output:", "100"};
  auto at = lines.begin();
  for (const auto& key : keys) {
    at = std::find(at, lines.end(), key);
    ASSERT_NE(at, lines.end()) << "missing or out of order: " << key;
  }
  EXPECT_THAT(lines, testing::Contains("e:\\assets\\img created."));
  EXPECT_THAT(lines, testing::Contains(testing::StartsWith("del: 0 ")));

  // The cancel button counted and came back; the update button is free again.
  ASSERT_GE(cancelLabels.size(), 3u);
  const std::vector<int> counts = testing_support::waitingCounts(cancelLabels);
  EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end())) << testing::PrintToString(counts);
  ASSERT_FALSE(counts.empty());
  EXPECT_GE(counts.back(), 50);
  EXPECT_EQ(cancelLabels.back(), "Beenden");
  EXPECT_EQ(window->buttonCancel->GetLabel(), "Beenden");
  EXPECT_TRUE(window->buttonUpdate->IsEnabled());
}

// The board unplugged from its serial port while the old files are being
// deleted, its volume still there: the new files are not copied, the old
// ones go back, and the terminal says the board was not restarted.
TEST_F(UpdateEndToEndTest, APortLostDuringTheDeletionsPutsTheBoardBack) {
  ASSERT_TRUE(gui_support::pumpUntil([&] { return window->buttonUpdate->GetLabel() == "Update v 49"; }));
  const auto before = testing_support::filesBelow(board.path());
  clickUpdate();
  auto deleting = [&] {
    auto lines = gui_support::terminalLines(*window);
    return std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("del: "); });
  };
  ASSERT_TRUE(gui_support::pumpUntil(deleting, 30s));
  tree.remove("ttyACM0");
  console.hangUp();
  ASSERT_TRUE(gui_support::pumpUntil([&] { return window->updating == 0; }, 60s));

  EXPECT_EQ(testing_support::filesBelow(board.path()), before);
  auto lines = gui_support::terminalLines(*window);
  EXPECT_THAT(lines, testing::Contains(testing::StartsWith("The board's serial port went away during the update (")));
  for (auto line : {"The board's old files were put back.", "not restarted: the board's serial port is gone."})
    EXPECT_THAT(lines, testing::Contains(line));
  EXPECT_THAT(lines.back(), testing::StartsWith("Update FAILED: "));
}

// A board that resets during the copies: its port goes and is back at once,
// under the same name, as a new device. The copies stop, the old files go
// back, and the board that is there again is restarted.
TEST_F(UpdateEndToEndTest, APortLostAndBackDuringTheCopiesPutsTheBoardBack) {
  // Enough copies that the port goes while they run.
  for (int i = 0; i < 100; ++i) cDrive.write("upd/files/more/" + std::to_string(i) + ".py", "more");
  ASSERT_TRUE(gui_support::pumpUntil([&] { return window->buttonUpdate->GetLabel() == "Update v 49"; }));
  const auto before = testing_support::filesBelow(board.path());
  clickUpdate();
  auto copying = [&] {
    auto lines = gui_support::terminalLines(*window);
    return std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.find(" -> e:") != l.npos; });
  };
  ASSERT_TRUE(gui_support::pumpUntil(copying, 30s));
  testing_support::PseudoTerminal reset;
  tree.remove("ttyACM0");
  console.hangUp();
  // Gone for a few ticks, so that the listing sees it go; back well before
  // the restart.
  gui_support::pump(30ms);
  tree.addUsbPort("ttyACM0", reset.device().substr(std::string("/dev/").size()), "239a", "8052", "1-3");
  ASSERT_TRUE(gui_support::pumpUntil([&] { return window->updating == 0; }, 60s));

  EXPECT_EQ(testing_support::filesBelow(board.path()), before);
  EXPECT_EQ(reset.receive(1, 1s), "\x04");
  auto lines = gui_support::terminalLines(*window);
  EXPECT_THAT(lines, testing::Contains(testing::StartsWith("The board's serial port went away during the update (")));
  EXPECT_THAT(lines, testing::Contains("The board's old files were put back."));
  EXPECT_THAT(lines, testing::Contains("Start!"));
  EXPECT_THAT(lines.back(), testing::StartsWith("Update FAILED: "));
}

}  // namespace
