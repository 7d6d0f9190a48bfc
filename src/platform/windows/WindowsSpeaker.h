#pragma once

#include "platform/Speaker.h"

namespace platform {

// The PC speaker through Beep, which blocks for the tone's length.
class WindowsSpeaker final : public Speaker {
 public:
  bool tone(int hertz, int milliseconds) override;
};

}  // namespace platform
