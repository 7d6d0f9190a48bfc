#pragma once

#include <string>

#include "platform/Speaker.h"

namespace platform {

// Plays a sine on an ALSA device, blocking for the tone's length. A device
// that cannot be opened or played on (none on the machine, a wrong name)
// throws a std::runtime_error naming the device and the reason.
class AlsaSpeaker final : public Speaker {
 public:
  explicit AlsaSpeaker(std::string device = "default") : device_(std::move(device)) {}
  bool tone(int hertz, int milliseconds) override;

 private:
  std::string device_;
};

}  // namespace platform
