// The port listing read from a device-tree fixture.
#include <gtest/gtest.h>

#include "TestFacilities.h"
#include "platform/linux/LinuxSerialPorts.h"

using platform::PortInfo;

namespace {

std::vector<std::pair<std::string, std::string>> listed(const std::string& root) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const PortInfo& p : platform::LinuxSerialPorts(root).list()) out.emplace_back(p.device, p.hwid);
  return out;
}

TEST(SysfsListing, ListsDrivenTtysByNameWithTheirUsbIds) {
  // tty0 has no device, ttyS1's device no driver: neither is a port.
  std::vector<std::pair<std::string, std::string>> expected = {
      {"/dev/ttyACM0", "USB VID:PID=239A:8052 SER=DF6290C2A3581B2A LOCATION=1-2:1.0"},
      {"/dev/ttyACM1", "USB VID:PID=2E8A:000A SER=E6614103E7 LOCATION=1-4:1.2"},
      {"/dev/ttyS0", "n/a"},
      {"/dev/ttyUSB0", "USB VID:PID=0403:6001 LOCATION=1-3:1.0"},
  };
  EXPECT_EQ(listed(FIXTURES_DIR "/sysfs-ports"), expected);
}

TEST(SysfsListing, NoTtysNoPorts) {
  EXPECT_TRUE(listed(FIXTURES_DIR "/sysfs-empty").empty());
  EXPECT_TRUE(listed(FIXTURES_DIR "/sysfs-no-such-root").empty());
}

TEST(SysfsListing, DeviceNameComesFromTheKernelsNodeName) {
  testing_support::TempDir sys;
  auto usb = sys.path() / "devices/usb1/1-1";
  sys.write("devices/usb1/1-1/idVendor", "239a\n");
  sys.write("devices/usb1/1-1/idProduct", "8052\n");
  sys.write("devices/usb1/1-1/1-1:1.0/tty/ttyACM7/uevent", "MAJOR=166\nMINOR=7\nDEVNAME=pts/9\n");
  sys.write("bus/usb/drivers/cdc_acm/.keep");
  std::filesystem::create_directories(sys.path() / "class/tty");
  std::filesystem::create_directory_symlink("../../../../bus/usb/drivers/cdc_acm", usb / "1-1:1.0/driver");
  std::filesystem::create_directory_symlink("../../../1-1:1.0", usb / "1-1:1.0/tty/ttyACM7/device");
  std::filesystem::create_directory_symlink("../../devices/usb1/1-1/1-1:1.0/tty/ttyACM7", sys.path() / "class/tty/ttyACM7");

  std::vector<std::pair<std::string, std::string>> expected = {
      {"/dev/pts/9", "USB VID:PID=239A:8052 LOCATION=1-1:1.0"}};
  EXPECT_EQ(listed(sys.path()), expected);
}

}  // namespace
