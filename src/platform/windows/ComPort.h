#pragma once

#include <windows.h>

#include <string>

#include "platform/SerialPort.h"

namespace platform {

// One open COM port, synchronous I/O on its handle.
class ComPort final : public SerialPort {
 public:
  // device: "COM5", or a full device path such as \\.\COM5.
  ComPort(const std::string& device, const SerialSettings& settings);
  ~ComPort() override;
  ComPort(const ComPort&) = delete;
  ComPort& operator=(const ComPort&) = delete;

  bool isOpen() const override;
  void close() override;
  void discardInput() override;
  void discardOutput() override;
  std::size_t waiting() override;
  std::string read(std::size_t n) override;
  void write(const std::string& bytes) override;

 private:
  HANDLE port() const;
  [[noreturn]] void fail(const char* what) const;

  std::string device_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace platform
