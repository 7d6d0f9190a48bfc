// Both list builders on 10 000 files, through the real window: the walk,
// the rules, the lists and the terminal listing. Needs a display (run under
// xvfb-run). Diagnostic lines are dropped so that the figures are the
// builders' own.
#include <benchmark/benchmark.h>

#include "BenchToolkit.h"
#include <wx/init.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "App.h"
#include "PresentPort.h"
#include "TestFacilities.h"
#include "Updater.h"
#include "WorkingDirectory.h"
#include "platform/Diagnostic.h"
#include "platform/Facilities.h"

namespace {

namespace fs = std::filesystem;
// 100 folders of 100 files gives the 10 000 files reported in the "files" counter of each
// benchmark.
constexpr int folders = 100;
constexpr int filesPerFolder = 100;

// 10 000 files in 100 folders, half of them to delete.
void fill(const fs::path& top) {
  for (int f = 0; f < folders; ++f) {
    fs::path folder = top / ("folder" + std::to_string(f));
    fs::create_directories(folder);
    for (int i = 0; i < filesPerFolder; ++i) {
      // Odd indices get ".py" and even ones ".bmp", so file3.py sits beside file4.bmp and each
      // folder holds 50 of each.
      const char* extension = i % 2 ? ".py" : ".bmp";
      std::FILE* file = std::fopen((folder / ("file" + std::to_string(i) + extension)).c_str(), "w");
      // A file that cannot be created is skipped without notice.
      if (file) std::fclose(file);
    }
  }
}

struct Scene {
  testing_support::TempDir tmp;
  testing_support::FolderDriveTable drives;
  std::unique_ptr<testing_support::WorkingDirectory> here;
  Updater* window = nullptr;

  Scene() {
    fs::create_directories(tmp.path() / "C/upd");
    // The same tree is filled under C:/upd/files and under the board folder, so both drives hold
    // identical names.
    fill(tmp.path() / "C/upd/files");
    fill(tmp.path() / "board");
    drives.set('c', tmp.path() / "C", "SYSTEM");
    drives.set('e', tmp.path() / "board", "CIRCUITPY");
    platform::install(drives);
    here = std::make_unique<testing_support::WorkingDirectory>(tmp.path() / "C/upd");
    window = new Updater(nullptr, "Orvik Utility");
    // With the timer stopped, no tick runs between iterations; only the builder called below does
    // work.
    window->timer.Stop();
    window->serialport = std::make_unique<testing_support::PresentPort>();
  }
  ~Scene() { window->Destroy(); }
};

// Set by main only while its Scene lives, and BM_Builder dereferences it, so benchmarks must run
// inside that block.
Scene* scene = nullptr;

template <void (Updater::*builder)(wxCommandEvent*)>
void BM_Builder(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Clearing happens outside the timing, so each run starts with an empty listing and the
    // clearing cost is not counted.
    scene->window->terminal->Clear();
    state.ResumeTiming();
    (scene->window->*builder)(nullptr);
  }
  state.counters["files"] = folders * filesPerFolder;
}

}  // namespace

BENCHMARK(BM_Builder<&Updater::onbuttonDelete>)->Name("onbuttonDelete/10000_files")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Builder<&Updater::onbuttonCopy>)->Name("onbuttonCopy/10000_files")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  platform::setOutputSink([](std::string_view) {});
  if (!startToolkit(argv)) return 1;
  {
    Scene built;
    scene = &built;
    benchmark::RunSpecifiedBenchmarks();
    scene = nullptr;
  }
  // Runs after the Scene's scope has ended and destroyed the window.
  wxEntryCleanup();
  benchmark::Shutdown();
  return 0;
}
