#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "WineDrives.h"
#include "platform/windows/PortHardwareId.h"
#include "platform/windows/WindowsSerialPorts.h"

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

TEST(PortHardwareId, IsBuiltFromTheDeviceInstanceId) {
  struct Case {
    const char* instanceId;
    const char* hwid;
  } cases[] = {
      {"USB\\VID_239A&PID_8052\\4D8E0E6A5B1C", "USB VID:PID=239A:8052 SER=4D8E0E6A5B1C"},
      {"USB\\vid_239a&pid_8052\\abc", "USB VID:PID=239A:8052 SER=abc"},
      // One interface of a composite device: Windows made the last part up.
      {"USB\\VID_239A&PID_8052&MI_00\\7&2A5B3B6C&0&0000", "USB VID:PID=239A:8052"},
      {"USB\\VID_239A&PID_8052", "USB VID:PID=239A:8052"},
      {"FTDIBUS\\VID_0403+PID_6001+A12345A\\0000", "USB VID:PID=0403:6001"},
      {"ACPI\\PNP0501\\1", "ACPI\\PNP0501\\1"},
      {"USB\\VID_23&PID_8052\\X", "USB\\VID_23&PID_8052\\X"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::win::hardwareIdText(c.instanceId), c.hwid) << c.instanceId;
}

TEST(WindowsSerialPorts, ListingAnswers) {
  platform::WindowsSerialPorts ports;
  for (const auto& port : ports.list()) EXPECT_THAT(port.device, testing::StartsWith("COM"));
}

TEST(WindowsSerialPorts, OpeningAMissingPortSaysWhich) {
  platform::WindowsSerialPorts ports;
  try {
    ports.open("COM199", {});
    FAIL() << "a missing port opened";
  } catch (const platform::SerialError& e) {
    EXPECT_THAT(e.what(), HasSubstr("cannot open COM199: "));
  }
}

// The tick retries a missing port ten times a second for as long as no board
// is plugged in: a failed open must leave no handle behind. Wine does not
// count a process's handles, so the next handle's value tells: the system
// hands out the lowest free one again, a leak would push it up.
TEST(WindowsSerialPorts, FailedOpensLeaveNoHandle) {
  platform::WindowsSerialPorts ports;
  auto nextHandle = [] {
    HANDLE h = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    CloseHandle(h);
    return h;
  };
  EXPECT_THROW(ports.open("COM199", {}), platform::SerialError);
  const HANDLE before = nextHandle();
  for (int i = 0; i < 500; ++i) EXPECT_THROW(ports.open("COM199", {}), platform::SerialError);
  EXPECT_EQ(nextHandle(), before);
}

// COM5 is registered as the board's console (scripts/test-windows): the
// real SetupAPI listing gives its name and hardware id.
TEST(WindowsSerialPorts, ListsTheRegisteredBoardByItsHardwareId) {
  if (!std::getenv("ORVIK_WINE_BOARD_PORT")) GTEST_SKIP() << "no board's port is registered (ORVIK_WINE_BOARD_PORT)";
  platform::WindowsSerialPorts ports;
  auto listed = ports.list();
  auto board = std::find_if(listed.begin(), listed.end(), [](const auto& p) { return p.device == "COM5"; });
  ASSERT_NE(board, listed.end());
  EXPECT_EQ(board->hwid, "USB VID:PID=239A:8052 SER=ORVIK0001");
}

// A port as a driver makes one: a Ports-class device that names its port,
// and, when the port starts, its name in the registry's map of serial
// ports. Both are taken away again at the end.
class PluggedPort {
 public:
  PluggedPort() {
    HKEY device = create(deviceKey);
    set(device, L"ClassGUID", L"{4d36e978-e325-11ce-bfc1-08002be10318}");
    set(device, L"Class", L"Ports");
    RegCloseKey(device);
    HKEY parameters = create(std::wstring(deviceKey) + L"\\Device Parameters");
    set(parameters, L"PortName", L"COM9");
    RegCloseKey(parameters);
  }
  ~PluggedPort() {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Enum\\USB\\VID_1209&PID_0001");
    HKEY map = create(mapKey);
    RegDeleteValueW(map, mapName);
    RegCloseKey(map);
  }
  PluggedPort(const PluggedPort&) = delete;
  PluggedPort& operator=(const PluggedPort&) = delete;

  void started() {
    HKEY map = create(mapKey);
    set(map, mapName, L"COM9");
    RegCloseKey(map);
  }

 private:
  static constexpr const wchar_t* deviceKey = L"System\\CurrentControlSet\\Enum\\USB\\VID_1209&PID_0001\\ORVIKTEST";
  static constexpr const wchar_t* mapKey = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
  static constexpr const wchar_t* mapName = L"\\Device\\OrvikTest0";

  static HKEY create(const std::wstring& path) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS)
        << "cannot create a registry key";
    return key;
  }
  static void set(HKEY key, const wchar_t* name, const std::wstring& value) {
    const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes), ERROR_SUCCESS);
  }
};

