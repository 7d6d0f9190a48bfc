#pragma once

#include <string>

#include "platform/SerialPort.h"

namespace platform {

// A serial port over a Linux terminal device: raw bytes, 8N1, no flow
// control. The descriptor is non-blocking and every wait goes through
// poll(2), so a read honours its time-out and a hang-up is seen at once.
class TermiosSerialPort final : public SerialPort {
 public:
  // Opens and configures the device, or throws SerialError; nothing stays
  // open after a failure.
  TermiosSerialPort(const std::string& device, const SerialSettings& settings);
  ~TermiosSerialPort() override;
  TermiosSerialPort(const TermiosSerialPort&) = delete;
  TermiosSerialPort& operator=(const TermiosSerialPort&) = delete;

  bool isOpen() const override { return fd_ >= 0; }
  void close() override;
  void discardInput() override;
  void discardOutput() override;
  std::size_t waiting() override;
  std::string read(std::size_t n) override;
  void write(const std::string& bytes) override;

 private:
  int openFd() const;
  [[noreturn]] void fail(const std::string& what) const;
  [[noreturn]] void failErrno(const std::string& what) const;

  std::string device_;
  SerialSettings settings_;
  int fd_ = -1;
};

}  // namespace platform
