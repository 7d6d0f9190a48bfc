/*
 * Checks the main frame as built: where each control sits and how it is sized, numbered and
 * labelled, the frame's title, size and centring, the terminal's style and the fields' starting
 * values. It also checks which handlers are bound on which object, the text termprint stores, the
 * timer's ticking, and that a handler that throws is reported while the event loop keeps running.
 * Most tests get `window` from the WindowTest fixture; the timer test builds and destroys its own
 * frame.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/display.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "CapturedErrors.h"
#include "GuiFixture.h"

using gui_support::pumpUntil;
using gui_support::WindowTest;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

// One row per control. `control` picks the control out of a frame, so the table can exist before
// any frame does.
struct ControlCase {
  const char* name;
  std::function<wxWindow*(Updater&)> control;
  wxPoint position;
  wxSize size;  // wxDefaultSize: the toolkit's own size for the control
  int id;       // wxID_ANY: an id generated for the control
  const char* label;
};
// Makes gtest name the row in failure messages instead of dumping the struct's bytes.
void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }

class WindowControlTest : public WindowTest, public testing::WithParamInterface<ControlCase> {};

TEST_P(WindowControlTest, SitsOnThePanelAsLaidOut) {
  const ControlCase& c = GetParam();
  wxWindow* control = c.control(*window);
  EXPECT_EQ(control->GetParent(), window->panel);
  EXPECT_EQ(control->GetPosition(), c.position);
  // wxDefaultSize in the table means the control must keep the toolkit's best size, so the button
  // row isn't pinned to one theme's font metrics.
  EXPECT_EQ(control->GetSize(), c.size == wxDefaultSize ? control->GetBestSize() : c.size);
  // An id the control was given automatically only has to lie in wx's automatic range, whatever
  // its value; fixed ids such as wxID_OK are compared exactly. The id is streamed so a failure
  // shows it.
  if (c.id == wxID_ANY) {
    EXPECT_TRUE(wxWindowID(control->GetId()) <= wxID_AUTO_HIGHEST && control->GetId() >= wxID_AUTO_LOWEST)
        << control->GetId();
  } else {
    EXPECT_EQ(control->GetId(), c.id);
  }
  EXPECT_EQ(control->GetLabel(), c.label);
}

// The six row buttons keep their default size; only their x differs, in steps of 90 from 25 to
// 475, all at y 300.
const wxSize buttonRowSize = wxDefaultSize;

// Each case is named by its `name`, so a failure reads like SitsOnThePanelAsLaidOut/buttonStop.
INSTANTIATE_TEST_SUITE_P(
    Controls, WindowControlTest,
    testing::Values(
        ControlCase{"text0", [](Updater& u) { return u.text0; }, {10, 10}, {300, 20}, wxID_ANY, "Updater"},
        ControlCase{
            "buttonUpdate", [](Updater& u) { return u.buttonUpdate; }, {10, 30}, {560, 30}, wxID_ANY, "Update v 49"},
        ControlCase{
            "buttonCancel", [](Updater& u) { return u.buttonCancel; }, {10, 60}, {560, 30}, wxID_CANCEL, "Beenden"},
        ControlCase{"buttonStop", [](Updater& u) { return u.buttonStop; }, {25, 300}, buttonRowSize, wxID_ANY, "Stop"},
        ControlCase{
            "buttonStart", [](Updater& u) { return u.buttonStart; }, {115, 300}, buttonRowSize, wxID_ANY, "Start"},
        ControlCase{
            "buttonDelete", [](Updater& u) { return u.buttonDelete; }, {205, 300}, buttonRowSize, wxID_ANY, "Delete"},
        ControlCase{"buttonCopy", [](Updater& u) { return u.buttonCopy; }, {295, 300}, buttonRowSize, wxID_OK, "Copy"},
        ControlCase{"buttonHide", [](Updater& u) { return u.buttonHide; }, {385, 300}, buttonRowSize, wxID_ANY, "Hide"},
        ControlCase{"buttonShow", [](Updater& u) { return u.buttonShow; }, {475, 300}, buttonRowSize, wxID_ANY, "Show"},
        ControlCase{"terminal", [](Updater& u) { return u.terminal; }, {10, 100}, {560, 160}, wxID_ANY, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, FrameIsATopLevelWindowOf600By400CentredOnTheScreen) {
  EXPECT_EQ(window->GetParent(), nullptr);
  EXPECT_EQ(window->GetTitle(), "Orvik Utility");
  EXPECT_EQ(window->GetSize(), wxSize(600, 400));
  const wxSize screen = wxGetDisplaySize();
  // Centring uses integer halves of the spare space: on a 1920x1080 display, (1920-600)/2 = 660
  // and (1080-400)/2 = 340.
  EXPECT_EQ(window->GetPosition(), wxPoint((screen.x - 600) / 2, (screen.y - 400) / 2));
  EXPECT_EQ(window->panel->GetParent(), window);
}

TEST_F(WindowTest, TerminalIsMultiLineWithoutWrapAndEmpty) {
  EXPECT_TRUE(window->terminal->IsMultiLine());
  EXPECT_TRUE(window->terminal->HasFlag(wxTE_MULTILINE));
  EXPECT_TRUE(window->terminal->HasFlag(wxTE_DONTWRAP));
  EXPECT_EQ(window->terminal->GetValue(), "");
}

TEST_F(WindowTest, AttributesStartAsBuilt) {
  EXPECT_EQ(window->UpdateLabel, "Update v 49");
  EXPECT_EQ(window->xpos, 565);
  EXPECT_EQ(window->tics, 0);
  EXPECT_FALSE(window->orvikport.has_value());
  EXPECT_EQ(window->serialport, nullptr);
  EXPECT_THAT(window->deletelist, IsEmpty());
  EXPECT_THAT(window->copylist, IsEmpty());
  EXPECT_THAT(window->dirlist, IsEmpty());
  EXPECT_EQ(window->inctone, 0);
  EXPECT_EQ(window->thetone, 0);
  EXPECT_EQ(window->updating, 0);
  EXPECT_EQ(window->actions, 0);
}

// ProcessWindowEventLocally runs only the handlers on the object itself, so true proves each of
// these four buttons has its own binding. Unbind returns true only when exactly that binding
// existed. Once the frame's bindings are removed, a Stop click processed on the frame must find
// nothing.
TEST_F(WindowTest, ButtonsAreBoundOnThemselvesAndTheFrameOnItself) {
  // Handled by the button's own handlers, without the event travelling up.
  for (wxButton* b : {window->buttonStop, window->buttonStart, window->buttonDelete, window->buttonCopy}) {
    wxCommandEvent click(wxEVT_BUTTON, b->GetId());
    click.SetEventObject(b);
    EXPECT_TRUE(b->ProcessWindowEventLocally(click)) << b->GetLabel();
  }
  EXPECT_TRUE(window->buttonHide->Unbind(wxEVT_BUTTON, &Updater::onbuttonHide, window));
  EXPECT_TRUE(window->buttonShow->Unbind(wxEVT_BUTTON, &Updater::onbuttonShow, window));
  EXPECT_TRUE(window->buttonCancel->Unbind(wxEVT_BUTTON, &Updater::onButtonCancel, window));
  EXPECT_TRUE(window->buttonUpdate->Unbind(wxEVT_BUTTON, &Updater::onButtonUpdate, window));
  // The timer binding is matched by the timer's id, so it must sit on the frame for that id.
  EXPECT_TRUE(window->Unbind(wxEVT_TIMER, &Updater::on_timer, window, window->timer.GetId()));
  EXPECT_TRUE(window->Unbind(wxEVT_CLOSE_WINDOW, &Updater::onClose, window));
  EXPECT_TRUE(window->Unbind(wxEVT_DESTROY, &Updater::onDestroy, window));

  wxCommandEvent click(wxEVT_BUTTON, window->buttonStop->GetId());
  EXPECT_FALSE(window->ProcessWindowEventLocally(click)) << "a button handler is bound on the frame";
}

struct TermprintCase {
  const char* name;
  std::vector<wxString> texts;
  wxString stored;
  std::vector<wxString> shownLines;
};
// Prints the stored text quoted, so carriage returns show in a failure.
void PrintTo(const TermprintCase& c, std::ostream* os) { *os << testing::PrintToString(c.stored.utf8_string()); }

class TermprintTest : public WindowTest, public testing::WithParamInterface<TermprintCase> {
 protected:
  // Reads the lines as the control itself splits them, which shows how it treats \r.
  std::vector<wxString> shownLines() const {
    std::vector<wxString> lines;
    for (int i = 0; i < window->terminal->GetNumberOfLines(); ++i) lines.push_back(window->terminal->GetLineText(i));
    return lines;
  }
};

// GTK keeps the carriage return in the text and ends a shown line with it.
TEST_P(TermprintTest, AddsOneCarriageReturnAndNoLineFeed) {
  // One \r is appended per call and nothing else: {"abc", "", "de"} stores "abc\r\rde\r" and shows
  // abc, "", de, then an empty line after the last \r. In " x \n" both the \n and the added \r end
  // a line, giving " x ", "", "".
  for (const auto& text : GetParam().texts) window->termprint(text);
  EXPECT_EQ(window->terminal->GetValue(), GetParam().stored);
  EXPECT_THAT(shownLines(), ElementsAreArray(GetParam().shownLines));
}

INSTANTIATE_TEST_SUITE_P(Texts, TermprintTest,
                         testing::Values(TermprintCase{"OneText", {"abc"}, "abc\r", {"abc", ""}},
                                         TermprintCase{"Empty", {""}, "\r", {"", ""}},
                                         TermprintCase{
                                             "ThreeTexts", {"abc", "", "de"}, "abc\r\rde\r", {"abc", "", "de", ""}},
                                         TermprintCase{"LineFeedInside", {" x \n"}, " x \n\r", {" x ", "", ""}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Built without the fixture, so tics can be read right after construction, before Show and before
// the loop runs. Requiring more than 2 ticks shows the timer repeats. Destroy leaves the deletion
// to the loop, and the final 50 ms pump lets it finish inside the test.
TEST(WindowTimer, TicksEvery10MsContinuouslyOnceTheLoopRuns) {
  auto* window = new Updater(nullptr, "Orvik Utility");
  EXPECT_TRUE(window->timer.IsRunning());
  EXPECT_EQ(window->timer.GetInterval(), 10);
  EXPECT_FALSE(window->timer.IsOneShot());
  EXPECT_EQ(window->tics, 0) << "a tick before the constructor returned";
  window->Show();
  EXPECT_TRUE(pumpUntil([&] { return window->tics > 2; }));
  window->Destroy();
  gui_support::pump(std::chrono::milliseconds(50));
}

// A handler that fails: bound as a lambda, or as a method, which wx calls on
// different paths.
class ThrowingHandler : public wxEvtHandler {
 public:
  // Throws an int, not a std::exception, so the report has no message to quote; the Method case
  // expects "unknown failure" instead.
  void onClick(wxCommandEvent&) { throw 42; }
};

// `bind` attaches a failing handler to the button; `report` is the text the error output must then
// contain.
struct FailingHandlerCase {
  const char* name;
  std::function<void(wxButton*, ThrowingHandler&)> bind;
  const char* report;
};
void PrintTo(const FailingHandlerCase& c, std::ostream* os) { *os << c.name; }

class HandlerFailureTest : public WindowTest, public testing::WithParamInterface<FailingHandlerCase> {};

// Events are queued with AddPendingEvent and handled inside pumpUntil, so the throw goes through
// the event loop's own handling instead of straight back to the test. The timer runs at 10 ms so
// tics keep rising while events are pumped.
TEST_P(HandlerFailureTest, IsReportedOnTheErrorOutputAndTheLoopGoesOn) {
  testing_support::CapturedErrors errors;
  ThrowingHandler thrower;
  wxButton* button = window->buttonStop;
  GetParam().bind(button, thrower);
  int laterClicks = 0;
  window->buttonStart->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++laterClicks; });
  window->timer.Start(10);

  wxCommandEvent click(wxEVT_BUTTON, button->GetId());
  click.SetEventObject(button);
  button->GetEventHandler()->AddPendingEvent(click);
  ASSERT_TRUE(pumpUntil([&] { return errors.text().find(GetParam().report) != std::string::npos; }));

  // Taken after the failure: tics rising past this value, together with the later Start click
  // being handled, shows the loop went on afterwards.
  const long tics = window->tics;
  wxCommandEvent later(wxEVT_BUTTON, window->buttonStart->GetId());
  later.SetEventObject(window->buttonStart);
  window->buttonStart->GetEventHandler()->AddPendingEvent(later);
  EXPECT_TRUE(pumpUntil([&] { return laterClicks == 1 && window->tics > tics; }));
  EXPECT_THAT(errors.text(), HasSubstr("event handler failed"));
}

INSTANTIATE_TEST_SUITE_P(Handlers, HandlerFailureTest,
                         testing::Values(FailingHandlerCase{"Lambda",
                                                            [](wxButton* b, ThrowingHandler&) {
                                                              // The exception's message is what the Lambda case
                                                              // expects in the report.
                                                              b->Bind(wxEVT_BUTTON, [](wxCommandEvent&) {
                                                                throw std::runtime_error("the handler gave up");
                                                              });
                                                            },
                                                            "the handler gave up"},
                                         FailingHandlerCase{"Method",
                                                            [](wxButton* b, ThrowingHandler& t) {
                                                              // Bound as a member function on `thrower`, which wx
                                                              // calls on a different path than a bound lambda.
                                                              b->Bind(wxEVT_BUTTON, &ThrowingHandler::onClick, &t);
                                                            },
                                                            "unknown failure"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
