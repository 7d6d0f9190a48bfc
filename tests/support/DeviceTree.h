// A small kernel device tree (/sys) in a temporary folder, with serial ports
// that the port listing finds as it finds them on a real machine.
#pragma once

#include <filesystem>
#include <string>

#include "TestFacilities.h"

namespace testing_support {

class DeviceTree {
 public:
  const std::filesystem::path& root() const { return dir_.path(); }

  // A USB serial port: the tty `name`, the kernel's node `node` below /dev
  // (e.g. "pts/3" for a pseudo-terminal standing for the board), the USB
  // device at `busPath` (e.g. "1-2") with its ids as the kernel writes them.
  void addUsbPort(const std::string& name, const std::string& node, const std::string& vid, const std::string& pid,
                  const std::string& busPath) {
    const std::string usb = "devices/usb1/" + busPath;
    const std::string iface = usb + "/" + busPath + ":1.0";
    dir_.write(usb + "/idVendor", vid + "\n");
    dir_.write(usb + "/idProduct", pid + "\n");
    dir_.write("bus/usb/drivers/cdc_acm/.keep");
    addTty(name, node, iface, "../../../../bus/usb/drivers/cdc_acm");
  }

  // A port without a USB device behind it, such as a mainboard's UART.
  void addPlainPort(const std::string& name, const std::string& node) {
    dir_.write("bus/pnp/drivers/serial/.keep");
    addTty(name, node, "devices/pnp0/" + name, "../../../bus/pnp/drivers/serial");
  }

  // The kernel forgets the port, as when the board is unplugged.
  void remove(const std::string& name) { std::filesystem::remove(root() / "class/tty" / name); }

 private:
  void addTty(const std::string& name, const std::string& node, const std::string& device,
              const std::string& driverLink) {
    namespace fs = std::filesystem;
    const std::string tty = device + "/tty/" + name;
    dir_.write(tty + "/uevent", "DEVNAME=" + node + "\n");
    fs::create_directories(root() / "class/tty");
    fs::create_directory_symlink(driverLink, root() / device / "driver");
    fs::create_directory_symlink("../../../" + fs::path(device).filename().string(), root() / tty / "device");
    fs::create_directory_symlink("../../" + tty, root() / "class/tty" / name);
  }

  TempDir dir_;
};

}  // namespace testing_support
