// Waiting for what another thread brings about in its own time, without
// betting on how long it takes.
#pragma once

#include <chrono>
#include <thread>

namespace testing_support {

// Polls a condition until it holds or the limit has passed; true when it
// held. The limit only bounds a failing test.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace testing_support
