// An update of 6000 small files in 60 folders through the real window, the
// board's port on a pseudo-terminal and temporary folders as drives C: and
// E: (CIRCUITPY) or, run as root, the machine's real drive table with the
// board a 64 MB ext4 volume labelled CIRCUITPY on a loop device, mounted in
// the program's own mount namespace (volume:ext4). The board holds either the same 6000 files as its old
// version, so the delete-list builder lists and queues thousands, or a small
// old version of 50 files.
//
// The window's own 10 ms timer drives the update in the main loop, with a
// clock whose sleep returns at once: the pauses (0.5 s a delete, 0.2 s a
// copy) are asked for as before and recorded, but not waited for. Reported:
// - step20_ms, step30_ms: the longest time the GUI thread gave no tick
//   around the step that builds the delete list (20) and the copy list (30):
//   the builder's tick itself or the toolkit's work after it (layout of the
//   listing), whichever is longer;
// - step20_tick_ms, step30_tick_ms: the builder's tick alone;
// - delete_tick_ms, copy_tick_ms: the median tick that deletes or copies one
//   file, for the first `measuredItems` of each; the bench then does the rest
//   of the deletions itself and drops the rest of the copies, as waiting for
//   6000 real ticks would measure nothing new;
// - copy_tick_max_ms: the longest of those copy ticks;
// - copy_ms: the median copy alone, each tick's copy done once more beside
//   it (platform::copyFile onto the board), and copy_tick_beyond_ms, the
//   median of each copy tick's own cost beyond its pause and that copy;
// - lookups_per_copy_tick: the drive table's lookups that one copy tick makes.
// Run under xvfb-run.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#include <wx/evtloop.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchToolkit.h"
#include "DrainingBoard.h"
#include "MyBeeps.h"
#include "OrvikStuff.h"
#include "TestFacilities.h"
#include "Updater.h"
#include "WorkingDirectory.h"
#include "platform/Diagnostic.h"
#include "platform/Facilities.h"
#include "platform/FileView.h"
#include "platform/linux/MountDriveTable.h"

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr int folders = 60;
constexpr int filesPerFolder = 100;
constexpr std::size_t measuredItems = 200;

testing_support::FakeClock fakeClock;
bool failed = false;
// Where the ext4 board is mounted; empty where it could not be.
std::string ext4Board;
std::string ext4Problem = "not tried";

// Counts the lookups of the drive table it stands before.
class CountingDrives final : public platform::DriveTable {
 public:
  explicit CountingDrives(const platform::DriveTable& real) : real_(real) {}
  std::optional<platform::Drive> drive(char letter) const override {
    ++lookups;
    return real_.drive(letter);
  }
  std::optional<platform::Drive> driveHolding(const std::string& nativePath) const override {
    ++lookups;
    return real_.driveHolding(nativePath);
  }
  mutable std::atomic<int> lookups{0};

 private:
  const platform::DriveTable& real_;
};

// The board as a real volume. A private mount namespace can only be entered
// while the program has one thread, so this runs first in main.
void mountExt4Board() {
  if (::geteuid() != 0) {
    ext4Problem = "mounting needs root";
    return;
  }
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    ext4Problem = "no private mount namespace";
    return;
  }
  const fs::path folder = fs::temp_directory_path() / ("orvik-ext4-" + std::to_string(::getpid()));
  fs::create_directories(folder / "board");
  const std::string image = (folder / "board.img").string(), at = (folder / "board").string();
  const std::string quietly = " >/dev/null 2>&1";
  if (std::system(("mkfs.ext4 -q -F -L CIRCUITPY '" + image + "' 64M" + quietly).c_str()) != 0 ||
      std::system(("mount -o loop '" + image + "' '" + at + "'" + quietly).c_str()) != 0) {
    ext4Problem = "no ext4 volume on a loop device";
    return;
  }
  ext4Board = at;
}

void fail(benchmark::State& state, const std::string& why) {
  failed = true;
  state.SkipWithError(why.c_str());
}

std::string relativeFile(int folder, int file) {
  return "folder" + std::to_string(folder) + "/module" + std::to_string(file) + ".py";
}

// A few hundred bytes each, as a program's small modules are.
std::string moduleText(int folder, int file) {
  return std::string(200 + static_cast<std::size_t>((folder * 37 + file * 11) % 700),
                     static_cast<char>('a' + file % 26));
}

