/*
 * The real clock: each sleep blocks the calling thread.
 */
#include "platform/Clock.h"

#include <thread>

namespace platform {

// sleep_for waits at least the given duration, possibly longer.
void SystemClock::sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace platform
