#include "platform/windows/WindowsSerialPorts.h"

// clang-format off
#include <windows.h>
#include <cfgmgr32.h>
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>
// clang-format on

#include "platform/windows/ComPort.h"
#include "platform/windows/PortHardwareId.h"
#include "platform/windows/SystemText.h"

namespace platform {
namespace {

class DeviceSet {
 public:
  DeviceSet() : set_(SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT)) {
    if (set_ == INVALID_HANDLE_VALUE) win::throwLastError<SerialError>("cannot list the serial ports");
  }
  ~DeviceSet() { SetupDiDestroyDeviceInfoList(set_); }
  DeviceSet(const DeviceSet&) = delete;
  DeviceSet& operator=(const DeviceSet&) = delete;
  HDEVINFO get() const { return set_; }

 private:
  HDEVINFO set_;
};

std::wstring portName(HDEVINFO set, SP_DEVINFO_DATA& device) {
  HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == INVALID_HANDLE_VALUE) return {};
  wchar_t name[256] = {};
  DWORD type = 0;
  DWORD size = sizeof name - sizeof(wchar_t);
  LONG rc = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return {};
  return name;
}

std::wstring instanceId(HDEVINFO set, SP_DEVINFO_DATA& device) {
  wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
  if (!SetupDiGetDeviceInstanceIdW(set, &device, id, MAX_DEVICE_ID_LEN + 1, nullptr)) return {};
  return id;
}

}  // namespace

std::vector<PortInfo> WindowsSerialPorts::list() {
  DeviceSet ports;
  std::vector<PortInfo> found;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(ports.get(), i, &device); ++i) {
    // The ports class holds printer ports too.
    const std::wstring name = portName(ports.get(), device);
    if (!name.starts_with(L"COM")) continue;
    found.push_back({win::toUtf8Shown(name), win::hardwareIdText(win::toUtf8Shown(instanceId(ports.get(), device)))});
  }
  return found;
}

std::unique_ptr<SerialPort> WindowsSerialPorts::open(const std::string& device, const SerialSettings& settings) {
  return std::make_unique<ComPort>(device, settings);
}

}  // namespace platform