void fillVersion(const testing_support::TempDir& dirs, const fs::path& top, int count) {
  for (int i = 0; i < count; ++i) {
    const int folder = i / filesPerFolder, file = i % filesPerFolder;
    dirs.write(top / relativeFile(folder, file), moduleText(folder, file));
  }
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2), values.end());
  return values[values.size() / 2];
}

struct Record {
  double step20Tick = 0, step30Tick = 0;
  double step20Block = 0, step30Block = 0;
  std::vector<double> deleteTicks, copyTicks, copyAlone, copyBeyond;
  int copyLookups = 0;
  std::size_t deletes = 0, copies = 0;
};

void BM_ManyFiles(benchmark::State& state) {
  const int boardFiles = static_cast<int>(state.range(0));
  const bool onExt4 = state.range(1) != 0;
  if (onExt4 && ext4Board.empty()) {
    state.SkipWithError(("no ext4 board: " + ext4Problem).c_str());
    return;
  }
  testing_support::TempDir dirs;
  const testing_support::TempDir boardDirs(onExt4 ? fs::path(ext4Board) : dirs.path());
  fillVersion(dirs, "C/upd/files", folders * filesPerFolder);
  fillVersion(boardDirs, "board", boardFiles);
  boardDirs.write("board/user_name.txt", "Kim\n");
  boardDirs.write("board/settings.toml", "CIRCUITPY_WEB_API_PORT = 80\n");
  if (onExt4) {
    // The volume's root is the board's root.
    for (const auto& entry : fs::directory_iterator(boardDirs.path() / "board"))
      fs::rename(entry.path(), fs::path(ext4Board) / entry.path().filename());
  }

  testing_support::FolderDriveTable folderDrives;
  folderDrives.set('c', dirs.path() / "C", "SYSTEM");
  folderDrives.set('e', boardDirs.path() / "board", "CIRCUITPY");
  static platform::MountDriveTable mountDrives;
  CountingDrives drives(onExt4 ? static_cast<platform::DriveTable&>(mountDrives) : folderDrives);
  platform::install(drives);
  testing_support::WorkingDirectory here(dirs.path() / "C/upd");
  if (!OrvikStuff::get_CP_drive()) {
    fail(state, "no drive labelled CIRCUITPY");
    return;
  }

  ListedBoard board;

  auto* window = new Updater(nullptr, "Orvik Utility");
  window->Show();

  Record record;
  wxEventLoop loop;
  Steady::time_point lastEnd;
  int lastStep = 0;
  window->Unbind(wxEVT_TIMER, &Updater::on_timer, window, window->timer.GetId());
  window->Bind(
      wxEVT_TIMER,
      [&](wxTimerEvent& event) {
        const int before = window->updating;
        const std::size_t deletesBefore = window->deletelist.size();
        const std::size_t copiesBefore = window->copylist.size();
        const std::pair<std::string, std::string> copied =
            copiesBefore > 0 ? window->copylist.back() : std::pair<std::string, std::string>{};
        const int lookupsBefore = drives.lookups;
        const auto t0 = Steady::now();
        // The time since the last tick beyond the timer's period: the loop
        // was busy elsewhere, laying out what the last tick wrote.
        const double gap = lastEnd == Steady::time_point{} ? 0 : Millis(t0 - lastEnd).count() - 10;
        try {
          window->on_timer(event);
        } catch (...) {
          fail(state, "a tick failed");
        }
        const auto t1 = Steady::now();
        const int tickLookups = drives.lookups - lookupsBefore;
        lastEnd = t1;
        const double tick = Millis(t1 - t0).count();
        if (before == 0) {
          if (window->serialport) loop.Exit();  // connected: ready for the click
          return;
        }
        // A gap shortly after a step's tick is laid to that step's account.
        if (lastStep == 20 && before < 25) record.step20Block = std::max(record.step20Block, gap);
        if (lastStep == 30 && before < 35) record.step30Block = std::max(record.step30Block, gap);
        if (window->updating == 20 && before == 19) {
          lastStep = 20;
          record.step20Tick = tick;
          record.step20Block = std::max(record.step20Block, tick);
          record.deletes = window->deletelist.size();
        } else if (window->updating == 30 && before == 29) {
          lastStep = 30;
          record.step30Tick = tick;
          record.step30Block = std::max(record.step30Block, tick);
          record.copies = window->copylist.size();
        } else if (deletesBefore > 0 && window->deletelist.size() == deletesBefore - 1) {
          record.deleteTicks.push_back(tick);
          if (record.deleteTicks.size() == measuredItems) {
            // The rest of the deletions, done by hand as the ticks would.
            for (const auto& path : window->deletelist) platform::removeFile(path);
            window->deletelist.clear();
          }
        } else if (copiesBefore > 0 && window->copylist.size() == copiesBefore - 1) {
          record.copyTicks.push_back(tick);
          // The same copy again beside it, alone: what the tick's copy cost.
          const std::string again = copied.second + ".again";
          const auto c0 = Steady::now();
          platform::copyFile(copied.first, again);
          record.copyAlone.push_back(Millis(Steady::now() - c0).count());
          record.copyBeyond.push_back(tick - record.copyAlone.back());
          platform::removeFile(again);
          record.copyLookups = tickLookups;
          if (record.copyTicks.size() == measuredItems) {
            // The copies left count as done: an update that fell short
            // would put the board back, which is not what is measured here.
            window->copylist.clear();
            window->tally.toCopy = window->tally.copied;
          }
        }
        if (window->updating == 0) loop.Exit();
      },
      window->timer.GetId());

  loop.Run();  // until the board's port is open
  if (!window->serialport) fail(state, "the board's port was not opened");

  for (auto _ : state) {
    fakeClock.clear();
    wxCommandEvent click(wxEVT_BUTTON, window->buttonUpdate->GetId());
    click.SetEventObject(window->buttonUpdate);
    window->buttonUpdate->ProcessWindowEvent(click);
    loop.Run();
  }
  const auto sleeps = fakeClock.sleeps();
  const auto pauses = [&](std::chrono::milliseconds length) {
    return static_cast<std::size_t>(std::count(sleeps.begin(), sleeps.end(), length));
  };
  if (pauses(std::chrono::milliseconds(200)) != record.copyTicks.size())
    fail(state, "not every copy asked for its pause");
  if (pauses(std::chrono::milliseconds(500)) < record.deleteTicks.size())
    fail(state, "not every delete asked for its pause");
  if (record.copyTicks.size() != std::min(measuredItems, record.copies)) fail(state, "copies were not carried out");
  if (board.received() != "\x03\x03\x04") fail(state, "the board did not receive two 0x03 and one 0x04");

  window->Destroy();
  wxTheApp->Yield(true);
  if (onExt4) {
    // The next run starts on an empty volume.
    for (const auto& entry : fs::directory_iterator(ext4Board))
      if (entry.path().filename() != "lost+found") fs::remove_all(entry.path());
  }

  state.counters["deletes"] = static_cast<double>(record.deletes);
  state.counters["copies"] = static_cast<double>(record.copies);
  state.counters["step20_ms"] = record.step20Block;
  state.counters["step20_tick_ms"] = record.step20Tick;
  state.counters["step30_ms"] = record.step30Block;
  state.counters["step30_tick_ms"] = record.step30Tick;
  state.counters["delete_tick_ms"] = median(record.deleteTicks);
  state.counters["copy_tick_ms"] = median(record.copyTicks);
  state.counters["copy_tick_max_ms"] =
      record.copyTicks.empty() ? 0 : *std::max_element(record.copyTicks.begin(), record.copyTicks.end());
  state.counters["copy_ms"] = median(record.copyAlone);
  state.counters["copy_tick_beyond_ms"] = median(record.copyBeyond);
  state.counters["lookups_per_copy_tick"] = record.copyLookups;
}
BENCHMARK(BM_ManyFiles)
    ->ArgNames({"board_files", "ext4"})
    ->ArgsProduct({{folders * filesPerFolder, 50}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  mountExt4Board();
  benchmark::Initialize(&argc, argv);
  // Diagnostic lines are dropped: the figure is the window's own, not that
  // of a terminal showing them.
  platform::setOutputSink([](std::string_view) {});
  static SilentSpeaker silent;
  platform::install(fakeClock);
  platform::install(silent);
  MyBeeps::startWorker();

  if (!startToolkit(argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  finishWithToneThreadRunning(failed);
}
