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

std::vector<PortInfo> listPorts() {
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

}  // namespace

// Whether the registry's map of serial ports may have changed since the last
// question. A system that never had a serial port may not have the map's key
// yet: then its parent is watched with all below it, until the key is there.
// Where no watch can be set, every answer is yes, and the listing is made in
// full each time as it would be without the watch.
//
// The watch is set again on the thread that asks, the tick's: a watch ends
// when the thread that set it ends, which only makes its event fire.
class WindowsSerialPorts::MapWatch {
 public:
  MapWatch() : changed_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~MapWatch() {
    closeKey();
    if (changed_) CloseHandle(changed_);
  }
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;

  // Set again before the caller lists, so that a change while it lists is
  // seen at the next question.
  bool changed() {
    if (watching_ && WaitForSingleObject(changed_, 0) == WAIT_TIMEOUT) return false;
    watching_ = watch();
    return true;
  }

 private:
  static constexpr DWORD kinds = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;

  bool watch() {
    if (!changed_) return false;
    // The watched key still holds: watch it again.
    if (key_ && !belowParent_ && notify(false)) return true;
    closeKey();
    if (open(L"HARDWARE\\DEVICEMAP\\SERIALCOMM")) {
      belowParent_ = false;
      if (notify(false)) return true;
      closeKey();
    }
    if (open(L"HARDWARE\\DEVICEMAP")) {
      belowParent_ = true;
      if (notify(true)) return true;
      closeKey();
    }
    return false;
  }
  bool open(const wchar_t* path) {
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_NOTIFY, &key_) == ERROR_SUCCESS;
  }
  bool notify(bool below) { return RegNotifyChangeKeyValue(key_, below, kinds, changed_, TRUE) == ERROR_SUCCESS; }
  void closeKey() {
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
  }

  HANDLE changed_;
  HKEY key_ = nullptr;
  bool belowParent_ = false;
  bool watching_ = false;
};

WindowsSerialPorts::WindowsSerialPorts(std::chrono::steady_clock::duration fullListEvery)
    : watch_(std::make_unique<MapWatch>()), fullListEvery_(fullListEvery) {}

WindowsSerialPorts::~WindowsSerialPorts() = default;

std::vector<PortInfo> WindowsSerialPorts::list() {
  const auto now = std::chrono::steady_clock::now();
  const bool changed = watch_->changed();
  if (changed || !listed_ || now - listedAt_ >= fullListEvery_) {
    // A listing that fails is made again in full next time.
    listed_ = false;
    ports_ = listPorts();
    listed_ = true;
    listedAt_ = now;
  }
  return ports_;
}

std::unique_ptr<SerialPort> WindowsSerialPorts::open(const std::string& device, const SerialSettings& settings) {
  return std::make_unique<ComPort>(device, settings);
}

}  // namespace platform
