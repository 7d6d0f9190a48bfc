#pragma once

#include <string>

#include "platform/Speaker.h"

namespace platform {

// Plays a sine on an ALSA device, blocking for the tone's length.
class AlsaSpeaker final : public Speaker {
 public:
  explicit AlsaSpeaker(std::string device = "default") : device_(std::move(device)) {}
  bool tone(int hertz, int milliseconds) override;

 private:
  std::string device_;
};

}  // namespace platform
