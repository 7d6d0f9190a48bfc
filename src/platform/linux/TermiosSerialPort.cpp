#include "platform/linux/TermiosSerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace platform {
namespace {

std::optional<speed_t> speedFor(int baud) {
  static constexpr std::pair<int, speed_t> speeds[] = {
      {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
      {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
      {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
      {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
      {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
      {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
  };
  for (auto [rate, speed] : speeds) {
    if (rate == baud) return speed;
  }
  return std::nullopt;
}

// Closes a descriptor unless it was handed on, so that no failure of the
// open leaves one behind.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

constexpr short hangUpEvents = POLLERR | POLLHUP | POLLNVAL;

// The block size of one read(2); a tty never hands over more at once.
constexpr std::size_t readBlock = 64 * 1024;

}  // namespace

TermiosSerialPort::TermiosSerialPort(const std::string& device, const SerialSettings& settings)
    : device_(device), settings_(settings) {
  fd_ = openFd();
}

TermiosSerialPort::~TermiosSerialPort() {
  if (fd_ >= 0) ::close(fd_);
}

int TermiosSerialPort::openFd() const {
  std::optional<speed_t> speed = speedFor(settings_.baud);
  if (!speed) fail("unsupported baud rate " + std::to_string(settings_.baud));
  int fd = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) failErrno("cannot open");
  FdGuard guard(fd);
  // Two readers of one console would each see half of it; a port another
  // program holds is refused, as Windows refuses a COM port in use.
  if (::flock(fd, LOCK_EX | LOCK_NB) < 0) {
    if (errno == EWOULDBLOCK) fail("held by another program");
    failErrno("cannot lock");
  }
  termios t{};
  if (::tcgetattr(fd, &t) < 0) failErrno("not a serial port");
  ::cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // The descriptor is non-blocking and poll(2) does the waiting. VMIN 1 makes
  // an empty read answer EAGAIN, so that a read of 0 bytes means a hang-up.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, *speed);
  ::cfsetospeed(&t, *speed);
  if (::tcsetattr(fd, TCSANOW, &t) < 0) failErrno("cannot set the line settings");
  return guard.release();
}

void TermiosSerialPort::fail(const std::string& what) const { throw SerialError(device_ + ": " + what); }

void TermiosSerialPort::failErrno(const std::string& what) const {
  int e = errno;
  // A vanished device answers EIO or ENXIO; both mean the board is gone.
  if (e == EIO || e == ENXIO || e == ENODEV) fail(what + ": device hung up (" + std::strerror(e) + ")");
  fail(what + ": " + std::strerror(e));
}

void TermiosSerialPort::close() {
  if (fd_ < 0) return;
  // Linux releases the descriptor even when close(2) reports an error.
  ::close(std::exchange(fd_, -1));
}

void TermiosSerialPort::discardInput() {
  if (fd_ < 0) fail("port is not open");
  if (::tcflush(fd_, TCIFLUSH) < 0) failErrno("cannot discard input");
}

void TermiosSerialPort::discardOutput() {
  if (fd_ < 0) fail("port is not open");
  if (::tcflush(fd_, TCOFLUSH) < 0) failErrno("cannot discard output");
}

std::size_t TermiosSerialPort::waiting() {
  if (fd_ < 0) fail("port is not open");
  pollfd p{fd_, POLLIN, 0};
  while (::poll(&p, 1, 0) < 0) {
    if (errno != EINTR) failErrno("cannot poll");
  }
  // An unplugged USB port and a pseudo-terminal whose other side closed are
  // both hung up by the kernel, which drops what was not read.
  if (p.revents & hangUpEvents) fail("device hung up");
  int count = 0;
  if (::ioctl(fd_, FIONREAD, &count) < 0) failErrno("cannot count waiting bytes");
  return static_cast<std::size_t>(std::max(count, 0));
}

std::string TermiosSerialPort::read(std::size_t n) {
  if (fd_ < 0) fail("port is not open");
  using Steady = std::chrono::steady_clock;
  const auto deadline = settings_.readTimeout ? Steady::now() + *settings_.readTimeout : Steady::time_point::max();
  std::string out;
  std::size_t filled = 0;
  bool hungUp = false;
  while (filled < n) {
    out.resize(filled + std::min(n - filled, readBlock));
    ssize_t r = ::read(fd_, out.data() + filled, out.size() - filled);
    if (r > 0) {
      filled += static_cast<std::size_t>(r);
      continue;
    }
    if (r == 0) fail("device hung up");
    if (errno == EINTR) continue;
    if (errno != EAGAIN) failErrno("cannot read");
    if (hungUp) fail("device hung up");
    int waitMs = -1;
    if (settings_.readTimeout) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now()).count();
      if (left <= 0) break;
      waitMs = static_cast<int>(std::min<long long>(left, 1 << 30));
    }
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, waitMs);
    if (ready < 0 && errno != EINTR) failErrno("cannot poll");
    hungUp = ready > 0 && (p.revents & hangUpEvents);
  }
  out.resize(filled);
  return out;
}

void TermiosSerialPort::write(const std::string& bytes) {
  if (fd_ < 0) fail("port is not open");
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t r = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (r > 0) {
      done += static_cast<std::size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno != EAGAIN) failErrno("cannot write");
    pollfd p{fd_, POLLOUT, 0};
    int ready = ::poll(&p, 1, -1);
    if (ready < 0 && errno != EINTR) failErrno("cannot poll");
    if (ready > 0 && (p.revents & hangUpEvents)) fail("device hung up");
  }
}

}  // namespace platform
