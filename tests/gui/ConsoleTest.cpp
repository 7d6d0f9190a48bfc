// The device's serial console in the real window: a pseudo-terminal stands
// for the board, and a device tree in a temporary folder lists it as the
// kernel lists a USB serial port.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <wx/wupdlock.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "DeviceTree.h"
#include "Eventually.h"
#include "GuiFixture.h"
#include "PseudoTerminal.h"
#include "platform/Facilities.h"
#include "platform/linux/LinuxSerialPorts.h"

using namespace std::chrono_literals;
using gui_support::WindowTest;
using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::DeviceTree;
using testing_support::eventually;
using testing_support::openDescriptorCount;
using testing_support::PseudoTerminal;

namespace {

// A listing given by the test, for hardware id texts no kernel writes; the
// ports themselves are opened for real.
class ListedPorts final : public platform::SerialPorts {
 public:
  // list() returns ports as given; opened records each device passed to open, in order, before a
  // real Linux port is opened on it.
  std::vector<platform::PortInfo> ports;
  std::vector<std::string> opened;
  std::vector<platform::PortInfo> list() override { return ports; }
  std::unique_ptr<platform::SerialPort> open(const std::string& device,
                                             const platform::SerialSettings& settings) override {
    opened.push_back(device);
    return platform::LinuxSerialPorts().open(device, settings);
  }
};

// Standard output write by write. Diagnostic lines are single writes that
// end in a line feed; the console's pieces never hold one. The label
// refresh's drive lookups, which every tick prints, are left out.
class ConsoleOutput {
 public:
  // Swaps in this sink for the object's lifetime and puts the previous one back on destruction, so
  // objects made later should be destroyed first.
  ConsoleOutput() {
    previous_ = platform::setOutputSink([this](std::string_view text) {
      std::lock_guard lock(mutex_);
      // Writes ending in " drive not found\n" or "  found\n" are dropped. Every other write is
      // kept as one entry, under the mutex that the readers below also take.
      if (!text.ends_with(" drive not found\n") && !text.ends_with("  found\n")) writes_.emplace_back(text);
    });
  }
  ~ConsoleOutput() { platform::setOutputSink(std::move(previous_)); }
  std::vector<std::string> lines() const { return select(true); }
  std::vector<std::string> pieces() const { return select(false); }
  std::string text() const {
    std::string all;
    for (const auto& p : pieces()) all += p;
    return all;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    writes_.clear();
  }

 private:
  // A write ending in a line feed counts as a diagnostic and is returned without it; any other
  // write is a console piece. This split works because console pieces never carry a line feed.
  std::vector<std::string> select(bool diagnostic) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& w : writes_) {
      if (w.ends_with('\n') == diagnostic) out.push_back(diagnostic ? w.substr(0, w.size() - 1) : w);
    }
    return out;
  }
  mutable std::mutex mutex_;
  std::vector<std::string> writes_;
  platform::OutputSink previous_;
};

class ConsoleTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The installed ports are saved here and put back in TearDown after the window is gone.
    previous_ = &platform::serialPorts();
    // Listed in this order: another USB device, the board, a mainboard UART.
    tree.addUsbPort("ttyACM0", "ttyACM0", "2e8a", "000a", "1-1");
    tree.addUsbPort("ttyACM1", board.device().substr(std::string("/dev/").size()), "239a", "8052", "1-2");
    tree.addPlainPort("ttyS0", "ttyS0");
    platform::install(system);
  }
  void TearDown() override {
    WindowTest::TearDown();
    platform::install(*previous_);
  }

  // The board's port found in one tick and opened in the next.
  void connect() {
    tick();
    tick();
    ASSERT_TRUE(window->serialport);
    // Cleared, so each test sees only what follows the open.
    out.clear();
  }
  // Sends from the board, waits until the port has it all, and ticks.
  void drain(const std::string& bytes) {
    board.send(bytes);
    // Waits for exactly the sent count, which assumes nothing was waiting before; the tick then
    // drains it all.
    ASSERT_TRUE(eventually([&] { return window->serialport->waiting() == bytes.size(); }));
    tick();
  }
  std::wstring terminalText() const { return window->terminal->GetValue().ToStdWstring(); }

  PseudoTerminal board;
  DeviceTree tree;
  platform::LinuxSerialPorts system{tree.root().string()};
  ConsoleOutput out;
  // The lines the search prints: "port", the device, and the hardware id text built from the
  // tree's USB entries.
  const std::string otherLine = "port /dev/ttyACM0 USB VID:PID=2E8A:000A LOCATION=1-1:1.0";
  const std::string boardLine = "port " + board.device() + " USB VID:PID=239A:8052 LOCATION=1-2:1.0";

 private:
  platform::SerialPorts* previous_ = nullptr;
};

