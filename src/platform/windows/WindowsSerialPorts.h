#pragma once

#include <chrono>
#include <memory>

#include "platform/SerialPort.h"

namespace platform {

// COM ports: listed from the system's device set of the ports class,
// opened through the Win32 communications calls.
//
// The tick lists the ports 100 times a second while no board is found, and a
// full listing through SetupAPI costs dozens of calls into the system. A
// serial port that starts (a board plugged in) enters its name in the
// registry's map of serial ports, so the listing is kept while that map has
// not changed, and made in full again at least every fullListEvery for a
// port whose device shows up later than its name.
class WindowsSerialPorts final : public SerialPorts {
 public:
  explicit WindowsSerialPorts(std::chrono::steady_clock::duration fullListEvery = std::chrono::seconds(1));
  ~WindowsSerialPorts() override;
  WindowsSerialPorts(const WindowsSerialPorts&) = delete;
  WindowsSerialPorts& operator=(const WindowsSerialPorts&) = delete;
  std::vector<PortInfo> list() override;
  std::unique_ptr<SerialPort> open(const std::string& device, const SerialSettings& settings) override;

 private:
  class MapWatch;
  std::unique_ptr<MapWatch> watch_;
  std::chrono::steady_clock::duration fullListEvery_;
  std::vector<PortInfo> ports_;
  std::chrono::steady_clock::time_point listedAt_{};
  bool listed_ = false;
};

}  // namespace platform
