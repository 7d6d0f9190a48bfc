#pragma once

#include <string>

#include "platform/SerialPort.h"

namespace platform {

// Ports listed from the kernel's device tree below a root (normally /sys),
// opened with termios.
class LinuxSerialPorts final : public SerialPorts {
 public:
  explicit LinuxSerialPorts(std::string sysRoot = "/sys") : sysRoot_(std::move(sysRoot)) {}
  std::vector<PortInfo> list() override;
  std::unique_ptr<SerialPort> open(const std::string& device, const SerialSettings& settings) override;

 private:
  std::string sysRoot_;
};

}  // namespace platform
