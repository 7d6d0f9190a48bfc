// The board's stand-ins for a benchmark that runs an update through the real
// window: its serial line on a pseudo-terminal, and a speaker that stays
// silent, for the tone thread is not what is measured.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "DeviceTree.h"
#include "PseudoTerminal.h"
#include "platform/Facilities.h"
#include "platform/Speaker.h"
#include "platform/linux/LinuxSerialPorts.h"

class SilentSpeaker final : public platform::Speaker {
 public:
  bool tone(int, int) override { return true; }
};

// The board's side of the serial line: takes whatever the program writes,
// so a write never blocks.
class DrainingBoard {
 public:
  DrainingBoard() : drain_([this] { run(); }) {}
  ~DrainingBoard() {
    stopping_ = true;
    drain_.join();
  }
  const std::string& device() const { return terminal_.device(); }
  std::string received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void run() {
    while (!stopping_) {
      pollfd p{terminal_.master(), POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buffer[4096];
      ssize_t n = ::read(terminal_.master(), buffer, sizeof buffer);
      if (n <= 0) continue;
      std::lock_guard lock(mutex_);
      received_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  testing_support::PseudoTerminal terminal_;
  mutable std::mutex mutex_;
  std::string received_;
  std::atomic<bool> stopping_{false};
  std::thread drain_;
};

// The draining board listed as a USB serial device 239A:8052, its listing
// installed as the program's, while it lives.
class ListedBoard {
 public:
  ListedBoard() {
    tree_.addUsbPort("ttyACM0", board_.device().substr(std::string("/dev/").size()), "239a", "8052", "1-2");
    platform::install(ports_);
  }
  std::string received() const { return board_.received(); }

 private:
  DrainingBoard board_;
  testing_support::DeviceTree tree_;
  platform::LinuxSerialPorts ports_{tree_.root().string()};
};
