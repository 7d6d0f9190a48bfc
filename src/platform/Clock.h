#pragma once

#include <chrono>

namespace platform {

// Sleeping, behind a seam so that tests neither wait nor lose the figures.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual void sleep(std::chrono::milliseconds duration) = 0;
};

class SystemClock final : public Clock {
 public:
  void sleep(std::chrono::milliseconds duration) override;
};

}  // namespace platform
