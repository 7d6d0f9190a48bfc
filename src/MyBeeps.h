// The tone player: callers hand a tone request to Beep and return at once;
// the tone thread "beeper_worker" plays the latest pending request and then
// rests for 2 s. There is no queue: a newer request replaces one not yet
// taken, and a frequency of 0 or below cancels a pending request.
#pragma once

#include <atomic>
#include <thread>

#include "platform/Clock.h"
#include "platform/Speaker.h"

namespace MyBeeps {

class Beeper {
 public:
  // Starts the tone thread at once.
  Beeper(platform::Speaker& speaker, platform::Clock& clock);
  // The program's own instance is never destroyed; others stop and join
  // their thread here.
  ~Beeper();
  Beeper(const Beeper&) = delete;
  Beeper& operator=(const Beeper&) = delete;

  // Stores a request and returns; never waits for the tone thread.
  void Beep(int freq, int duration);

 private:
  void beep_worker();
  void runThread();
  void wakeToneThread();
  // Returns once a request is pending or the player ends.
  void waitForRequest();

  platform::Speaker& speaker_;
  platform::Clock& clock_;
  // Shared with the tone thread. The caller stores duration before freq;
  // the thread reacts to freq above 0.
  std::atomic<int> freq{0};
  std::atomic<int> duration{0};
  std::atomic<bool> stopping_{false};
  // Raised after every store that the idle tone thread must look at (a
  // request, the end of the player); the thread sleeps on it, so an idle
  // player costs nothing until a caller raises it.
  std::atomic<unsigned> calls_{0};
  std::thread backgroundworker;
};

// Creates the program's one Beeper, `worker`, on the installed speaker and
// clock; called once, first thing at start-up, before the GUI toolkit.
void startWorker();
// The program's one Beeper. Throws when startWorker has not run.
Beeper& worker();

}  // namespace MyBeeps
