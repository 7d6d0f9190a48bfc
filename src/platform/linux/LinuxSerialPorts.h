#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/SerialPort.h"

namespace platform {

// Ports listed from the kernel's device tree below a root (normally /sys),
// opened with termios.
//
// The tick lists the ports 100 times a second while no board is found, and a
// full look at every tty entry costs about a hundred system calls. A USB
// serial port's tty entry appears only once its driver is bound, so the
// listing is kept while the entries' names stay the same, and looked at in
// full again at least once a second for drivers bound late. The names are
// read raw into a kept buffer: built as paths, sorted, they took more than
// the rest of the idle tick together.
class LinuxSerialPorts final : public SerialPorts {
 public:
  explicit LinuxSerialPorts(std::string sysRoot = "/sys")
      : sysRoot_(std::move(sysRoot)), ttyFolder_(sysRoot_ + "/class/tty") {}
  std::vector<PortInfo> list() override;
  std::unique_ptr<SerialPort> open(const std::string& device, const SerialSettings& settings) override;

 private:
  std::string sysRoot_;
  std::string ttyFolder_;
  std::string names_, look_;  // NUL-ended names as listed: the last full look's, this tick's
  std::vector<PortInfo> ports_;
  std::chrono::steady_clock::time_point listedAt_{};
};

}  // namespace platform
