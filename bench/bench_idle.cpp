// The whole process's processor time while the window sits idle for 10 s:
// its 10 ms timer in the main loop, the tone thread, the toolkit's own
// threads. Two scenes: no board (the system's real mount table and device
// tree), and a quiet board (a pseudo-terminal listed as the board through a
// device tree of its own, its CIRCUITPY drive a temporary folder as E:, the
// port opened by the tick, nothing sent).
//
// Each scene is measured twice: with the Diagnostic lines discarded inside
// the process, and with them written by the program's own writer to
// standard output bound to /dev/null, as when nobody reads the output.
// Reports user plus system time over wall time, as a share of one core, and
// how it splits between the GUI thread, the tone thread and the rest.
//
// Two reference rows come first: a bare window with an empty 10 ms timer
// and no other thread of ours (the tone thread starts only after it), and
// the same window beside the idle tone thread. Every later row gives its
// share as a multiple of the first (x_bare_window), and the tone thread's
// wake-ups per 100 ms. Run under xvfb-run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "App.h"
#include "BenchToolkit.h"
#include "DeviceTree.h"
#include "MyBeeps.h"
#include "PseudoTerminal.h"
#include "TestFacilities.h"
#include "ThreadNames.h"
#include "Updater.h"
#include "platform/Diagnostic.h"
#include "platform/Facilities.h"
#include "platform/linux/LinuxSerialPorts.h"

namespace {

using Steady = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr int measuredMs = 10000;
constexpr int settleMs = 1000;

bool failed = false;
double bareWindowPercent = 0;        // the first reference row's share of one core
platform::OutputSink programWriter;  // the program's own, to standard output
const platform::OutputSink discard = [](std::string_view) {};

struct Usage {
  double user = 0, system = 0;
  double total() const { return user + system; }
};

Usage processorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

// The main thread, which runs the window, under its own key.
constexpr const char* guiThread = "(main thread)";

// Processor seconds by thread name, from the kernel's per-thread counts
// (in clock ticks of 10 ms: enough over 10 s).
std::map<std::string, double> processorSecondsByThread() {
  std::map<std::string, double> byName;
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    const std::string stat = testing_support::readFile(task.path() / "stat");
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    // After the name: state, then ten more fields before utime and stime.
    for (int i = 0; i < 11; ++i) rest >> field;
    double utime = 0, stime = 0;
    rest >> utime >> stime;
    const bool gui = task.path().filename() == std::to_string(::getpid());
    byName[gui ? guiThread : stat.substr(open + 1, close - open - 1)] += (utime + stime) / tick;
  }
  return byName;
}

// How often the tone thread has been switched out so far: every wake-up of
// a sleeping thread ends in one switch.
long toneThreadSwitches() {
  auto tone = testing_support::threadActivity("beeper_worker");
  return tone ? tone->switches : 0;
}

// The tone thread as the program starts it, once, when a row first needs it.
void startToneThread() {
  static const bool started = (MyBeeps::startWorker(), true);
  (void)started;
}

// The system's drives, with E: the board's CIRCUITPY folder.
class BoardDriveTable final : public platform::DriveTable {
 public:
  BoardDriveTable(const platform::DriveTable& system, const std::filesystem::path& boardRoot) : system_(system) {
    board_.set('e', boardRoot, "CIRCUITPY");
  }
  std::optional<platform::Drive> drive(char letter) const override {
    if (auto d = board_.drive(letter)) return d;
    return system_.drive(letter);
  }
  std::optional<platform::Drive> driveHolding(const std::string& nativePath) const override {
    if (auto d = board_.driveHolding(nativePath)) return d;
    return system_.driveHolding(nativePath);
  }

 private:
  const platform::DriveTable& system_;
  testing_support::FolderDriveTable board_;
};

// A quiet board: listed, its port open for the program, its drive mounted.
struct QuietBoard {
  explicit QuietBoard(const platform::DriveTable& system) : drives(system, folder.path()) {
    folder.write("boot_out.txt", "Adafruit CircuitPython 9.2.1\n");
    folder.write("code.py", "print('hello')\n");
    tree.addUsbPort("ttyACM0", terminal.device().substr(std::string("/dev/").size()), "239a", "8052", "1-2");
    platform::install(ports);
    platform::install(drives);
  }
  testing_support::PseudoTerminal terminal;
  testing_support::DeviceTree tree;
  platform::LinuxSerialPorts ports{tree.root().string()};
  testing_support::TempDir folder;
  BoardDriveTable drives;
};