bool lists(platform::SerialPorts& ports, const std::string& device) {
  auto listed = ports.list();
  return std::any_of(listed.begin(), listed.end(), [&](const auto& p) { return p.device == device; });
}

// The tick lists 100 times a second: the listing is kept until a port enters
// or leaves the map of serial ports.
TEST(WindowsSerialPorts, KeepsTheListingUntilTheMapOfPortsChanges) {
  platform::WindowsSerialPorts ports(std::chrono::hours(1));
  ASSERT_FALSE(lists(ports, "COM9"));
  {
    PluggedPort plugged;
    EXPECT_FALSE(lists(ports, "COM9"));
    plugged.started();
    EXPECT_TRUE(lists(ports, "COM9"));
    EXPECT_TRUE(lists(ports, "COM9"));
  }
  EXPECT_FALSE(lists(ports, "COM9"));
}

// A device that shows up without a change in the map is found at the next
// full listing.
TEST(WindowsSerialPorts, ListsInFullAgainOnceItsTimeIsUp) {
  platform::WindowsSerialPorts ports(std::chrono::seconds(0));
  ASSERT_FALSE(lists(ports, "COM9"));
  PluggedPort plugged;
  EXPECT_TRUE(lists(ports, "COM9"));
}

// The other end of the prepared port sends back every byte it receives.
class EchoPortTest : public testing::Test {
 protected:
  void SetUp() override {
    auto name = wine_support::echoPort();
    if (!name) GTEST_SKIP() << "no echoing COM port is prepared (ORVIK_WINE_ECHO_PORT)";
    device = *name;
  }
  std::unique_ptr<platform::SerialPort> open(std::optional<std::chrono::milliseconds> timeout) {
    auto port = ports.open(device, {19200, timeout});
    port->discardInput();
    port->discardOutput();
    return port;
  }
  // Polls until at least n bytes wait, within a bound that no working
  // echo comes near.
  static std::size_t awaitWaiting(platform::SerialPort& port, std::size_t n) {
    std::size_t waiting = 0;
    for (int i = 0; i < 500 && (waiting = port.waiting()) < n; ++i) std::this_thread::sleep_for(10ms);
    return waiting;
  }
  platform::WindowsSerialPorts ports;
  std::string device;
};

TEST_F(EchoPortTest, BytesMakeTheRoundTrip) {
  auto port = open(1000ms);
  ASSERT_TRUE(port->isOpen());
  const std::string sent("\x03\x03hello\r\n\x04\xc3\xa4", 12);
  port->write(sent);
  ASSERT_EQ(awaitWaiting(*port, sent.size()), sent.size());
  EXPECT_EQ(port->read(sent.size()), sent);
  EXPECT_EQ(port->waiting(), 0u);
}

TEST_F(EchoPortTest, AReadReturnsWhatCameWithinTheTimeOut) {
  auto port = open(300ms);
  port->write("abc");
  ASSERT_EQ(awaitWaiting(*port, 3), 3u);
  EXPECT_EQ(port->read(10), "abc");
  EXPECT_EQ(port->read(10), "");
}

TEST_F(EchoPortTest, WithoutATimeOutAReadWaitsForEveryByte) {
  auto port = open(std::nullopt);
  port->write("xy");
  std::thread later([&] {
    std::this_thread::sleep_for(100ms);
    port->write("z");
  });
  EXPECT_EQ(port->read(3), "xyz");
  later.join();
}

TEST_F(EchoPortTest, DiscardDropsReceivedBytes) {
  auto port = open(300ms);
  port->write("stale");
  ASSERT_EQ(awaitWaiting(*port, 5), 5u);
  port->discardInput();
  EXPECT_EQ(port->waiting(), 0u);
  port->write("n");
  ASSERT_EQ(awaitWaiting(*port, 1), 1u);
  EXPECT_EQ(port->read(1), "n");
}

TEST_F(EchoPortTest, AClosedPortSaysSo) {
  auto port = open(300ms);
  port->close();
  EXPECT_FALSE(port->isOpen());
  EXPECT_THROW(port->waiting(), platform::SerialError);
  EXPECT_THROW(port->write("x"), platform::SerialError);
  port->close();
  // The system port is free again.
  EXPECT_TRUE(open(300ms)->isOpen());
}

}  // namespace
