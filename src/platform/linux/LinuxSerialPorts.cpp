#include "platform/linux/LinuxSerialPorts.h"

namespace platform {

std::vector<PortInfo> LinuxSerialPorts::list() { return {}; }
std::unique_ptr<SerialPort> LinuxSerialPorts::open(const std::string& device, const SerialSettings&) {
  throw SerialError("cannot open " + device + ": not available yet");
}

}  // namespace platform
