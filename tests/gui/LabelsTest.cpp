// The update and cancel buttons: the start of an update, the tick count on
// the cancel button, and the update button's label from the connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GuiFixture.h"
#include "PresentPort.h"
#include "platform/Facilities.h"

namespace {

using gui_support::drives;
using testing_support::CapturedOutput;
using testing_support::TempDir;


// Removes every letter, so no drive from an earlier test stays visible.
void removeAllDrives() {
  for (char l = 'a'; l <= 'z'; ++l) drives().remove(l);
}

class UpdateControl : public gui_support::WindowTest {
 protected:
  // Drives are cleared before the base SetUp builds the window, and again after TearDown destroys
  // it.
  void SetUp() override {
    removeAllDrives();
    WindowTest::SetUp();
  }
  void TearDown() override {
    WindowTest::TearDown();
    removeAllDrives();
  }
  void click(wxButton* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
  }
  // Serves the temporary board folder as c: with the volume label CIRCUITPY.
  void plugBoard() { drives().set('c', board.path(), "CIRCUITPY"); }
  // What the window wrote, without the tone thread's own lines.
  std::vector<std::string> windowLines() const {
    // Drops the "wait" and "start " lines, leaving what the window printed.
    std::vector<std::string> lines = out.lines();
    std::erase_if(lines, [](const std::string& l) { return l == "wait" || l.starts_with("start "); });
    return lines;
  }
  // Keeps only the "beep " requests, whose ends carry the requested numbers.
  std::vector<std::string> toneRequests() const {
    std::vector<std::string> lines = out.lines();
    std::erase_if(lines, [](const std::string& l) { return !l.starts_with("beep "); });
    return lines;
  }
  // A volume lookup writes its first line for c:.
  long volumeLookups() const {
    auto lines = out.lines();
    return std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("c:\\ "); });
  }
  TempDir board;
  CapturedOutput out;
};

// Each row sets whether a port and a board exist, then checks the label, the number of volume
// lookups and the drive queries. With a port but no board, the window looks up twice, so it asks 2
// × 9 = 18 drives.
TEST_F(UpdateControl, LabelFollowsPortAndVolume) {
  struct Row {
    bool port, board;
    std::string label;
    long lookups;
  } rows[] = {
      {true, true, "Update v 49", 1},
      {false, true, "Keine Verbindung zu: Serial Port ", 1},
      {true, false, "Keine Verbindung zu: Orvik drive", 2},
      {false, false, "Keine Verbindung zu: Serial Port und Orvik drive", 1},
  };
  for (const auto& row : rows) {
    if (row.port) {
      window->serialport = std::make_unique<testing_support::PresentPort>();
    } else {
      window->serialport.reset();
    }
    removeAllDrives();
    if (row.board) plugBoard();
    // Output and query count are reset, so each row's counts are its own.
    out.clear();
    drives().lookups = 0;
    window->UpdateButtonLabel();
    EXPECT_EQ(window->buttonUpdate->GetLabel(), row.label) << row.label;
    EXPECT_EQ(volumeLookups(), row.lookups) << row.label;
    // The board sits at c:, so a lookup that finds it asks one drive, one
    // that misses asks all nine.
    EXPECT_EQ(drives().lookups, row.board ? row.lookups : 9 * row.lookups) << row.label;
  }
}

// The board appears between the two lookups of one refresh.
TEST_F(UpdateControl, VolumeArrivingBetweenTheLookups) {
  // Answers nothing for the first nine queries, then c. The first lookup asks all nine letters and
  // misses; the second finds c on its first query, for 10 queries in all.
  struct ArrivingBoard final : platform::DriveTable {
    mutable int queries = 0;
    std::optional<platform::Drive> drive(char letter) const override {
      if (++queries > 9 && letter == 'c') return platform::Drive{'c', "CIRCUITPY", "/"};
      return std::nullopt;
    }
    std::optional<platform::Drive> driveHolding(const std::string&) const override { return std::nullopt; }
  } arriving;
  platform::install(arriving);
  window->serialport = std::make_unique<testing_support::PresentPort>();
  window->UpdateButtonLabel();
  // The shared table goes back before arriving leaves scope.
  platform::install(drives());
  // The two lookups disagree, which leaves nothing after "Keine Verbindung zu: ".
  EXPECT_EQ(window->buttonUpdate->GetLabel(), "Keine Verbindung zu: ");
  EXPECT_EQ(volumeLookups(), 2);
  EXPECT_EQ(arriving.queries, 10);
}

