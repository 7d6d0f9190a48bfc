/*
 * Lists serial ports from sysfs, relisting in full only when the tty folder's names change or a
 * second has passed, and opens ports with termios.
 */
#include "platform/linux/LinuxSerialPorts.h"

#include "platform/linux/SysfsPortListing.h"
#include "platform/linux/TermiosSerialPort.h"

namespace platform {

std::vector<PortInfo> LinuxSerialPorts::list() {
  constexpr auto fullLookEvery = std::chrono::seconds(1);
  folderNamesInto(ttyFolder_, look_);
  auto now = std::chrono::steady_clock::now();
  if (look_ != names_ || now - listedAt_ >= fullLookEvery) {
    ports_ = listSysfsPorts(sysRoot_, sysfsTtyNames(sysRoot_));
    // Swap rather than copy: names_ takes this tick's names, and look_ keeps a buffer for the next
    // read.
    names_.swap(look_);
    listedAt_ = now;
  }
  return ports_;
}

std::unique_ptr<SerialPort> LinuxSerialPorts::open(const std::string& device, const SerialSettings& settings) {
  return std::make_unique<TermiosSerialPort>(device, settings);
}

}  // namespace platform
