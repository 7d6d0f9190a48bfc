#include "MyBeeps.h"

#include <exception>
#include <stdexcept>

#include "platform/Diagnostic.h"
#include "platform/Facilities.h"
#include "platform/ThreadName.h"

namespace MyBeeps {

using namespace std::chrono_literals;

Beeper::Beeper(platform::Speaker& speaker, platform::Clock& clock)
    : speaker_(speaker), clock_(clock), backgroundworker([this] { runThread(); }) {}

Beeper::~Beeper() {
  stopping_ = true;
  wakeToneThread();
  if (backgroundworker.joinable()) backgroundworker.join();
}

void Beeper::Beep(int f, int d) {
  duration = d;
  freq = f;
  wakeToneThread();
  platform::diag("beep ", f, d);
}

void Beeper::wakeToneThread() {
  // Raised after the request's stores, so a thread that wakes on it sees them.
  ++calls_;
  calls_.notify_one();
}

void Beeper::waitForRequest() {
  for (;;) {
    // Read before freq: a request stored after this read raises calls_ past
    // `seen`, so the wait below returns at once instead of missing it.
    const unsigned seen = calls_.load();
    if (freq > 0 || stopping_) return;
    calls_.wait(seen);
  }
}

void Beeper::runThread() {
  platform::nameThisThread("beeper_worker");
  try {
    beep_worker();
  } catch (const std::exception& e) {
    // Only the tone thread ends; Beep keeps storing requests that nobody plays.
    platform::reportError("beeper_worker", e.what());
  } catch (...) {
    platform::reportError("beeper_worker", "unknown failure");
  }
}

void Beeper::beep_worker() {
  while (!stopping_) {
    if (freq <= 0) platform::diag("wait");
    waitForRequest();
    if (stopping_) return;
    // One exchange takes the request and clears it, so a request stored
    // between a read and a reset cannot be lost.
    int d = duration;
    int f = freq.exchange(0);
    if (f <= 0) continue;
    platform::diag("start", f, d, "--------------------------");
    if (!speaker_.tone(f, d)) {
      throw std::runtime_error("the tone of " + std::to_string(f) + " Hz for " + std::to_string(d) +
                               " ms could not be played");
    }
    clock_.sleep(2000ms);
  }
}

namespace {
Beeper* theWorker = nullptr;
}

void startWorker() {
  // Deliberately never freed: the process ends without waiting for the tone
  // thread, wherever it stands.
  static Beeper* const created = new Beeper(platform::speaker(), platform::clock());
  theWorker = created;
}

Beeper& worker() {
  if (!theWorker) throw std::logic_error("the tone player has not been started");
  return *theWorker;
}

}  // namespace MyBeeps