TEST_F(ConsoleTest, FoundInOneTickOpenedInTheNextQuietAfter) {
  tick();
  // The first tick lists ports and stops at the board, found by its USB id, so ttyS0 is never
  // printed and no port is opened yet.
  EXPECT_THAT(out.lines(), ElementsAre(otherLine, boardLine));
  ASSERT_TRUE(window->orvikport);
  EXPECT_EQ(window->orvikport->device, board.device());
  EXPECT_FALSE(window->serialport);

  out.clear();
  tick();
  // The second tick opens the board's port and prints exactly these three lines.
  EXPECT_THAT(out.lines(), ElementsAre("try openComPort", "is Open -> close it", "COM PORT now open !"));
  EXPECT_TRUE(window->serialport);

  out.clear();
  tick();
  tick();
  // With nothing arriving, later ticks print neither lines nor pieces.
  EXPECT_THAT(out.lines(), IsEmpty());
  EXPECT_THAT(out.pieces(), IsEmpty());
}

TEST_F(ConsoleTest, OpenDiscardsWhatArrivedBefore) {
  tick();
  // Sent after the board was found but before the open, so the open has to discard it and only
  // "fresh" may appear.
  board.send("stale");
  tick();
  out.clear();
  drain("fresh");
  EXPECT_EQ(out.text(), "fresh");
}

TEST_F(ConsoleTest, DrainShowsTheDevicesLinesWithoutLineFeeds) {
  connect();
  drain("abc\r\nde");
  // Pieces keep their carriage returns, and the terminal keeps \r where line feeds were dropped,
  // which is also where GetLineText splits lines.
  EXPECT_THAT(out.pieces(), ElementsAre("abc\r", "de"));
  EXPECT_EQ(terminalText(), L"abc\rde");
  drain("f\r\n");
  EXPECT_THAT(out.pieces(), ElementsAre("abc\r", "de", "f\r"));
  EXPECT_EQ(terminalText(), L"abc\rdef\r");
  EXPECT_EQ(window->terminal->GetLineText(0), "abc");
  EXPECT_EQ(window->terminal->GetLineText(1), "def");

  out.clear();
  // Bare line feeds give no pieces and add nothing to the terminal.
  drain("\n\n\n");
  EXPECT_THAT(out.pieces(), IsEmpty());
  EXPECT_EQ(terminalText(), L"abc\rdef\r");
}

TEST_F(ConsoleTest, TheRestAfterTheLastLineFeedGoesToTheInsertionPoint) {
  connect();
  drain("abc\r\n");
  window->terminal->SetInsertionPoint(0);
  drain("xy");  // WriteText, where the user left the insertion point
  EXPECT_EQ(terminalText(), L"xyabc\r");
  drain("z\r\n");  // AppendText, at the end
  EXPECT_EQ(terminalText(), L"xyabc\rz\r");
  window->terminal->SetInsertionPoint(0);
  // One read with both kinds: the finished lines go to the end, and the rest follows them even
  // though the insertion point was moved to 0.
  drain("1\r\n2\r\n3");  // the lines at the end, and the rest after them
  EXPECT_EQ(terminalText(), L"xyabc\rz\r1\r2\r3");
}

TEST_F(ConsoleTest, BytesAreShownAsLatin1Characters) {
  connect();
  // Two bytes show as two Latin-1 characters in the terminal; standard output gets their UTF-8
  // form, four bytes.
  drain("\xC3\xA4");
  EXPECT_EQ(terminalText(), L"\u00C3\u00A4");
  EXPECT_EQ(out.text(), "\xC3\x83\xC2\xA4");
}

