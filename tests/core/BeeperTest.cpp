/*
 * Tests MyBeeps::Beeper, which plays requests on its own named tone thread, against a recording
 * speaker, a speaker that holds each tone until released, and speakers that fail. A fake clock
 * records the thread's pauses and can hold it in one. The tests read the tone thread's lines and
 * the callers' "beep" lines from captured output, separated by their prefix. They also check the
 * thread's scheduler state and context switches to prove that it sleeps while idle. TearDown frees
 * a held clock and speaker before destroying the player, so a thread stopped mid-pause or mid-tone
 * can finish.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CapturedErrors.h"
#include "Eventually.h"
#include "MyBeeps.h"
#include "TestFacilities.h"
#include "ThreadNames.h"
#include "platform/linux/AlsaSpeaker.h"

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing_support::eventually;

namespace {

const std::string hyphens = "--------------------------";

// The line the tone thread writes as a tone starts, for example "start 880 200 " followed by the
// hyphens.
std::string startLine(int freq, int duration) {
  return "start " + std::to_string(freq) + " " + std::to_string(duration) + " " + hyphens;
}

std::optional<testing_support::ThreadActivity> toneThread() { return testing_support::threadActivity("beeper_worker"); }
// 'S' is the sleeping state; a thread that no longer exists gives an empty optional and is not
// asleep.
bool asleep(const std::optional<testing_support::ThreadActivity>& t) { return t && t->state == 'S'; }

bool aThreadIsNamed(const std::string& name) {
  auto names = testing_support::threadNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A speaker whose tone lasts until the test lets it end.
class HeldSpeaker final : public platform::Speaker {
 public:
  bool tone(int hertz, int milliseconds) override {
    std::unique_lock lock(mutex_);
    tones_.push_back({hertz, milliseconds});
    // The predicate lets a tone return at once when open() came before it, and it guards against
    // spurious wake-ups.
    ended_.wait(lock, [this] { return open_; });
    return true;
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    // Notifies after the lock is dropped, so the woken tone does not block straight away on the
    // mutex.
    ended_.notify_all();
  }
  size_t started() const {
    std::lock_guard lock(mutex_);
    return tones_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable ended_;
  bool open_ = false;
  std::vector<testing_support::RecordingSpeaker::Tone> tones_;
};

class BeeperTest : public testing::Test {
 protected:
  void TearDown() override {
    // A thread held in a pause or a tone could not end.
    clock.release();
    heldSpeaker.open();
    // The player is destroyed only after both holds are freed.
    beeper.reset();
  }

  // Starts the player and waits until it is idle.
  MyBeeps::Beeper& start(platform::Speaker& s) {
    beeper = std::make_unique<MyBeeps::Beeper>(s, clock);
    // A single tone-thread line is the first "wait", which means the thread has started and is
    // idle.
    EXPECT_TRUE(eventually([&] { return toneThreadLines().size() == 1; }));
    return *beeper;
  }
  MyBeeps::Beeper& start() { return start(speaker); }

  // The tone thread's lines; the callers' "beep " lines come in no fixed
  // order with them.
  std::vector<std::string> toneThreadLines() const {
    std::vector<std::string> result;
    for (auto& line : out.lines())
      if (!line.starts_with("beep ")) result.push_back(line);
    return result;
  }
  std::vector<std::string> beepLines() const {
    std::vector<std::string> result;
    for (auto& line : out.lines())
      if (line.starts_with("beep ")) result.push_back(line);
    return result;
  }
  std::vector<std::pair<int, int>> played() const {
    std::vector<std::pair<int, int>> result;
    for (auto t : speaker.tones()) result.emplace_back(t.hertz, t.milliseconds);
    return result;
  }
  // Holds the thread in the pause after a first tone of 880 Hz.
  void holdInPauseAfterATone(MyBeeps::Beeper& b) {
    clock.hold();
    b.Beep(880, 200);
    // One held sleep means the thread sits in the pause that follows the 880 Hz tone.
    ASSERT_TRUE(eventually([&] { return clock.held() == 1; }));
  }

  testing_support::CapturedOutput out;
  testing_support::RecordingSpeaker speaker;
  HeldSpeaker heldSpeaker;
  testing_support::FakeClock clock;
  std::unique_ptr<MyBeeps::Beeper> beeper;
};

TEST_F(BeeperTest, IdlePlayerWritesWaitOnceAndSleepsWithoutWaking) {
  start();
  ASSERT_TRUE(eventually([] { return asleep(toneThread()); }));
  // The switch count is read only once the thread sleeps, so the 100 ms that follow measure idle
  // wake-ups alone.
  const long switches = toneThread()->switches;
  std::this_thread::sleep_for(100ms);
  const auto after = toneThread();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->switches - switches, 0) << "wake-ups of the idle tone thread over 100 ms";
  EXPECT_EQ(after->state, 'S');
  EXPECT_THAT(out.lines(), ElementsAre("wait"));
  EXPECT_THAT(speaker.tones(), IsEmpty());
  EXPECT_THAT(clock.sleeps(), IsEmpty());
}

TEST_F(BeeperTest, ToneThreadCarriesItsName) {
  start();
  EXPECT_TRUE(eventually([] { return aThreadIsNamed("beeper_worker"); }));
}

class BeeperRequestTest : public BeeperTest, public testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(BeeperRequestTest, IdlePlayerPlaysTheRequestThenPausesTwoSeconds) {
  auto [freq, duration] = GetParam();
  auto& b = start();
  b.Beep(freq, duration);
  EXPECT_THAT(beepLines(), ElementsAre("beep  " + std::to_string(freq) + " " + std::to_string(duration)));
  // Three lines: the first wait, the tone, and the wait after the pause.
  ASSERT_TRUE(eventually([&] { return toneThreadLines().size() == 3; }));
  EXPECT_THAT(toneThreadLines(), ElementsAre("wait", startLine(freq, duration), "wait"));
  EXPECT_THAT(played(), ElementsAre(std::pair(freq, duration)));
  EXPECT_THAT(clock.sleeps(), ElementsAre(2000ms));
}

// A tone of no length is still played and still followed by the pause.
INSTANTIATE_TEST_SUITE_P(Requests, BeeperRequestTest,
                         testing::Values(std::pair(880, 200), std::pair(220, 100), std::pair(400, 0)),
                         [](const auto& info) {
                           // Test names such as "880Hz200ms" and "400Hz0ms".
                           return std::to_string(info.param.first) + "Hz" + std::to_string(info.param.second) + "ms";
                         });

// Requests made during the pause replace one another. The last one starts straight after the pause
// with no wait between, while each call still writes its own "beep" line.
TEST_F(BeeperTest, OnlyTheLastRequestDuringThePauseIsPlayedWithoutAWait) {
  auto& b = start();
  holdInPauseAfterATone(b);
  b.Beep(300, 10);
  b.Beep(400, 20);
  b.Beep(500, 30);
  clock.release();
  ASSERT_TRUE(eventually([&] { return toneThreadLines().size() == 4; }));
  EXPECT_THAT(toneThreadLines(), ElementsAre("wait", startLine(880, 200), startLine(500, 30), "wait"));
  EXPECT_THAT(played(), ElementsAre(std::pair(880, 200), std::pair(500, 30)));
  EXPECT_THAT(clock.sleeps(), ElementsAre(2000ms, 2000ms));
  EXPECT_THAT(beepLines(), ElementsAre("beep  880 200", "beep  300 10", "beep  400 20", "beep  500 30"));
}

class BeeperCancelTest : public BeeperTest, public testing::WithParamInterface<int> {};

// A frequency of 0 or less is a cancel, and on an idle player there is nothing to cancel, so
// nothing plays.
TEST_P(BeeperCancelTest, IdlePlayerPlaysNothing) {
  auto& b = start();
  ASSERT_TRUE(eventually([] { return asleep(toneThread()); }));
  const long switches = toneThread()->switches;
  b.Beep(GetParam(), 50);
  // The request wakes the thread; asleep again, it has looked at it.
  ASSERT_TRUE(eventually([&] {
    auto t = toneThread();
    // A rise in switches shows that the thread woke for the request before it went back to sleep.
    return asleep(t) && t->switches > switches;
  }));
  EXPECT_THAT(toneThreadLines(), ElementsAre("wait"));
  EXPECT_THAT(speaker.tones(), IsEmpty());
}

TEST_P(BeeperCancelTest, CancelsTheRequestPendingInThePause) {
  auto& b = start();
  holdInPauseAfterATone(b);
  b.Beep(440, 100);
  // The cancel replaces the 440 Hz request while it is still pending in the pause.
  b.Beep(GetParam(), 0);
  clock.release();
  // Once the thread waits again the cancelled request can never be played.
  ASSERT_TRUE(eventually([&] { return toneThreadLines().size() == 3; }));
  EXPECT_THAT(toneThreadLines(), ElementsAre("wait", startLine(880, 200), "wait"));
  EXPECT_THAT(played(), ElementsAre(std::pair(880, 200)));
}

// The names are "0", "Minus1" and "Lowest"; INT_MIN gets a name of its own because negating it
// overflows.
INSTANTIATE_TEST_SUITE_P(NothingAbove0, BeeperCancelTest, testing::Values(0, -1, INT_MIN), [](const auto& info) {
  return info.param == INT_MIN ? std::string("Lowest")
         : info.param < 0      ? "Minus" + std::to_string(-info.param)
                               : std::to_string(info.param);
});

// A cancel cannot cut short a tone that is already playing. The tone ends, its pause still
// follows, and the speaker is asked for no second tone.
TEST_F(BeeperTest, CancelWhileATonePlaysLetsItEndThenWaits) {
  auto& b = start(heldSpeaker);
  b.Beep(880, 200);
  ASSERT_TRUE(eventually([&] { return heldSpeaker.started() == 1; }));
  b.Beep(0, 0);  // returns although the tone thread is busy
  EXPECT_THAT(beepLines(), ElementsAre("beep  880 200", "beep  0 0"));
  heldSpeaker.open();
  ASSERT_TRUE(eventually([&] { return toneThreadLines().size() == 3; }));
  EXPECT_THAT(toneThreadLines(), ElementsAre("wait", startLine(880, 200), "wait"));
  EXPECT_EQ(heldSpeaker.started(), 1u);
  EXPECT_THAT(clock.sleeps(), ElementsAre(2000ms));
}

// The speaker fails by its result, or, like the ALSA backend on a machine
// without that device, with an exception that tells why.
struct FailingSpeakerCase {
  const char* name;
  std::function<std::unique_ptr<platform::Speaker>()> make;
  const char* report;
};
// Lets gtest print a case by its name instead of by its bytes.
void PrintTo(const FailingSpeakerCase& c, std::ostream* os) { *os << c.name; }

class BeeperFailureTest : public BeeperTest, public testing::WithParamInterface<FailingSpeakerCase> {
 protected:
  // Outlives the tone thread: TearDown ends the player first.
  std::unique_ptr<platform::Speaker> failing = GetParam().make();
};

TEST_P(BeeperFailureTest, FailingToneEndsOnlyTheToneThreadReportedOnce) {
  testing_support::CapturedErrors errors;
  auto& b = start(*failing);
  b.Beep(880, 200);
  // Waits for one whole error line, which ends with a newline.
  ASSERT_TRUE(eventually([&] { return errors.text().find('\n') != std::string::npos; }));
  ASSERT_TRUE(eventually([] { return !aThreadIsNamed("beeper_worker"); }));

  // Later requests still return and still write their lines, but with the thread gone nothing
  // plays and no pause is taken.
  b.Beep(440, 100);
  b.Beep(660, 100);
  EXPECT_THAT(beepLines(), ElementsAre("beep  880 200", "beep  440 100", "beep  660 100"));
  EXPECT_THAT(toneThreadLines(), ElementsAre("wait", startLine(880, 200)));
  EXPECT_THAT(clock.sleeps(), IsEmpty());
  // The failure is reported exactly once, prefixed with the thread's name, whether the speaker
  // returned false or threw.
  EXPECT_EQ(errors.text(), std::string("beeper_worker: ") + GetParam().report + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Speakers, BeeperFailureTest,
    testing::Values(FailingSpeakerCase{"FalseResult",
                                       [] {
                                         auto s = std::make_unique<testing_support::RecordingSpeaker>();
                                         s->failing = true;
                                         return s;
                                       },
                                       "the tone of 880 Hz for 200 ms could not be played"},
                    FailingSpeakerCase{"AlsaWithoutTheDevice",
                                       [] { return std::make_unique<platform::AlsaSpeaker>("orvik-no-such-device"); },
                                       "cannot open sound device \"orvik-no-such-device\": No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each of the two attempts must throw an error that names the device, and no text may reach the
// error output.
TEST(AlsaSpeaker, MissingDeviceFailsWithItsNameAndNothingElseOnTheErrorOutput) {
  testing_support::CapturedErrors errors;
  platform::AlsaSpeaker speaker("orvik-no-such-device");
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      speaker.tone(880, 200);
      ADD_FAILURE() << "played on a device that does not exist";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr("orvik-no-such-device"));
    }
  }
  EXPECT_EQ(errors.text(), "");
}

TEST(AlsaSpeaker, DefaultDevicePlaysOrFailsCleanly) {
  // Whether this machine has a sound card is not up to the test; a tone of
  // no length is silent where it has one.
  testing_support::CapturedErrors errors;
  try {
    // A tone of 0 ms stays silent on a machine that has a sound card.
    EXPECT_TRUE(platform::AlsaSpeaker().tone(440, 0));
  } catch (const std::runtime_error& e) {
    // Without a sound card, the error names the device that was tried.
    EXPECT_THAT(e.what(), HasSubstr("\"default\""));
  }
  // Rules out diagnostic text printed by the sound library itself.
  EXPECT_THAT(errors.text(), Not(HasSubstr("ALSA lib")));
}

}  // namespace
