// The serial-port facility. Every failure is a SerialError carrying a text;
// no destructor ever throws, since an unplugged board must not crash the
// program.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

struct SerialError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One entry of the port listing.
struct PortInfo {
  std::string device;  // e.g. /dev/ttyACM0, or COM5 on Windows
  std::string hwid;    // e.g. "USB VID:PID=239A:8052 SER=... LOCATION=1-2:1.0"
};

// 8 data bits, no parity, 1 stop bit and no flow control always; the baud
// rate and the read time-out vary. No time-out means a read waits for all n.
struct SerialSettings {
  int baud = 9600;
  std::optional<std::chrono::milliseconds> readTimeout;
};

class SerialPort {
 public:
  virtual ~SerialPort() = default;  // closes the system port if still open
  virtual bool isOpen() const = 0;
  virtual void close() = 0;
  virtual void discardInput() = 0;
  virtual void discardOutput() = 0;
  virtual std::size_t waiting() = 0;
  // At most n bytes, waiting at most the read time-out.
  virtual std::string read(std::size_t n) = 0;
  // Returns once every byte is handed to the system.
  virtual void write(const std::string& bytes) = 0;
};

class SerialPorts {
 public:
  virtual ~SerialPorts() = default;
  // The system's serial ports, symbolic links excluded, in the listing's order.
  virtual std::vector<PortInfo> list() = 0;
  virtual std::unique_ptr<SerialPort> open(const std::string& device, const SerialSettings& settings) = 0;
};

}  // namespace platform