TEST_F(ConsoleTest, AnyBytesAreShownWithoutHarm) {
  connect();
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  drain(all);
  drain("after\r\n");
  // Standard output has every byte but the line feed, 128 of them in two
  // bytes of UTF-8; the terminal cannot hold U+0000 and leaves it out.
  std::string shown = out.text();
  // 255 bytes without the line feed, one extra byte for each of the 128 high bytes, and the six of
  // "after\r": 255 + 128 + 6.
  EXPECT_EQ(shown.size(), 256 - 1 + 128 + 6);
  EXPECT_EQ(shown.substr(0, 3), std::string("\0\x01\x02", 3));
  std::wstring expected;
  // The terminal shows every byte from 1 to 255 but the line feed, each as its Latin-1 character.
  for (wchar_t c = 1; c < 256; ++c) {
    if (c != L'\n') expected += c;
  }
  EXPECT_EQ(terminalText(), expected + L"after\r");
  // The port is still open, so no byte value made the drain drop it.
  EXPECT_TRUE(window->serialport);
}

TEST_F(ConsoleTest, ADeviceThatNeverPausesCannotHoldTheWindow) {
  connect();
  std::atomic<bool> sending{true};
  std::thread flood([&] {
    const std::string line = std::string(1023, 'x') + "\n";
    // offer reports how many bytes it sent within 10 ms. at moves through the line and wraps, so
    // the board sends 1023 x's and a line feed without end.
    for (std::size_t at = 0; sending; at = (at + board.offer(line.substr(at), 10ms)) % line.size()) {
    }
  });
  for (int i = 0; i < 20; ++i) {
    out.clear();
    tick();
    // However much is waiting, one tick prints at most 64 KiB, so a single tick cannot hold the
    // window for long.
    EXPECT_LE(out.text().size(), 64u * 1024);
  }
  sending = false;
  flood.join();
  EXPECT_TRUE(window->serialport);
}

struct FloodCase {
  const char* name;
  int lineLength;     // with its carriage return and line feed; 0: no line ends at all
  std::size_t bytes;  // several times what the terminal keeps
};

TEST_F(ConsoleTest, UnderAFloodTheTerminalKeepsTheNewestTextWithinItsBound) {
  const FloodCase cases[] = {
      {"long lines, bound by characters", 200, 1'000'000},
      {"short lines, bound by lines", 8, 100'000},
      {"no line ends", 0, 1'000'000},
  };
  connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window->terminal->Clear();
    out.clear();
    // Numbered lines, so that a lost or repeated piece shows.
    std::string sent;
    // Each line is padded with zeros to lineLength, counting its \r\n, and ends in i mod 1000000.
    // Without line ends the letters run a to z over and over.
    for (int i = 0; sent.size() < c.bytes; ++i) {
      if (c.lineLength == 0) {
        sent += static_cast<char>('a' + i % 26);
      } else {
        const std::string number = std::to_string(i % 1'000'000);
        sent += std::string(c.lineLength - 2 - number.size(), '0') + number + "\r\n";
      }
    }
    std::string shown = sent;
    // What should be shown is the sent text without its line feeds.
    std::erase(shown, '\n');
    std::atomic<bool> done{false};
    std::thread flood([&] {
      board.send(sent);
      done = true;
    });
    // Ticks until the sender has finished and every shown character has reached standard output,
    // for at most two minutes.
    ASSERT_TRUE(eventually(
        [&] {
          tick();
          return done && out.text().size() == shown.size();
        },
        120s));
    flood.join();

    const std::wstring kept = terminalText();
    const long lines = window->terminal->GetNumberOfLines();
    EXPECT_LE(static_cast<long>(kept.size()), Updater::terminalMaxChars);
    EXPECT_LE(lines, Updater::terminalMaxLines);
    // The oldest went in blocks, the newest is there whole.
    EXPECT_TRUE(static_cast<long>(kept.size()) >= Updater::terminalMaxChars / 2 ||
                lines >= Updater::terminalMaxLines / 2);
    ASSERT_LE(kept.size(), shown.size());
    // The terminal must hold exactly the newest part of the shown text. Every byte sent here is
    // ASCII, so each byte matches one wide character.
    const std::string tail = shown.substr(shown.size() - kept.size());
    const std::wstring expectedTail(tail.begin(), tail.end());
    const auto differ = std::mismatch(kept.begin(), kept.end(), expectedTail.begin()).first - kept.begin();
    EXPECT_TRUE(kept == expectedTail) << "differs at " << differ << " of " << kept.size() << ": "
                                      << wxString(kept.substr(differ, 40)) << " | "
                                      << wxString(expectedTail.substr(differ, 40));
    if (c.lineLength > 0) {
      // The character just before the kept text is a carriage return, so trimming removed whole
      // lines only.
      EXPECT_EQ(shown[shown.size() - kept.size() - 1], '\r') << "cut within a line";
    }
  }
  EXPECT_TRUE(window->serialport);
}

