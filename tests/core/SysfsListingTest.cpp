// The port listing read from a device-tree fixture.
#include <gtest/gtest.h>

#include "DeviceTree.h"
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

TEST(SysfsListing, DeviceNameIsTheKernelsNodeName) {
  testing_support::DeviceTree sys;
  sys.addUsbPort("ttyACM7", "pts/9", "239a", "8052", "1-1");
  sys.addPlainPort("ttyS4", "ttyS4");
  std::vector<std::pair<std::string, std::string>> expected = {{"/dev/pts/9", "USB VID:PID=239A:8052 LOCATION=1-1:1.0"},
                                                               {"/dev/ttyS4", "n/a"}};
  EXPECT_EQ(listed(sys.root()), expected);
  sys.remove("ttyACM7");
  EXPECT_EQ(listed(sys.root()).size(), 1u);
}

// The listing is kept between looks while the tty entries stay the same; a
// new entry or a gone one shows in the very next look.
TEST(SysfsListing, ANewOrGoneEntryShowsInTheNextLook) {
  testing_support::DeviceTree sys;
  sys.addPlainPort("ttyS4", "ttyS4");
  platform::LinuxSerialPorts ports(sys.root().string());
  auto devices = [&] {
    std::vector<std::string> names;
    for (const PortInfo& p : ports.list()) names.push_back(p.device);
    return names;
  };
  EXPECT_EQ(devices(), std::vector<std::string>{"/dev/ttyS4"});
  EXPECT_EQ(devices(), std::vector<std::string>{"/dev/ttyS4"});
  sys.addUsbPort("ttyACM7", "ttyACM7", "239a", "8052", "1-1");
  EXPECT_EQ(devices(), (std::vector<std::string>{"/dev/ttyACM7", "/dev/ttyS4"}));
  sys.remove("ttyS4");
  EXPECT_EQ(devices(), std::vector<std::string>{"/dev/ttyACM7"});
}

}  // namespace
