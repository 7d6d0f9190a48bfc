// A whole update through the real window: its own 10 ms timer in the main
// loop, real time for every pause, a pseudo-terminal listed as the board and
// temporary folders as drives C: and E: (CIRCUITPY). The board holds the
// previous version's 50 files, all of which the update deletes; `files`
// holds the new version, 50 files of about 2 MB in nested folders.
//
// Reports the wall time from the click on the update button until the button
// is enabled again, against the floor: the pauses (0.5 s per deleted file,
// 0.2 s per copied file, 0.5 s for Stop) plus 100 ticks of 10 ms. The
// copied files are compared byte for byte afterwards; a mismatch fails the
// run. Run under xvfb-run.
#include <benchmark/benchmark.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "App.h"
#include "BenchToolkit.h"
#include "DrainingBoard.h"
#include "MyBeeps.h"
#include "PseudoTerminal.h"
#include "TestFacilities.h"
#include "Updater.h"
#include "WorkingDirectory.h"
#include "platform/Clock.h"
#include "platform/Diagnostic.h"
#include "platform/Facilities.h"

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr double deletePause = 0.5;
constexpr double copyPause = 0.2;
constexpr double stopPause = 0.5;
constexpr double tickPeriod = 0.010;
constexpr int sequenceTicks = 100;

// Set when the update went wrong: the program then ends with exit code 1.
bool failed = false;
void fail(benchmark::State& state, const std::string& why) {
  failed = true;
  state.SkipWithError(why.c_str());
}

struct File {
  const char* path;
  std::size_t bytes;
};

// The new version: a program with its libraries, screens, fonts, sounds and
// pictures. "orvik" and "orvik/ui" hold no file of their own.
// clang-format off
const std::vector<File> newVersion = {
    {"code.py", 14000}, {"boot.py", 900}, {"config.py", 3100},
    {"lib/neopixel.mpy", 3900}, {"lib/adafruit_debouncer.mpy", 2600}, {"lib/adafruit_ticks.mpy", 1300},
    {"lib/adafruit_display_text/__init__.mpy", 6100}, {"lib/adafruit_display_text/label.mpy", 5200},
    {"lib/adafruit_display_text/bitmap_label.mpy", 5600}, {"lib/adafruit_display_text/scrolling_label.mpy", 1900},
    {"lib/adafruit_bus_device/__init__.mpy", 60}, {"lib/adafruit_bus_device/i2c_device.mpy", 1200},
    {"lib/adafruit_bus_device/spi_device.mpy", 1000},
    {"lib/adafruit_hid/__init__.mpy", 500}, {"lib/adafruit_hid/keyboard.mpy", 2300},
    {"lib/adafruit_hid/keycode.mpy", 3000}, {"lib/adafruit_hid/mouse.mpy", 1100},
    {"lib/adafruit_hid/consumer_control.mpy", 900},
    {"lib/adafruit_led_animation/__init__.mpy", 700}, {"lib/adafruit_led_animation/color.mpy", 1400},
    {"lib/adafruit_led_animation/helper.mpy", 4100},
    {"lib/adafruit_led_animation/animation/blink.mpy", 800}, {"lib/adafruit_led_animation/animation/chase.mpy", 1500},
    {"lib/adafruit_led_animation/animation/comet.mpy", 1600}, {"lib/adafruit_led_animation/animation/pulse.mpy", 1100},
    {"lib/adafruit_led_animation/animation/rainbow.mpy", 1300},
    {"lib/adafruit_led_animation/animation/sparkle.mpy", 1400},
    {"orvik/ui/screens/start.py", 4200}, {"orvik/ui/screens/menu.py", 7800}, {"orvik/ui/screens/play.py", 12500},
    {"orvik/ui/fonts/small.bdf", 38000}, {"orvik/ui/fonts/large.bdf", 61000},
    {"sounds/click.wav", 9000}, {"sounds/start.wav", 120000}, {"sounds/win.wav", 180000},
    {"sounds/lose.wav", 150000}, {"sounds/beep1.wav", 22000}, {"sounds/beep2.wav", 22000},
    {"sounds/beep3.wav", 22000}, {"sounds/step.wav", 15000}, {"sounds/music/theme.wav", 575000},
    {"sounds/music/level.wav", 260000},
    {"images/logo.bmp", 77000}, {"images/background.bmp", 154000}, {"images/sprites.bmp", 98000},
    {"images/tiles.bmp", 65000}, {"images/font.bmp", 33000}, {"images/icons/battery.bmp", 2200},
    {"images/icons/sound.bmp", 2200}, {"images/icons/wifi.bmp", 2200},
};