TEST_F(ConsoleTest, TerminalLinesAreBoundedAsTheConsoleIs) {
  {
    // Redraws are held until the scope ends, so the terminal is not redrawn after every line.
    wxWindowUpdateLocker oneRedraw(window->terminal);
    for (int i = 0; i < Updater::terminalMaxLines + 100; ++i) window->termprint(std::to_string(i));
  }
  const auto lines = terminalLines();
  EXPECT_LE(static_cast<long>(lines.size()), Updater::terminalMaxLines);
  EXPECT_GE(static_cast<long>(lines.size()), Updater::terminalMaxLines / 2);
  ASSERT_FALSE(lines.empty());
  // The kept lines are the newest and consecutive: the first is the total printed minus the number
  // kept.
  EXPECT_EQ(lines.front(), std::to_string(Updater::terminalMaxLines + 100 - static_cast<long>(lines.size())));
  EXPECT_EQ(lines.back(), std::to_string(Updater::terminalMaxLines + 99));
}

TEST_F(ConsoleTest, StopSendsTwoInterruptsHalfASecondApartStartOneRestart) {
  connect();
  window->terminal->Clear();
  window->onbuttonStop();
  // Prints its name and the byte it sends, writes 0x03 twice with one 500 ms sleep between them on
  // the test clock, and shows Stop! in the terminal.
  EXPECT_THAT(out.lines(), ElementsAre("onbuttonStop", "[0x03]"));
  // Asking for three bytes, with 200 ms to wait, shows that only two were sent.
  EXPECT_EQ(board.receive(3, 200ms), "\x03\x03");
  EXPECT_THAT(gui_support::clock().sleeps(), ElementsAre(500ms));
  EXPECT_EQ(terminalText(), L"Stop!\r");

  out.clear();
  gui_support::clock().clear();
  // Start is clicked through the event system, so the button's binding is covered as well as the
  // handler.
  wxCommandEvent click(wxEVT_BUTTON, window->buttonStart->GetId());
  click.SetEventObject(window->buttonStart);
  window->buttonStart->GetEventHandler()->ProcessEvent(click);
  EXPECT_THAT(out.lines(), ElementsAre("onbuttonStart", "[0x04]"));
  // A single 0x04 arrives, and no sleep is recorded.
  EXPECT_EQ(board.receive(2, 200ms), "\x04");
  EXPECT_THAT(gui_support::clock().sleeps(), IsEmpty());
  EXPECT_EQ(terminalText(), L"Stop!\rStart!\r");
}

TEST_F(ConsoleTest, WithoutAHandleStopAndStartOnlySayTheirName) {
  tick();  // found, not yet open
  out.clear();
  window->onbuttonStop();
  window->onbuttonStart();
  EXPECT_THAT(out.lines(), ElementsAre("onbuttonStop", "onbuttonStart"));
  EXPECT_THAT(gui_support::clock().sleeps(), IsEmpty());
  EXPECT_EQ(terminalText(), L"");
  EXPECT_EQ(board.receive(1, 50ms), "");
}

