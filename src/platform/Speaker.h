#pragma once

namespace platform {

// The computer's tone output.
class Speaker {
 public:
  virtual ~Speaker() = default;
  // Plays a tone and returns when it has ended; false when it could not be
  // played. A backend that can tell why throws instead, with the reason as
  // the exception's text.
  virtual bool tone(int hertz, int milliseconds) = 0;
};

}  // namespace platform