// The previous version as it stands on the board: everything the deletion
// rules remove (programs, libraries, texts, data), nothing they keep.
const std::vector<File> previousVersion = {
    {"code.py", 13000}, {"boot.py", 800}, {"config.py", 2900}, {"globals.txt", 400}, {"highscore.dat", 120},
    {"lib/neopixel.mpy", 3800}, {"lib/adafruit_debouncer.mpy", 2500}, {"lib/adafruit_ticks.mpy", 1200},
    {"lib/adafruit_motor.mpy", 4400}, {"lib/adafruit_irremote.mpy", 3300}, {"lib/simpleio.mpy", 2700},
    {"lib/adafruit_display_text/__init__.mpy", 6000}, {"lib/adafruit_display_text/label.mpy", 5100},
    {"lib/adafruit_display_text/bitmap_label.mpy", 5500},
    {"lib/adafruit_bus_device/__init__.mpy", 60}, {"lib/adafruit_bus_device/i2c_device.mpy", 1200},
    {"lib/adafruit_bus_device/spi_device.mpy", 1000},
    {"lib/adafruit_hid/__init__.mpy", 500}, {"lib/adafruit_hid/keyboard.mpy", 2200},
    {"lib/adafruit_hid/keycode.mpy", 2900}, {"lib/adafruit_hid/mouse.mpy", 1000},
    {"lib/adafruit_hid/consumer_control.mpy", 900},
    {"lib/adafruit_led_animation/__init__.mpy", 700}, {"lib/adafruit_led_animation/color.mpy", 1300},
    {"lib/adafruit_led_animation/helper.mpy", 4000},
    {"lib/adafruit_led_animation/animation/blink.mpy", 800}, {"lib/adafruit_led_animation/animation/chase.mpy", 1400},
    {"lib/adafruit_led_animation/animation/comet.mpy", 1500}, {"lib/adafruit_led_animation/animation/pulse.mpy", 1000},
    {"lib/adafruit_led_animation/animation/rainbow.mpy", 1200},
    {"orvik/screens.py", 9000}, {"orvik/sound.py", 3000}, {"orvik/input.py", 2500}, {"orvik/__init__.py", 100},
    {"orvik/ui/screens/start.py", 4000}, {"orvik/ui/screens/menu.py", 7000}, {"orvik/ui/screens/play.py", 11000},
    {"data/level01.txt", 900}, {"data/level02.txt", 950}, {"data/level03.txt", 1000}, {"data/level04.txt", 1100},
    {"data/level05.txt", 1150}, {"data/level06.txt", 1200}, {"data/level07.txt", 1300}, {"data/level08.txt", 1350},
    {"data/level09.txt", 1400}, {"data/level10.txt", 1500}, {"data/names.txt", 300}, {"data/hints.txt", 2200},
    {"data/credits.txt", 700},
};
// clang-format on

// What a board keeps across updates (the rules keep these) besides the
// previous version.
void fillBoardOwnFiles(const testing_support::TempDir& dirs, const std::string& board) {
  dirs.write(board + "/user_name.txt", "Kim\n");
  dirs.write(board + "/user_password.txt", "geheim\n");
  dirs.write(board + "/settings.toml", "CIRCUITPY_WEB_API_PORT = 80\n");
  dirs.write(board + "/.fseventsd/no_log", "");
  dirs.write(board + "/System Volume Information/IndexerVolumeGuid", "{4b2f0c1e-0000-0000-0000-000000000000}");
  dirs.write(board + "/System Volume Information/WPSettings.dat", std::string(12, '\x0c'));
}

std::string content(std::size_t bytes, unsigned seed) {
  std::mt19937 random(seed);
  std::string text(bytes, '\0');
  for (char& c : text) c = static_cast<char>(random());
  return text;
}

// What the run saw of the window, tick by tick.
struct Record {
  long ticks = 0;
  std::size_t deletes = 0;
  std::size_t folders = 0;
  std::size_t copies = 0;
  double longestTick = 0;
  Steady::time_point end;
};

// Why the copied tree differs from the new version; empty when it does not.
std::string treeDifference(const fs::path& files, const fs::path& board) {
  std::size_t compared = 0;
  for (const auto& entry : fs::recursive_directory_iterator(files)) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = fs::relative(entry.path(), files);
    if (testing_support::readFile(board / relative) != testing_support::readFile(entry.path()))
      return relative.string() + " differs on the board";
    ++compared;
  }
  if (compared != newVersion.size()) return "only " + std::to_string(compared) + " files compared";
  std::set<std::string> renewed;
  for (const auto& f : newVersion) renewed.insert(f.path);
  for (const auto& old : previousVersion)
    if (!renewed.contains(old.path) && fs::exists(board / old.path))
      return std::string(old.path) + " of the previous version is still on the board";
  for (auto kept : {"user_name.txt", "user_password.txt", "settings.toml", ".fseventsd/no_log",
                    "System Volume Information/IndexerVolumeGuid"})
    if (!fs::exists(board / kept)) return std::string(kept) + " was deleted";
  return {};
}

