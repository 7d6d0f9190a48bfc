// The termios serial port on real pseudo-terminals.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <termios.h>

#include <chrono>
#include <thread>

#include "Eventually.h"
#include "PseudoTerminal.h"
#include "platform/linux/LinuxSerialPorts.h"

using namespace std::chrono_literals;
using platform::SerialError;
using platform::SerialPort;
using platform::SerialSettings;
using testing_support::eventually;
using testing_support::openDescriptorCount;
using testing_support::PseudoTerminal;

namespace {

// Each test gets a fresh pseudo-terminal; open() makes a port on its device, by default at 19200
// baud with a one-second time-out.
class SerialPortTest : public ::testing::Test {
 protected:
  std::unique_ptr<SerialPort> open(SerialSettings settings = {19200, 1000ms}) {
    return platform::LinuxSerialPorts().open(pty.device(), settings);
  }
  // Sends from the board and waits until the port has all of it.
  void arrive(SerialPort& port, const std::string& bytes) {
    // The count before sending is the base, so bytes already waiting cannot end the wait early;
    // the assertion fails if the count never reaches base plus the sent size.
    std::size_t before = port.waiting();
    pty.send(bytes);
    ASSERT_TRUE(eventually([&] { return port.waiting() == before + bytes.size(); }));
  }
  PseudoTerminal pty;
};

TEST_F(SerialPortTest, CarriesEveryByteBothWays) {
  auto port = open();
  EXPECT_TRUE(port->isOpen());
  std::string all;
  // All 256 byte values, so a byte that raw mode failed to pass unchanged in either direction
  // would show.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);

  port->write(all);
  EXPECT_EQ(pty.receive(all.size()), all);

  arrive(*port, all);
  EXPECT_EQ(port->read(all.size()), all);
  EXPECT_EQ(port->waiting(), 0u);
}

TEST_F(SerialPortTest, CountsWaitingBytesAndReadsAtMostN) {
  auto port = open({19200, 50ms});
  EXPECT_EQ(port->waiting(), 0u);
  arrive(*port, "hello");
  EXPECT_EQ(port->waiting(), 5u);
  EXPECT_EQ(port->read(2), "he");
  EXPECT_EQ(port->waiting(), 3u);
  // Ten are asked for and three wait: the read returns those three once the 50 ms time-out has
  // passed.
  EXPECT_EQ(port->read(10), "llo");  // the time-out ends the wait for the rest
}

TEST_F(SerialPortTest, ReadGivesUpAtTheTimeOut) {
  auto port = open({19200, 50ms});
  EXPECT_EQ(port->read(4), "");
  arrive(*port, "ab");
  EXPECT_EQ(port->read(4), "ab");
}

TEST_F(SerialPortTest, ReadWithoutTimeOutWaitsForAllBytes) {
  // Default settings have no time-out, so read(3) has to block across the two sends, 20 ms apart,
  // until all three bytes are there.
  auto port = open(SerialSettings{});
  std::thread board([&] {
    pty.send("a");
    std::this_thread::sleep_for(20ms);
    pty.send("bc");
  });
  EXPECT_EQ(port->read(3), "abc");
  board.join();
}

TEST_F(SerialPortTest, DiscardsReceivedInput) {
  auto port = open();
  arrive(*port, "stale");
  port->discardInput();
  port->discardOutput();
  EXPECT_EQ(port->waiting(), 0u);
}

TEST_F(SerialPortTest, SetsRawEightNoneOneAtTheBaudRate) {
  // A second descriptor on the same device reads the attributes, because termios settings belong
  // to the terminal, not to one descriptor. Default settings give 9600 baud.
  auto check = [&](SerialSettings settings, speed_t speed) {
    auto port = open(settings);
    termios t{};
    int fd = ::open(pty.device().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    ::close(fd);
    EXPECT_EQ(::cfgetospeed(&t), speed);
    EXPECT_EQ(::cfgetispeed(&t), speed);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
  };
  check(SerialSettings{}, B9600);
  check({19200, 1000ms}, B19200);
}

TEST_F(SerialPortTest, HangUpOfTheOtherSideFailsWaitingReadAndWrite) {
  auto port = open();
  // Bytes still waiting do not save the calls: waiting, read and write each throw after the
  // hang-up, while destroying the port does not.
  arrive(*port, "lost words");
  pty.hangUp();
  EXPECT_THROW(port->waiting(), SerialError);
  EXPECT_THROW(port->read(1), SerialError);
  EXPECT_THROW(port->write("\x03"), SerialError);
  EXPECT_NO_THROW(port.reset());
}

TEST_F(SerialPortTest, HangUpEndsAReadThatWaits) {
  auto port = open(SerialSettings{});
  // The hang-up comes 20 ms into a read with no time-out; that read must end with SerialError
  // instead of blocking forever.
  std::thread unplug([&] {
    std::this_thread::sleep_for(20ms);
    pty.hangUp();
  });
  EXPECT_THROW(port->read(1), SerialError);
  unplug.join();
}

TEST_F(SerialPortTest, ClosedPortRefusesWorkAndClosesOnce) {
  auto port = open();
  // A second close is allowed, and every operation after close throws SerialError.
  port->close();
  EXPECT_FALSE(port->isOpen());
  EXPECT_NO_THROW(port->close());
  EXPECT_THROW(port->waiting(), SerialError);
  EXPECT_THROW(port->read(1), SerialError);
  EXPECT_THROW(port->write("x"), SerialError);
  EXPECT_THROW(port->discardInput(), SerialError);
}

TEST_F(SerialPortTest, FailedOpensSayWhyAndLeaveNothingOpen) {
  // An exclusive flock on the device gives the "held by another program" row below.
  int held = ::open(pty.device().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  struct Case {
    std::string device;
    SerialSettings settings;
    std::string text;
  };
  const Case cases[] = {
      {"/dev/orvik-no-such-port", {}, "/dev/orvik-no-such-port: cannot open: No such file or directory"},
      {"/dev/null", {}, "/dev/null: not a serial port"},
      {pty.device(), {}, pty.device() + ": held by another program"},
      {"/dev/null", {12345, {}}, "/dev/null: unsupported baud rate 12345"},
  };
  // The descriptor count must be the same after all four failed opens, so no failure path keeps a
  // descriptor open.
  std::size_t descriptors = openDescriptorCount();
  for (const auto& c : cases) {
    try {
      platform::LinuxSerialPorts().open(c.device, c.settings);
      ADD_FAILURE() << c.device << " opened";
    } catch (const SerialError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(c.text)) << e.what();
    }
  }
  EXPECT_EQ(openDescriptorCount(), descriptors);
  ::close(held);
  // With the lock released the same device opens, so the refusal lasted only while the lock was
  // held.
  EXPECT_NO_THROW(open());
}

}  // namespace
