// The console drain of the real window, fed by a board that sends text as
// fast as the port takes it (a pseudo-terminal), under the window's own
// 10 ms timer in the main loop. Reports the bytes shown per second and the
// longest tick. Run under xvfb-run.
#include <benchmark/benchmark.h>

#include "BenchToolkit.h"
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "PseudoTerminal.h"
#include "Updater.h"
#include "platform/Diagnostic.h"
#include "platform/Facilities.h"
#include "platform/linux/LinuxSerialPorts.h"

namespace {

using Steady = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

// The board's port is the pseudo-terminal.
class BoardPort final : public platform::SerialPorts {
 public:
  explicit BoardPort(std::string device) : device_(std::move(device)) {}
  std::vector<platform::PortInfo> list() override { return {{device_, "USB VID:PID=239A:8052"}}; }
  std::unique_ptr<platform::SerialPort> open(const std::string& device,
                                             const platform::SerialSettings& settings) override {
    return platform::LinuxSerialPorts().open(device, settings);
  }

 private:
  std::string device_;
};

void tick(Updater& window) {
  wxTimerEvent event(window.timer);
  window.on_timer(event);
}

void BM_ConsoleDrain(benchmark::State& state) {
  testing_support::PseudoTerminal board;
  BoardPort ports(board.device());
  platform::install(ports);
  std::atomic<std::size_t> shown{0};
  // The console's pieces never end in a line feed; Diagnostic lines always do.
  auto previousSink = platform::setOutputSink([&](std::string_view text) {
    if (!text.ends_with('\n')) shown += text.size();
  });

  auto* window = new Updater(nullptr, "Orvik Utility");
  window->timer.Stop();
  window->Show();
  tick(*window);
  tick(*window);

  std::atomic<bool> sending{true};
  std::thread feeder([&] {
    std::string block;
    for (int i = 0; block.size() < 64 * 1024; ++i) {
      char line[96];
      std::snprintf(line, sizeof line, "%06d The quick brown fox jumps over the lazy dog; 0123456789 abcdef\r\n", i);
      block += line;
    }
    std::string_view rest = block;
    while (sending) {
      rest.remove_prefix(board.offer(rest, std::chrono::milliseconds(10)));
      if (rest.empty()) rest = block;
    }
  });

  // The window's own 10 ms timer drives the ticks through the main loop, as
  // in the program; each tick is timed on its way through.
  window->Unbind(wxEVT_TIMER, &Updater::on_timer, window, window->timer.GetId());
  Millis longestTick{0}, ticking{0};
  long ticks = 0;
  window->Bind(
      wxEVT_TIMER,
      [&](wxTimerEvent& event) {
        auto t0 = Steady::now();
        window->on_timer(event);
        Millis took = Steady::now() - t0;
        longestTick = std::max(longestTick, took);
        ticking += took;
        ++ticks;
      },
      window->timer.GetId());
  wxEventLoop loop;
  wxTimer end;
  end.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { loop.Exit(); });

  shown = 0;
  const auto start = Steady::now();
  for (auto _ : state) {
    window->timer.Start(10, wxTIMER_CONTINUOUS);
    end.StartOnce(static_cast<int>(state.range(0)));
    loop.Run();
    window->timer.Stop();
  }
  const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
  const bool connected = static_cast<bool>(window->serialport);
  const auto terminalChars = window->terminal->GetLastPosition();

  sending = false;
  feeder.join();
  window->Destroy();
  wxTheApp->Yield(true);
  platform::setOutputSink(std::move(previousSink));

  state.counters["shown_MB_per_s"] = static_cast<double>(shown) / seconds / 1e6;
  state.counters["longest_tick_ms"] = longestTick.count();
  state.counters["mean_tick_ms"] = ticking.count() / static_cast<double>(std::max(ticks, 1L));
  state.counters["ticks_per_s"] = static_cast<double>(ticks) / seconds;
  state.counters["terminal_MB"] = static_cast<double>(terminalChars) / 1e6;
  if (!connected) state.SkipWithError("the port was dropped");
}
// Seconds of a board that never pauses, in milliseconds.
BENCHMARK(BM_ConsoleDrain)->Arg(3000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  platform::installSystemFacilities();
  if (!startToolkit(argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  wxEntryCleanup();
  return 0;
}