TEST_F(ConsoleTest, UnplugDropsThePortAndTheSameTickSearchesAgain) {
  connect();
  board.hangUp();
  tree.remove("ttyACM1");
  // One tick prints the hung-up port's error, drops the port and searches again. The remaining
  // ports are listed, none matches, so no board is found.
  tick();
  EXPECT_THAT(out.lines(), ElementsAre("checkComPort Exception: " + board.device() + ": device hung up", otherLine,
                                       "port /dev/ttyS0 n/a"));
  EXPECT_FALSE(window->serialport);
  EXPECT_FALSE(window->orvikport);
}

TEST_F(ConsoleTest, APortThatCannotBeOpenedIsTriedEveryTickAndLeaksNothing) {
  // The exclusive flock makes every open attempt fail with "held by another program".
  int holder = ::open(board.device().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  tick();
  out.clear();
  tick();
  // A failed open prints its exception and then lists the ports again in the same tick.
  EXPECT_THAT(out.lines(),
              ElementsAre("try openComPort", "openComPort Exception: " + board.device() + ": held by another program",
                          otherLine, boardLine));
  EXPECT_FALSE(window->serialport);

  std::size_t descriptors = openDescriptorCount();
  out.clear();
  // A thousand failed attempts, one per tick, leave the descriptor count where it was.
  for (int i = 0; i < 1000; ++i) tick();
  EXPECT_EQ(openDescriptorCount(), descriptors);
  auto lines = out.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "try openComPort"), 1000);
  ::close(holder);
}

struct ListingCase {
  const char* name;
  std::vector<platform::PortInfo> ports;
  std::vector<std::string> lines;
  std::optional<std::string> found;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }

class ConsoleListingTest : public WindowTest, public ::testing::WithParamInterface<ListingCase> {};

TEST_P(ConsoleListingTest, FindsTheBoardByItsUsbId) {
  ListedPorts listed;
  listed.ports = GetParam().ports;
  platform::SerialPorts& previous = platform::serialPorts();
  platform::install(listed);
  ConsoleOutput out;
  tick();
  EXPECT_EQ(out.lines(), GetParam().lines);
  // Found device or nullopt: a lowercase id does not match, the first match wins and stops the
  // listing, and the id may appear anywhere in the hardware text.
  EXPECT_EQ(window->orvikport ? std::optional(window->orvikport->device) : std::nullopt, GetParam().found);
  platform::install(previous);
}

INSTANTIATE_TEST_SUITE_P(
    Listings, ConsoleListingTest,
    ::testing::Values(
        ListingCase{"none", {}, {}, std::nullopt},
        ListingCase{"lowerCase",
                    {{"/dev/ttyACM0", "USB VID:PID=239a:8052"}},
                    {"port /dev/ttyACM0 USB VID:PID=239a:8052"},
                    std::nullopt},
        ListingCase{"firstOfTwo",
                    {{"/dev/ttyS0", "n/a"},
                     {"/dev/ttyACM3", "USB VID:PID=239A:8052 SER=1 LOCATION=1-2:1.0"},
                     {"/dev/ttyACM4", "USB VID:PID=239A:8052 SER=2 LOCATION=1-3:1.0"}},
                    {"port /dev/ttyS0 n/a", "port /dev/ttyACM3 USB VID:PID=239A:8052 SER=1 LOCATION=1-2:1.0"},
                    "/dev/ttyACM3"},
        ListingCase{"idAnywhere", {{"COM5", "xVID:PID=239A:8052x"}}, {"port COM5 xVID:PID=239A:8052x"}, "COM5"}),
    [](const auto& info) { return std::string(info.param.name); });

class ConsoleOpenTest : public WindowTest {};

TEST_F(ConsoleOpenTest, OfTwoMatchingPortsOnlyTheFirstIsOpened) {
  PseudoTerminal first, second;
  ConsoleOutput out;
  ListedPorts listed;
  listed.ports = {{first.device(), "USB VID:PID=239A:8052"}, {second.device(), "USB VID:PID=239A:8052"}};
  platform::SerialPorts& previous = platform::serialPorts();
  platform::install(listed);
  tick();
  tick();
  tick();
  // Three ticks leave time for the probe and the open; the second matching device is never opened.
  EXPECT_EQ(listed.opened, std::vector<std::string>(2, first.device()));  // the probe, then the port
  EXPECT_TRUE(window->serialport);
  platform::install(previous);
}

}  // namespace
