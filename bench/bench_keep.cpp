// Keeping a board's files before an update deletes them: 6000 files of
// 1 KiB in 60 folders, on a temporary folder standing for the board's drive,
// kept into a keep folder under the system's temporary folder. Reports the
// time to keep them all; the folder's removal is not counted. Putting all
// back (each copy flushed, as on the board) is measured beside it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "TestFacilities.h"
#include "platform/Facilities.h"
#include "platform/KeepFolder.h"

namespace {

constexpr int folders = 60;
constexpr int filesPerFolder = 100;

struct Board {
  testing_support::TempDir tmp;
  testing_support::FolderDriveTable drives;
  std::vector<std::string> paths;
  Board() {
    platform::install(drives);
    drives.set('e', tmp.path(), "CIRCUITPY");
    const std::string bytes(1024, 'x');
    for (int f = 0; f < folders; ++f)
      for (int i = 0; i < filesPerFolder; ++i) {
        const std::string folder = "lib" + std::to_string(f), name = "m" + std::to_string(i) + ".py";
        tmp.write(folder + "/" + name, bytes);
        paths.push_back("e:\\" + folder + "\\" + name);
      }
  }
};

void keepAll(benchmark::State& state) {
  Board board;
  for (auto _ : state) {
    auto kept = platform::makeKeepFolder();
    for (const auto& path : board.paths) kept->keep(path);
    state.PauseTiming();
    kept->remove();
    state.ResumeTiming();
  }
  state.counters["files"] = static_cast<double>(board.paths.size());
}
BENCHMARK(keepAll)->Unit(benchmark::kMillisecond)->UseRealTime();

void putAllBack(benchmark::State& state) {
  Board board;
  auto kept = platform::makeKeepFolder();
  for (const auto& path : board.paths) kept->keep(path);
  for (auto _ : state)
    for (const auto& path : board.paths) kept->putBack(path);
  kept->remove();
  state.counters["files"] = static_cast<double>(board.paths.size());
}
BENCHMARK(putAllBack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
