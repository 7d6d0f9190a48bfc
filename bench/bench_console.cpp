// The console drain of the real window, fed by a board that sends text as
// fast as the port takes it (a pseudo-terminal), under the window's own
// 10 ms timer in the main loop. Reports the bytes shown per second, the
// longest tick, the process's resident memory before, at the end of and 2 s
// after the flood, and its processor use in each of those 2 s (percent of
// one core), and how long the window takes to close. Run under xvfb-run.
#include <benchmark/benchmark.h>

#include "BenchToolkit.h"
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <algorithm>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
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

// The process's resident memory, in MB.
double residentMB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

std::chrono::duration<double> processorTime() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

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
  std::atomic<bool> flooding{false};
  std::thread feeder([&] {
    std::string block;
    for (int i = 0; block.size() < 64 * 1024; ++i) {
      char line[96];
      std::snprintf(line, sizeof line, "%06d The quick brown fox jumps over the lazy dog; 0123456789 abcdef\r\n", i);
      block += line;
    }
    std::string_view rest = block;
    while (sending) {
      if (!flooding) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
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
  // The main loop with the window's timer running, as the program idles.
  auto runFor = [&](int milliseconds) {
    window->timer.Start(10, wxTIMER_CONTINUOUS);
    end.StartOnce(milliseconds);
    loop.Run();
    window->timer.Stop();
  };

  // The idle window's processor use, for the figures after the flood.
  const auto idleUsed = processorTime();
  const auto idleStart = Steady::now();
  runFor(1000);
  const double idlePercent = 100 * (processorTime() - idleUsed) / (Steady::now() - idleStart);
  flooding = true;

  shown = 0;
  longestTick = ticking = Millis{0};
  ticks = 0;
  const double rssBefore = residentMB();
  const auto start = Steady::now();
  for (auto _ : state) runFor(static_cast<int>(state.range(0)));
  const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
  const double rssEnd = residentMB();
  const bool connected = static_cast<bool>(window->serialport);
  const auto terminalChars = window->terminal->GetLastPosition();
  const double floodShown = static_cast<double>(shown);
  const double floodTicks = static_cast<double>(ticks);
  const Millis floodLongest = longestTick, floodTicking = ticking;

  sending = false;
  feeder.join();
  double afterPercent[2];
  for (double& percent : afterPercent) {
    const auto used = processorTime();
    const auto t0 = Steady::now();
    runFor(1000);
    percent = 100 * (processorTime() - used) / (Steady::now() - t0);
  }
  const double rssAfter = residentMB();

  const auto closing = Steady::now();
  window->Destroy();
  wxTheApp->Yield(true);
  const Millis closeTook = Steady::now() - closing;
  platform::setOutputSink(std::move(previousSink));

  state.counters["shown_MB_per_s"] = floodShown / seconds / 1e6;
  state.counters["longest_tick_ms"] = floodLongest.count();
  state.counters["mean_tick_ms"] = floodTicking.count() / std::max(floodTicks, 1.0);
  state.counters["ticks_per_s"] = floodTicks / seconds;
  state.counters["terminal_MB"] = static_cast<double>(terminalChars) / 1e6;
  state.counters["rss_before_MB"] = rssBefore;
  state.counters["rss_end_MB"] = rssEnd;
  state.counters["rss_after_2s_MB"] = rssAfter;
  state.counters["cpu_idle_pct"] = idlePercent;
  state.counters["cpu_1st_s_after_pct"] = afterPercent[0];
  state.counters["cpu_2nd_s_after_pct"] = afterPercent[1];
  state.counters["close_ms"] = closeTook.count();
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
