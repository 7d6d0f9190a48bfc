#pragma once

#include "platform/SerialPort.h"

namespace platform {

// COM ports: listed from the system's device set of the ports class,
// opened through the Win32 communications calls.
class WindowsSerialPorts final : public SerialPorts {
 public:
  std::vector<PortInfo> list() override;
  std::unique_ptr<SerialPort> open(const std::string& device, const SerialSettings& settings) override;
};

}  // namespace platform
