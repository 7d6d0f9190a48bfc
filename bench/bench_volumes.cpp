// The volume lookup on this machine's real mount table. The label refresh
// runs on every 10 ms tick, so its cost is also shown as the share of one
// core at 100 ticks a second (target: below 2 %). Run under xvfb-run for the
// window's part; the firmware copy is set against cp on the same file.
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/init.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "App.h"
#include "MyBeeps.h"
#include "OrvikStuff.h"
#include "TestFacilities.h"
#include "Updater.h"
#include "platform/Diagnostic.h"
#include "platform/Facilities.h"
#include "platform/linux/MountDriveTable.h"

namespace {

// Times the loop and reports the percent of one core that one iteration
// takes when it runs 100 times a second.
template <typename Body>
void runTicks(benchmark::State& state, Body body) {
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) body();
  std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  double perIteration = spent.count() / static_cast<double>(state.iterations());
  state.counters["core_percent_at_100Hz"] = perIteration * 100 * 100;
}

struct QuietOutput {
  QuietOutput() {
    previous = platform::setOutputSink([](std::string_view) {});
  }
  ~QuietOutput() { platform::setOutputSink(std::move(previous)); }
  platform::OutputSink previous;
};

platform::MountDriveTable& realDrives() {
  static platform::MountDriveTable table;
  return table;
}

void BM_GetCPDriveNoBoard(benchmark::State& state) {
  platform::install(realDrives());
  QuietOutput quiet;
  if (OrvikStuff::get_CP_drive()) {
    state.SkipWithError("a CIRCUITPY volume is mounted; unplug it to measure the idle lookup");
    return;
  }
  runTicks(state, [] { benchmark::DoNotOptimize(OrvikStuff::get_CP_drive()); });
}
BENCHMARK(BM_GetCPDriveNoBoard)->Unit(benchmark::kMicrosecond);

void BM_DriveLookup(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(realDrives().drive(static_cast<char>(state.range(0))));
}
BENCHMARK(BM_DriveLookup)->Arg('c')->Arg('d')->Arg('k')->Unit(benchmark::kMicrosecond);

// The first lookup after the kernel reports a mount change, when the table
// and what is read with it are read again: a copy of the table is read
// afresh on every call, as only a kernel table announces its changes.
void BM_DriveLookupAfterMountChange(benchmark::State& state) {
  testing_support::TempDir dir;
  auto copy = dir.write("mountinfo", testing_support::readFile("/proc/self/mountinfo"));
  platform::MountDriveTable table(copy.string());
  for (auto _ : state) benchmark::DoNotOptimize(table.drive(static_cast<char>(state.range(0))));
}
BENCHMARK(BM_DriveLookupAfterMountChange)->Arg('c')->Arg('d')->Unit(benchmark::kMicrosecond);

// What an idle tick does for its labels: no update runs, no port is held,
// no board is plugged in.
void BM_IdleTickLabelRefresh(benchmark::State& state) {
  if (!wxTheApp) {
    state.SkipWithError("no display: run under xvfb-run");
    return;
  }
  platform::install(realDrives());
  QuietOutput quiet;
  auto* window = new Updater(nullptr, "Orvik Utility");
  window->timer.Stop();
  runTicks(state, [window] {
    window->nextButtonLabel();
    window->UpdateButtonLabel();
  });
  window->Destroy();
  wxTheApp->Yield(true);
}
BENCHMARK(BM_IdleTickLabelRefresh)->Unit(benchmark::kMicrosecond);

constexpr std::size_t firmwareBytes = 64u << 20;

struct FirmwareFiles {
  testing_support::TempDir dir;
  std::string source;
  FirmwareFiles() {
    std::string data(firmwareBytes, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 2654435761u >> 24);
    source = dir.write("src/firmware.bin", data).string();
    std::filesystem::create_directories(dir.path() / "boot");
  }
};

void BM_FirmwareCopy64MiB(benchmark::State& state) {
  FirmwareFiles files;
  testing_support::FolderDriveTable drives;
  drives.set('c', files.dir.path() / "src", "");
  drives.set('d', files.dir.path() / "boot", "ITSY840BOOT");
  platform::install(drives);
  QuietOutput quiet;
  try {
    for (auto _ : state) OrvikStuff::copy_FW_to_Orvik("c:\\firmware.bin");
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * firmwareBytes));
}
BENCHMARK(BM_FirmwareCopy64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// cp alone, and cp with the file flushed to the device as the firmware copy
// does before it returns (a boot loader may restart as soon as it has the file).
void BM_cp64MiB(benchmark::State& state) {
  FirmwareFiles files;
  const std::string destination = (files.dir.path() / "boot" / "firmware.bin").string();
  std::string command = "cp '" + files.source + "' '" + destination + "'";
  if (state.range(0)) command += " && sync '" + destination + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("cp failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * firmwareBytes));
}
BENCHMARK(BM_cp64MiB)->ArgName("flushed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  static platform::SystemClock clock;
  static testing_support::RecordingSpeaker speaker;
  platform::install(clock);
  platform::install(speaker);
  MyBeeps::startWorker();
  wxApp::SetInstance(new App);
  int wxArgc = 1;
  bool gui = wxEntryStart(wxArgc, argv);
  if (!gui) wxApp::SetInstance(nullptr);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gui) wxEntryCleanup();
  return 0;
}
