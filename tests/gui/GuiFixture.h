// Shared by the window tests: the installed stand-ins and a fresh window.
#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>

#include <chrono>
#include <string>
#include <vector>
#include <thread>

#include "TestFacilities.h"
#include "Updater.h"

namespace gui_support {

testing_support::FakeClock& clock();
testing_support::RecordingSpeaker& speaker();
testing_support::FolderDriveTable& drives();

// Lets the main loop deliver events (timer ticks included) for a while.
inline void pump(std::chrono::milliseconds span) {
  auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Lets the main loop run until a condition holds or the limit has passed;
// true when it held. The limit only bounds a failing test.
template <typename Condition>
bool pumpUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    pump(std::chrono::milliseconds(5));
  }
  return true;
}

// The terminal's text split into its lines; the terminal ends lines with a
// carriage return.
inline std::vector<std::string> terminalLines(const Updater& window) {
  std::vector<std::string> lines;
  std::string all = window.terminal->GetValue().utf8_string();
  size_t start = 0;
  for (size_t cr; (cr = all.find('\r', start)) != std::string::npos; start = cr + 1)
    lines.push_back(all.substr(start, cr - start));
  if (start < all.size()) lines.push_back(all.substr(start));
  return lines;
}

// A shown window whose timer is stopped, so a test drives the ticks itself.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = new Updater(nullptr, "Orvik Utility");
    window->timer.Stop();
    window->Show();
    clock().clear();
  }
  void TearDown() override {
    window->Destroy();
    wxTheApp->Yield(true);
  }
  // One tick as the timer delivers it: a failure leaving the handler is
  // reported by the application object, as in the running program.
  void tick() {
    wxTimerEvent event(window->timer);
    window->ProcessWindowEvent(event);
  }
  std::vector<std::string> terminalLines() const { return gui_support::terminalLines(*window); }
  Updater* window = nullptr;
};

}  // namespace gui_support
