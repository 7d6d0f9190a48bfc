// A serial port handle that is merely there: for code that only tests
// whether the window holds one.
#pragma once

#include "platform/SerialPort.h"

namespace testing_support {

class PresentPort final : public platform::SerialPort {
 public:
  bool isOpen() const override { return true; }
  void close() override {}
  void discardInput() override {}
  void discardOutput() override {}
  std::size_t waiting() override { return 0; }
  std::string read(std::size_t) override { return {}; }
  void write(const std::string&) override {}
};

}  // namespace testing_support
