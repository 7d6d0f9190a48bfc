#include "platform/linux/LinuxSerialPorts.h"

#include "platform/linux/SysfsPortListing.h"
#include "platform/linux/TermiosSerialPort.h"

namespace platform {

std::vector<PortInfo> LinuxSerialPorts::list() { return listSysfsPorts(sysRoot_); }

std::unique_ptr<SerialPort> LinuxSerialPorts::open(const std::string& device, const SerialSettings& settings) {
  return std::make_unique<TermiosSerialPort>(device, settings);
}

}  // namespace platform
