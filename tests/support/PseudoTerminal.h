// A pseudo-terminal standing for the board: the test holds the master side
// and the program opens the slave side by its device name, as it would open
// the board's serial port. Closing the master is a hang-up, as when the
// board is unplugged.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace testing_support {

class PseudoTerminal {
 public:
  PseudoTerminal() {
    char name[256];
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) < 0) throw std::runtime_error("openpty failed");
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    device_ = name;
  }
  ~PseudoTerminal() {
    hangUp();
    if (slave_ >= 0) ::close(slave_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // The slave's device name, e.g. /dev/pts/3.
  const std::string& device() const { return device_; }

  // What the board sends: every byte, waiting while the terminal is full.
  void send(std::string_view bytes) const {
    while (!bytes.empty()) bytes.remove_prefix(offer(bytes, std::chrono::seconds(5)));
  }

  // As much of the bytes as the terminal takes within the wait; how much.
  // A board that sends without end uses this to stop when asked.
  std::size_t offer(std::string_view bytes, std::chrono::milliseconds wait) const {
    pollfd p{master_, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return 0;
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n < 0 && errno != EAGAIN) throw std::runtime_error("write to the pseudo-terminal failed");
    return n < 0 ? 0 : static_cast<std::size_t>(n);
  }

  // What the board received: up to n bytes, waiting at most the time-out
  // for them.
  std::string receive(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    std::string got;
    auto end = std::chrono::steady_clock::now() + timeout;
    while (got.size() < n) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{master_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[4096];
      ssize_t r = ::read(master_, buf, std::min(sizeof buf, n - got.size()));
      if (r <= 0) break;
      got.append(buf, static_cast<std::size_t>(r));
    }
    return got;
  }

  // Unplugs the board.
  void hangUp() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  int master() const { return master_; }

 private:
  int master_ = -1;
  int slave_ = -1;  // held so that the master never reads a closed slave
  std::string device_;
};

// The process's open file descriptors, to show that nothing leaks.
inline std::size_t openDescriptorCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

}  // namespace testing_support
