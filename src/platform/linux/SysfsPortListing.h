#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/SerialPort.h"

namespace platform {

// The serial ports the kernel's device tree shows below sysRoot (normally
// /sys): every tty with a bound driver, sorted by its kernel name. The device
// name is the node the kernel names in the tty's uevent (DEVNAME), below /dev;
// aliases such as /dev/serial/by-id/* are symbolic links and never appear.
// A USB port's hardware id text reads "USB VID:PID=239A:8052 SER=<serial>
// LOCATION=<bus path>"; any other port's reads "n/a".
// Only the entries named are looked at.
std::vector<PortInfo> listSysfsPorts(const std::filesystem::path& sysRoot, const std::vector<std::string>& names);

// The names below class/tty, sorted.
std::vector<std::string> sysfsTtyNames(const std::filesystem::path& sysRoot);

// The names in a folder in the order the system lists them, each ended by a
// NUL, written into `names` (emptied first; empty when the folder cannot be
// read). Once `names` has grown to hold them, a look allocates nothing: it
// is cheap enough for every tick.
void folderNamesInto(const std::string& folder, std::string& names);

}  // namespace platform