// A press with neither port nor board still starts: updating and actions become 1, the cancel
// label shows the count, the update button is disabled and one tone ending in 880 200 is
// requested.
TEST_F(UpdateControl, PressStartsTheSequenceWithoutAnyDevice) {
  click(window->buttonUpdate);
  EXPECT_EQ(window->updating, 1);
  EXPECT_EQ(window->actions, 1);
  EXPECT_EQ(window->buttonCancel->GetLabel(), "Bitte warten. 1");
  EXPECT_FALSE(window->buttonUpdate->IsEnabled());
  EXPECT_EQ(windowLines().front(), "onButtonUpdate");
  ASSERT_EQ(toneRequests().size(), 1u);
  EXPECT_TRUE(toneRequests()[0].ends_with(" 880 200")) << toneRequests()[0];
  // Each tick adds one to actions and the cancel label follows it.
  tick();
  EXPECT_EQ(window->actions, 2);
  EXPECT_EQ(window->buttonCancel->GetLabel(), "Bitte warten. 2");
}

TEST_F(UpdateControl, PressWhileUpdatingOnlyAsksForTheLowTone) {
  click(window->buttonUpdate);
  const wxString cancelLabel = window->buttonCancel->GetLabel();
  out.clear();
  wxCommandEvent event(wxEVT_BUTTON, window->buttonUpdate->GetId());
  // Called directly because the update button is disabled and a click would not be processed the
  // same way.
  window->onButtonUpdate(event);
  EXPECT_EQ(window->updating, 1);
  EXPECT_EQ(window->actions, 1);
  EXPECT_EQ(window->buttonCancel->GetLabel(), cancelLabel);
  EXPECT_FALSE(window->buttonUpdate->IsEnabled());
  ASSERT_EQ(toneRequests().size(), 1u);
  EXPECT_TRUE(toneRequests()[0].ends_with(" 220 100")) << toneRequests()[0];
}

// Once updating is back to 0, a press restarts the count at 1 instead of going on from 57.
TEST_F(UpdateControl, NewPressAfterTheEndCountsFromOne) {
  click(window->buttonUpdate);
  window->actions = 57;
  window->updating = 0;
  click(window->buttonUpdate);
  EXPECT_EQ(window->actions, 1);
  EXPECT_EQ(window->buttonCancel->GetLabel(), "Bitte warten. 1");
}

TEST_F(UpdateControl, CancelWhileUpdatingOnlyWritesItsLine) {
  click(window->buttonUpdate);
  out.clear();
  click(window->buttonCancel);
  // Lets any pending close run before checking that the window is still alive.
  wxTheApp->Yield(true);
  EXPECT_EQ(windowLines(), std::vector<std::string>{"onButtonCancel"});
  EXPECT_TRUE(window->IsShown());
  EXPECT_FALSE(window->IsBeingDeleted());
  EXPECT_EQ(window->updating, 1);
  tick();
  EXPECT_EQ(window->buttonCancel->GetLabel(), "Bitte warten. 2");
}

// With no update running, cancel goes through onClose and the window is scheduled for destruction.
TEST_F(UpdateControl, CancelWithoutUpdateClosesTheWindow) {
  click(window->buttonCancel);
  EXPECT_EQ(windowLines(), (std::vector<std::string>{"onButtonCancel", "In onClose"}));
  EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(window));
}

}  // namespace
