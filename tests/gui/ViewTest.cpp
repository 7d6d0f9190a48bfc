// Hide and Show: the Delete button and the terminal leave and come back,
// nothing else moves, and Show says where the board and the working folder are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GuiFixture.h"

namespace {

using gui_support::drives;
using testing_support::CapturedOutput;
using testing_support::TempDir;

class HideShow : public gui_support::WindowTest {
 protected:
  void SetUp() override {
    reset();
    // The working folder must lie on a drive to be shown as a drive path.
    drives().set('c', "/", "");
    WindowTest::SetUp();
  }
  void TearDown() override {
    WindowTest::TearDown();
    reset();
  }
  static void reset() {
    for (char l = 'a'; l <= 'z'; ++l) drives().remove(l);
  }
  void click(wxButton* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
  }
  bool bothShown() const { return window->buttonDelete->IsShown() && window->terminal->IsShown(); }
  bool bothHidden() const { return !window->buttonDelete->IsShown() && !window->terminal->IsShown(); }
  std::vector<wxPoint> places() const {
    std::vector<wxPoint> p;
    for (wxWindow* w : window->panel->GetChildren()) p.push_back(w->GetPosition());
    return p;
  }
  CapturedOutput out;
};

TEST_F(HideShow, HideTakesBothOutOfViewAndMovesNothing) {
  const auto before = places();
  for (int i = 0; i < 2; ++i) {
    click(window->buttonHide);
    EXPECT_TRUE(bothHidden());
  }
  EXPECT_EQ(out.lines(), (std::vector<std::string>{"onbuttonHide", "onbuttonHide"}));
  EXPECT_EQ(places(), before);
  EXPECT_TRUE(window->buttonCopy->IsShown());
}

TEST_F(HideShow, ShowWithoutBoardWritesAllItsLines) {
  click(window->buttonHide);
  out.clear();
  click(window->buttonShow);
  EXPECT_TRUE(bothShown());
  auto lines = out.lines();
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], "c:\\    found");
  EXPECT_EQ(lines[8], "k:\\ CIRCUITPY drive not found");
  EXPECT_EQ(lines[9], "onbuttonShow None");
  ASSERT_TRUE(lines[10].starts_with("file_path "));
  ASSERT_TRUE(lines[11].starts_with("cwd_path "));
  const std::string filePath = lines[10].substr(10), cwdPath = lines[11].substr(9);
  EXPECT_EQ(filePath, cwdPath);
  EXPECT_FALSE(filePath.empty());
}

TEST_F(HideShow, ShowNamesTheBoardAndChangesNothingWhenShown) {
  TempDir board;
  drives().set('f', board.path(), "CIRCUITPY");
  window->updating = 5;
  click(window->buttonShow);
  EXPECT_TRUE(bothShown());
  auto lines = out.lines();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[3], "f:\\ CIRCUITPY   found");
  EXPECT_EQ(lines[4], "onbuttonShow f:\\");
  EXPECT_EQ(window->updating, 5);
}

TEST_F(HideShow, LinesWrittenWhileHiddenAreThereAfterShow) {
  click(window->buttonHide);
  window->termprint("written while hidden");
  click(window->buttonShow);
  EXPECT_TRUE(bothShown());
  EXPECT_NE(window->terminal->GetValue().Find("written while hidden"), wxNOT_FOUND);
}

}  // namespace