// Standard output bound to /dev/null while it lives.
class OutputToNull {
 public:
  OutputToNull() {
    std::cout.flush();
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  ~OutputToNull() {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  OutputToNull(const OutputToNull&) = delete;
  OutputToNull& operator=(const OutputToNull&) = delete;

 private:
  int saved_ = -1;
};

// Lets the main loop run for a while.
void runFor(int milliseconds) {
  wxEventLoop loop;
  wxTimer end;
  end.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { loop.Exit(); });
  end.StartOnce(milliseconds);
  loop.Run();
}

// What one measured stretch of idle main loop cost.
struct Measured {
  double wall = 0;
  Usage used;
  std::map<std::string, double> byThread;
  long ticks = 0;
  long toneSwitches = 0;
};

template <typename Ticks>
Measured measure(Ticks ticks) {
  Measured m;
  const long ticks0 = ticks();
  const long switches0 = toneThreadSwitches();
  const Usage used0 = processorSeconds();
  const auto threads0 = processorSecondsByThread();
  const auto t0 = Steady::now();
  runFor(measuredMs);
  m.wall = Seconds(Steady::now() - t0).count();
  const Usage used1 = processorSeconds();
  m.used = {used1.user - used0.user, used1.system - used0.system};
  for (const auto& [name, seconds] : processorSecondsByThread()) {
    auto before = threads0.find(name);
    m.byThread[name] = seconds - (before == threads0.end() ? 0 : before->second);
  }
  m.ticks = ticks() - ticks0;
  m.toneSwitches = toneThreadSwitches() - switches0;
  return m;
}

void report(benchmark::State& state, const Measured& m) {
  state.counters["core_percent"] = m.used.total() / m.wall * 100;
  state.counters["user_percent"] = m.used.user / m.wall * 100;
  state.counters["system_percent"] = m.used.system / m.wall * 100;
  state.counters["ticks_per_s"] = static_cast<double>(m.ticks) / m.wall;
  state.counters["us_per_tick"] = m.used.total() / static_cast<double>(m.ticks) * 1e6;
  // Where the time went: the GUI thread, the tone thread, the toolkit's.
  double gui = 0, tone = 0, others = 0;
  for (const auto& [name, seconds] : m.byThread)
    (name == "beeper_worker" ? tone : name == guiThread ? gui : others) += seconds;
  state.counters["gui_thread_percent"] = gui / m.wall * 100;
  state.counters["tone_thread_percent"] = tone / m.wall * 100;
  state.counters["other_threads_percent"] = others / m.wall * 100;
  state.counters["tone_wakeups_per_100ms"] = static_cast<double>(m.toneSwitches) / m.wall / 10;
  if (bareWindowPercent > 0) state.counters["x_bare_window"] = m.used.total() / m.wall * 100 / bareWindowPercent;
}

void BM_Idle(benchmark::State& state, bool withBoard, bool toDevNull) {
  startToneThread();
  platform::DriveTable& systemDrives = platform::driveTable();
  platform::SerialPorts& systemPorts = platform::serialPorts();
  std::unique_ptr<QuietBoard> board;
  if (withBoard) board = std::make_unique<QuietBoard>(systemDrives);

  auto* window = new Updater(nullptr, "Orvik Utility");
  window->Show();
  runFor(settleMs);
  if (withBoard && !window->serialport) {
    failed = true;
    state.SkipWithError("the board's port was not opened");
  }

  Measured m;
  for (auto _ : state) {
    std::unique_ptr<OutputToNull> toNull;
    if (toDevNull) {
      toNull = std::make_unique<OutputToNull>();
      platform::setOutputSink(programWriter);
    }
    m = measure([&] { return window->tics; });
    platform::setOutputSink(discard);
  }
  const bool stillConnected = static_cast<bool>(window->serialport);

  window->Destroy();
  wxTheApp->Yield(true);
  platform::install(systemDrives);
  platform::install(systemPorts);

  if (withBoard && !stillConnected) {
    failed = true;
    state.SkipWithError("the board's port was dropped");
  }
  report(state, m);
}

// For comparison: a bare window whose 10 ms timer does nothing, alone or
// beside the tone thread. The first of these rows sets the measure.
void BM_IdleBareTimer(benchmark::State& state, bool besideToneThread) {
  if (besideToneThread) startToneThread();
  auto* frame = new wxFrame(nullptr, wxID_ANY, "bare");
  frame->Show();
  long ticks = 0;
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { ++ticks; });
  timer.Start(10, wxTIMER_CONTINUOUS);
  runFor(settleMs);
  Measured m;
  for (auto _ : state) m = measure([&] { return ticks; });
  timer.Stop();
  frame->Destroy();
  wxTheApp->Yield(true);
  if (bareWindowPercent == 0) bareWindowPercent = m.used.total() / m.wall * 100;
  report(state, m);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  programWriter = platform::setOutputSink(discard);
  // As the program starts: the system's facilities, then (from the second
  // reference row on) the tone thread.
  platform::installSystemFacilities();

  auto once = [](benchmark::internal::Benchmark* b) { b->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime(); };
  once(benchmark::RegisterBenchmark("idle/reference_bare_window_10ms_timer", BM_IdleBareTimer, false));
  once(benchmark::RegisterBenchmark("idle/reference_bare_window_beside_tone_thread", BM_IdleBareTimer, true));
  for (bool toDevNull : {false, true}) {
    const std::string sink = toDevNull ? "/output_to_dev_null" : "/output_discarded";
    once(benchmark::RegisterBenchmark(("idle/no_board" + sink).c_str(), BM_Idle, false, toDevNull));
    once(benchmark::RegisterBenchmark(("idle/quiet_board" + sink).c_str(), BM_Idle, true, toDevNull));
  }

  if (!startToolkit(argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  finishWithToneThreadRunning(failed);
}