void BM_FullUpdate(benchmark::State& state) {
  testing_support::TempDir dirs;
  std::size_t newBytes = 0;
  for (std::size_t i = 0; i < newVersion.size(); ++i) {
    dirs.write(fs::path("C/upd/files") / newVersion[i].path, content(newVersion[i].bytes, static_cast<unsigned>(i)));
    newBytes += newVersion[i].bytes;
  }
  for (std::size_t i = 0; i < previousVersion.size(); ++i)
    dirs.write(fs::path("board") / previousVersion[i].path,
               content(previousVersion[i].bytes, static_cast<unsigned>(1000 + i)));
  fillBoardOwnFiles(dirs, "board");

  testing_support::FolderDriveTable drives;
  drives.set('c', dirs.path() / "C", "SYSTEM");
  drives.set('e', dirs.path() / "board", "CIRCUITPY");
  platform::install(drives);
  testing_support::WorkingDirectory here(dirs.path() / "C/upd");

  ListedBoard board;

  auto* window = new Updater(nullptr, "Orvik Utility");
  window->Show();

  // The window's own handler, timed on its way through.
  Record record;
  wxEventLoop loop;
  window->Unbind(wxEVT_TIMER, &Updater::on_timer, window, window->timer.GetId());
  window->Bind(
      wxEVT_TIMER,
      [&](wxTimerEvent& event) {
        const int before = window->updating;
        const auto t0 = Steady::now();
        window->on_timer(event);
        const auto t1 = Steady::now();
        if (before == 0) {
          if (window->serialport) loop.Exit();  // connected: ready for the click
          return;
        }
        ++record.ticks;
        record.longestTick = std::max(record.longestTick, Seconds(t1 - t0).count());
        record.deletes = std::max(record.deletes, window->deletelist.size());
        record.folders = std::max(record.folders, window->dirlist.size());
        record.copies = std::max(record.copies, window->copylist.size());
        if (window->updating == 0) {
          record.end = t1;
          loop.Exit();
        }
      },
      window->timer.GetId());

  loop.Run();  // until the board's port is open
  if (!window->serialport) fail(state, "the board's port was not opened");

  Steady::time_point start;
  for (auto _ : state) {
    start = Steady::now();
    wxCommandEvent click(wxEVT_BUTTON, window->buttonUpdate->GetId());
    click.SetEventObject(window->buttonUpdate);
    window->buttonUpdate->ProcessWindowEvent(click);
    loop.Run();
  }
  const double wall = Seconds(record.end - start).count();
  // The builders' lists as long as they were when built: the tick that built
  // them took nothing from them yet.
  const double floor =
      deletePause * record.deletes + copyPause * record.copies + stopPause + sequenceTicks * tickPeriod;
  const double pauses = floor - sequenceTicks * tickPeriod;

  window->Destroy();
  wxTheApp->Yield(true);

  const std::string difference = treeDifference(dirs.path() / "C/upd/files", dirs.path() / "board");
  if (!difference.empty()) fail(state, "the update went wrong: " + difference);
  if (board.received() != "\x03\x03\x04") fail(state, "the board did not receive two 0x03 and one 0x04");

  state.counters["wall_s"] = wall;
  state.counters["floor_s"] = floor;
  state.counters["ratio"] = wall / floor;
  state.counters["deleted"] = static_cast<double>(record.deletes);
  state.counters["folders"] = static_cast<double>(record.folders);
  state.counters["copied"] = static_cast<double>(record.copies);
  state.counters["copied_MB"] = static_cast<double>(newBytes) / 1e6;
  state.counters["ticks"] = static_cast<double>(record.ticks);
  // The floor again with every tick of the update at 10 ms, not only the
  // sequence's 100: the work ticks come on top of those.
  state.counters["floor_every_tick_s"] = pauses + static_cast<double>(record.ticks) * tickPeriod;
  // Wall time past the pauses, per tick of the update.
  state.counters["per_tick_ms"] = (wall - pauses) / static_cast<double>(record.ticks) * 1e3;
  state.counters["longest_tick_ms"] = record.longestTick * 1e3;
}
BENCHMARK(BM_FullUpdate)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Diagnostic lines are dropped: the figure is the program's own, not that
  // of a terminal showing them.
  platform::setOutputSink([](std::string_view) {});
  static platform::SystemClock realTime;
  static SilentSpeaker silent;
  platform::install(realTime);
  platform::install(silent);
  MyBeeps::startWorker();

  if (!startToolkit(argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  finishWithToneThreadRunning(failed);
}
