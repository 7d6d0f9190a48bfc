// The real orvik-utility.exe, started as a Windows process in a folder of
// its own and watched from outside through the window manager's view of it:
// its top-level window, its buttons' texts, a real mouse click, WM_CLOSE.
// scripts/test-windows runs these under Wine on a virtual display, first
// with no board at all, then with the board prepared: the drive E: labelled
// CIRCUITPY, COM5 registered as a Ports-class USB device 239A:8052 whose
// other end is the port named by ORVIK_WINE_BOARD_PORT, where this test
// plays the board; making the file named by ORVIK_WINE_BOARD_UNPLUG pulls
// the board's cable until the file goes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
// clang-format off
#include <windows.h>
// clang-format on

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "TemporaryFolderAt.h"
#include "TerminalText.h"
#include "TestFacilities.h"
#include "UpdateScene.h"
#include "WineDrives.h"
#include "platform/windows/SystemText.h"
#include "platform/windows/WindowsSerialPorts.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AllOf;
using testing::Contains;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using testing_support::eventually;
using testing_support::readFile;

namespace {

// The built program, seen from inside Wine, where Z: is the Linux root.
std::wstring programPath() {
  std::string path = ORVIK_UTILITY_BIN;
  if (path.starts_with("/")) path = "Z:" + path;
  std::replace(path.begin(), path.end(), '/', '\\');
  return *platform::win::toWide(path);
}

class Handle {
 public:
  explicit Handle(HANDLE h = nullptr) : h_(h) {}
  ~Handle() {
    if (h_ && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// The program running in a folder, its standard output and error output
// going to files there; killed if a test leaves it running.
class Program {
 public:
  explicit Program(const fs::path& folder) : folder_(folder) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    auto create = [&](const char* name) {
      return CreateFileW((folder / name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    Handle out(create("stdout.txt")), err(create("stderr.txt"));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out.get();
    startup.hStdError = err.get();
    std::wstring exe = programPath();
    std::wstring commandLine = L"\"" + exe + L"\"";
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &startup,
                        &process_))
      throw std::runtime_error("cannot start " + platform::win::toUtf8Shown(exe) + ": " +
                               platform::win::errorText(GetLastError()));
  }
  ~Program() {
    if (!ended()) {
      TerminateProcess(process_.hProcess, 99);
      WaitForSingleObject(process_.hProcess, 10000);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  DWORD id() const { return process_.dwProcessId; }
  bool ended() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0; }
  DWORD exitCode() const {
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }
  std::string output() const { return readFile(folder_ / "stdout.txt"); }
  std::string errors() const { return readFile(folder_ / "stderr.txt"); }
  // Standard output's lines, without their line ends (CR LF or LF).
  std::vector<std::string> outputLines() const { return testing_support::terminalTextLines(output()); }

 private:
  fs::path folder_;
  PROCESS_INFORMATION process_{};
};

std::string textOf(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return platform::win::toUtf8Shown(text);
}

// The process's shown top-level window that carries the title.
HWND shownWindow(DWORD process, const std::string& title) {
  struct Search {
    DWORD process;
    std::string title;
    HWND found = nullptr;
  } search{process, title};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != s.process || !IsWindowVisible(window) || textOf(window) != s.title) return TRUE;
        s.found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The window's push buttons in the order they were made: Update, then
// Beenden, then the row below the terminal.
std::vector<HWND> buttons(HWND top) {
  std::vector<HWND> found;
  EnumChildWindows(
      top,
      [](HWND child, LPARAM data) -> BOOL {
        wchar_t kind[64] = {};
        GetClassNameW(child, kind, 64);
        if (std::wstring(kind) == L"Button") reinterpret_cast<std::vector<HWND>*>(data)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// The terminal's lines: the text of the window's one edit control, split
// at its line ends, without the empty lines that its CR LF pairs leave
// between them. The control keeps its text itself, so it is asked for it;
// GetWindowText would give another process's control's caption only.
std::vector<std::string> terminalLines(HWND top) {
  HWND edit = nullptr;
  EnumChildWindows(
      top,
      [](HWND child, LPARAM data) -> BOOL {
        wchar_t kind[64] = {};
        GetClassNameW(child, kind, 64);
        if (_wcsicmp(kind, L"Edit") != 0) return TRUE;
        *reinterpret_cast<HWND*>(data) = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&edit));
  if (!edit) return {};
  std::wstring text(SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0) + 1, L'\0');
  text.resize(SendMessageW(edit, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data())));
  auto lines = testing_support::terminalTextLines(platform::win::toUtf8Shown(text));
  std::erase(lines, "");
  return lines;
}

// A press as the user makes it: the pointer moved over the button's middle,
// the left button pressed and released, through the system's input queue.
void click(HWND button) {
  RECT r{};
  GetWindowRect(button, &r);
  const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  INPUT input[3] = {};
  for (auto& i : input) i.type = INPUT_MOUSE;
  input[0].mi.dx = MulDiv(x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
  input[0].mi.dy = MulDiv(y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  input[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  input[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  input[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(1, &input[0], sizeof(INPUT));
  Sleep(100);
  SendInput(2, &input[1], sizeof(INPUT));
}

// The program, its window and its update button, once shown.
struct Started {
  explicit Started(const fs::path& folder) : program(folder) {
    if (!eventually([&] { return (window = shownWindow(program.id(), "Orvik Utility")) || program.ended(); }, 30s))
      throw std::runtime_error("no window within 30 s");
    if (!window) throw std::runtime_error("ended before its window showed: " + program.errors());
    auto all = buttons(window);
    if (all.size() < 2) throw std::runtime_error("the window holds fewer than two buttons");
    update = all[0];
    cancel = all[1];
  }
  // Closed as the close box closes it; true when it ended within the bound.
  bool close() {
    PostMessageW(window, WM_CLOSE, 0, 0);
    return eventually([&] { return program.ended(); }, 30s);
  }
  Program program;
  HWND window = nullptr;
  HWND update = nullptr;
  HWND cancel = nullptr;
};

// Closed as the user closes it; by default no event handler has failed.
void expectClosedAsUsual(Started& started,
                         const testing::Matcher<std::string>& errors = Not(HasSubstr("event handler failed"))) {
  ASSERT_TRUE(started.close()) << started.program.output();
  EXPECT_EQ(started.program.exitCode(), 0u) << started.program.errors();
  auto lines = started.program.outputLines();
  auto close = std::find(lines.begin(), lines.end(), "In onClose");
  auto destroy = std::find(lines.begin(), lines.end(), "In OnDestroy");
  EXPECT_NE(close, lines.end()) << started.program.output();
  EXPECT_LT(close, destroy) << started.program.output();
  EXPECT_THAT(started.program.errors(), errors);
}

TEST(Program, WithoutABoardOpensItsWindowAndSaysWhatIsMissing) {
  if (wine_support::volumesPrepared()) GTEST_SKIP() << "a board's drive is prepared in this run";
  testing_support::TempDir folder;
  Started started(folder.path());

  RECT r{};
  GetWindowRect(started.window, &r);
  EXPECT_EQ(r.right - r.left, 600);
  EXPECT_EQ(r.bottom - r.top, 400);
  EXPECT_TRUE(eventually([&] { return textOf(started.update) == "Keine Verbindung zu: Serial Port und Orvik drive"; }))
      << textOf(started.update);
  EXPECT_EQ(textOf(started.cancel), "Beenden");
  expectClosedAsUsual(started);
}

using namespace testing_support::update_scene;

class BoardTest : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_WINE_VOLUMES();
    const char* port = std::getenv("ORVIK_WINE_BOARD_PORT");
    if (!port || !*port) GTEST_SKIP() << "no board's port is prepared (ORVIK_WINE_BOARD_PORT)";
    // E: is the first drive labelled CIRCUITPY; the files Wine takes its
    // label and serial number from stay.
    for (const auto& entry : fs::directory_iterator(drive))
      if (!entry.path().filename().string().starts_with(".windows-")) fs::remove_all(entry.path());
    for (const auto& [name, content] : boardBefore) write(drive / name, content);
    for (const auto& [name, content] : newFiles) write(folder.path() / "files" / name, content);
    board = ports.open(port, {115200, 20ms});
    board->discardInput();
  }
  static void write(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  // Reads what the program sent the board so far; answers a restart as
  // CircuitPython does.
  void serveBoard() {
    if (!board) return;  // its cable is out
    std::string bytes = board->read(64);
    if (bytes.find('\x04') != std::string::npos) board->write("soft reboot\r\n\r\ncode.py output:\r\nnew\r\n");
    received += bytes;
  }
  // Clicks the update button once it offers the update and plays the board
  // until the update has ended, noting the cancel button's texts as they
  // come; then the terminal's lines once the board's answer and the
  // summing-up are in it.
  void update(Started& started) {
    ASSERT_TRUE(eventually([&] { return textOf(started.update) == "Update v 49"; }, 30s))
        << textOf(started.update) << "\n"
        << started.program.output();
    click(started.update);
    ASSERT_TRUE(eventually(
        [&] {
          serveBoard();
          std::string label = textOf(started.cancel);
          if (cancelLabels.empty() || cancelLabels.back() != label) cancelLabels.push_back(label);
          return cancelLabels.size() > 1 && label == "Beenden" && IsWindowEnabled(started.update);
        },
        120s))
        << "cancel button: " << testing::PrintToString(cancelLabels) << "\n"
        << started.program.output();
    for (int i = 0; i < 5; ++i) serveBoard();
    ASSERT_TRUE(eventually([&] {
      lines = terminalLines(started.window);
      return std::find(lines.begin(), lines.end(), "code.py output:") != lines.end() &&
             std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Update "); });
    })) << testing::PrintToString(lines);
  }

  const fs::path drive = "E:\\";
  testing_support::TempDir folder;
  platform::WindowsSerialPorts ports;
  std::unique_ptr<platform::SerialPort> board;
  std::string received;
  std::vector<std::string> cancelLabels;
  std::vector<std::string> lines;  // the terminal's, once the update has ended
};

TEST_F(BoardTest, AClickStopsDeletesCopiesAndRestartsTheBoard) {
  Started started(folder.path());
  ASSERT_NO_FATAL_FAILURE(update(started));

  // Two interrupts, then one restart, and nothing else.
  EXPECT_EQ(received, "\x03\x03\x04");
  // The cancel button counted the ticks, on past the middle of the sequence,
  // and came back.
  const std::vector<int> counts = testing_support::waitingCounts(cancelLabels);
  EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end())) << testing::PrintToString(counts);
  ASSERT_FALSE(counts.empty());
  EXPECT_GE(counts.back(), 50);

  for (const auto& name : gone) EXPECT_FALSE(fs::exists(drive / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(drive / name)) << name;
  EXPECT_EQ(readFile(drive / "user_password.txt"), "secret");
  for (const auto& [name, content] : newFiles) EXPECT_EQ(readFile(drive / name), content) << name;

  // The key lines in order, the board's answer among them.
  std::vector<std::string> keys = {"Stop!", "delete:", "keep:", "------", "Start!", "code.py output:", "100"};
  auto at = lines.begin();
  for (const auto& key : keys) {
    at = std::find(at, lines.end(), key);
    ASSERT_NE(at, lines.end()) << "missing or out of order: " << key << "\n" << testing::PrintToString(lines);
  }
  EXPECT_THAT(lines, Contains("e:\\assets\\img created."));
  expectClosedAsUsual(started);
}

// The folders of kept copies in the temporary folder, which the program
// shares with this test: both run as the one Wine user, the program with
// this process's environment.
std::vector<std::string> keptFolders() {
  wchar_t temp[MAX_PATH + 2] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 2, temp);
  if (n == 0 || n > MAX_PATH + 1) throw std::runtime_error("no temporary folder");
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(fs::path(std::wstring(temp, n))))
    if (entry.path().filename().string().starts_with("orvik-kept-")) found.push_back(entry.path().string());
  return found;
}

// A file the new software brings held open on the board while the update
// runs, readable but neither writable nor deletable by others, as an editor
// or a virus scanner holds one: the old file can be kept, but the copy
// cannot take its name. The update stops there, and the board gets its old
// files back before it is restarted.
TEST_F(BoardTest, ACopyRefusedPartWayPutsTheOldFilesBack) {
  write(folder.path() / "files" / "settings.toml", "WIFI=2");
  const auto before = testing_support::filesBelow(drive);
  const auto namesBefore = testing_support::everythingBelow(drive);
  const auto keptBefore = keptFolders();
  std::optional<Handle> held;
  held.emplace(CreateFileW((drive / "settings.toml").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_NE(held->get(), INVALID_HANDLE_VALUE) << platform::win::errorText(GetLastError());

  Started started(folder.path());
  ASSERT_NO_FATAL_FAILURE(update(started));
  held.reset();

  EXPECT_EQ(received, "\x03\x03\x04");
  // Byte for byte, and no folder the update made stays.
  EXPECT_EQ(testing_support::filesBelow(drive), before);
  EXPECT_EQ(testing_support::everythingBelow(drive), namesBefore);
  EXPECT_THAT(lines, Contains(StartsWith("e:\\settings.toml not copied: ")));
  EXPECT_THAT(lines, Contains("The board's old files were put back."));
  EXPECT_THAT(lines.back(), AllOf(StartsWith("Update FAILED: "), EndsWith("the old files were put back.")));
  EXPECT_EQ(keptFolders(), keptBefore);
  // The failure shows on the error output as well.
  expectClosedAsUsual(started, HasSubstr("cannot copy "));
}

// The names made in a folder (not below it) while this lives, as the
// system reports them: also one that is removed again at once.
class MadeNames {
 public:
  explicit MadeNames(const fs::path& folder)
      : folder_(CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr)),
        changed_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (folder_.get() == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot watch " + folder.string());
    // The first request is made before the watch counts as begun.
    if (!request()) throw std::runtime_error("cannot watch " + folder.string());
    watching_ = std::thread([this] { watch(); });
  }
  ~MadeNames() {
    SetEvent(stop_.get());
    watching_.join();
  }
  MadeNames(const MadeNames&) = delete;
  MadeNames& operator=(const MadeNames&) = delete;

  std::vector<std::string> names() const {
    std::lock_guard lock(mutex_);
    return names_;
  }

 private:
  bool request() {
    ResetEvent(changed_.get());
    pending_ = OVERLAPPED{};
    pending_.hEvent = changed_.get();
    return ReadDirectoryChangesW(folder_.get(), buffer_, sizeof buffer_, FALSE,
                                 FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME, nullptr, &pending_,
                                 nullptr);
  }
  void watch() {
    for (;;) {
      const HANDLE events[] = {changed_.get(), stop_.get()};
      if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) break;
      DWORD got = 0;
      if (!GetOverlappedResult(folder_.get(), &pending_, &got, FALSE)) break;
      std::lock_guard lock(mutex_);
      // Nothing delivered means more happened than the buffer held.
      if (got == 0) names_.push_back("(changes lost)");
      for (auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer_); got > 0;
           info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(reinterpret_cast<const char*>(info) +
                                                                   info->NextEntryOffset)) {
        if (info->Action == FILE_ACTION_ADDED || info->Action == FILE_ACTION_RENAMED_NEW_NAME)
          names_.push_back(platform::win::toUtf8Shown(std::wstring_view(info->FileName, info->FileNameLength / 2)));
        if (info->NextEntryOffset == 0) break;
      }
      if (!request()) break;
    }
    // The first request was made by another thread: CancelIo would miss it.
    CancelIoEx(folder_.get(), nullptr);
    DWORD ignored = 0;
    GetOverlappedResult(folder_.get(), &pending_, &ignored, TRUE);
  }

  Handle folder_;
  Handle changed_;
  Handle stop_;
  OVERLAPPED pending_{};
  alignas(DWORD) char buffer_[64 * 1024];
  mutable std::mutex mutex_;
  std::vector<std::string> names_;
  std::thread watching_;
};

// The temporary folder, where the program keeps the board's files, on the
// board itself, by a spelling that does not begin with the board's letter:
// the update is refused before anything is deleted, and no folder of kept
// copies is ever made on the board.
TEST_F(BoardTest, AnUpdateWhoseKeptCopiesWouldLieOnTheBoardIsRefused) {
  std::vector<std::string> temporaryFolders = {"\\\\?\\E:\\"};
  if (const auto again = wine_support::secondLetterForE()) temporaryFolders.push_back(*again + "\\");
  const auto before = testing_support::filesBelow(drive);
  const auto namesBefore = testing_support::everythingBelow(drive);
  for (const auto& temporaryFolder : temporaryFolders) {
    SCOPED_TRACE(temporaryFolder);
    received.clear();
    wine_support::TemporaryFolderAt temporary(temporaryFolder);
    MadeNames made(drive);
    Started started(folder.path());
    ASSERT_NO_FATAL_FAILURE(update(started));

    EXPECT_EQ(received, "\x03\x03\x04") << "stopped and restarted";
    EXPECT_THAT(lines, Contains(HasSubstr("lies on the board itself")));
    EXPECT_EQ(lines.back(), "Update refused: nothing deleted or copied.");
    EXPECT_EQ(testing_support::filesBelow(drive), before);
    EXPECT_EQ(testing_support::everythingBelow(drive), namesBefore);
    EXPECT_THAT(made.names(), Not(Contains(StartsWith("orvik-kept-"))));
    expectClosedAsUsual(started);
  }
}

// The board's cable pulled while the copies run and plugged back in: the
// terminal says that its port went away, the old files go back, and the
// update ends FAILED; the board is found again behind its port.
TEST_F(BoardTest, APortLostAndBackDuringTheCopiesPutsTheOldFilesBack) {
  const char* unplugged = std::getenv("ORVIK_WINE_BOARD_UNPLUG");
  if (!unplugged || !*unplugged) GTEST_SKIP() << "the board's cable cannot be pulled (ORVIK_WINE_BOARD_UNPLUG)";
  const std::string port = std::getenv("ORVIK_WINE_BOARD_PORT");
  // One copy a tick, each followed by a pause: enough of them that the
  // copies run for seconds.
  auto brought = newFiles;
  for (int i = 0; i < 30; ++i) brought.emplace_back("many/f" + std::to_string(i) + ".txt", std::to_string(i));
  for (const auto& [name, content] : brought) write(folder.path() / "files" / name, content);
  const auto before = testing_support::filesBelow(drive);
  const auto namesBefore = testing_support::everythingBelow(drive);

  Started started(folder.path());
  auto anyLine = [&](const std::function<bool(const std::string&)>& holds) {
    lines = terminalLines(started.window);
    return std::any_of(lines.begin(), lines.end(), holds);
  };
  ASSERT_TRUE(eventually([&] { return textOf(started.update) == "Update v 49"; }, 30s)) << textOf(started.update);
  click(started.update);
  ASSERT_TRUE(eventually(
      [&] {
        serveBoard();
        return anyLine([](const std::string& l) { return l.find(" -> ") != std::string::npos; });
      },
      60s))
      << testing::PrintToString(lines);
  std::ofstream{unplugged};
  const std::string lost = "The board's serial port went away during the update";
  EXPECT_TRUE(eventually([&] { return anyLine([&](const std::string& l) { return l.starts_with(lost); }); }, 30s))
      << testing::PrintToString(lines);
  board.reset();
  fs::remove(unplugged);
  // COM6 comes back with the new pair.
  ASSERT_TRUE(eventually(
      [&] {
        try {
          board = ports.open(port, {115200, 20ms});
          return true;
        } catch (const std::exception&) {
          return false;
        }
      },
      30s));
  ASSERT_TRUE(eventually(
      [&] {
        serveBoard();
        return textOf(started.cancel) == "Beenden" && IsWindowEnabled(started.update) &&
               anyLine([](const std::string& l) { return l.starts_with("Update "); });
      },
      120s))
      << testing::PrintToString(lines);

  EXPECT_THAT(lines, Contains(StartsWith(lost + " (")));
  EXPECT_THAT(lines.back(), StartsWith("Update FAILED: "));
  const auto after = testing_support::filesBelow(drive);
  if (after != before) {
    // Only the whole new version may stand in place of the old one.
    for (const auto& [name, content] : brought) EXPECT_EQ(readFile(drive / name), content) << name;
    for (const auto& name : gone) EXPECT_FALSE(fs::exists(drive / name)) << name;
  } else {
    EXPECT_EQ(testing_support::everythingBelow(drive), namesBefore);
    EXPECT_THAT(lines, Contains("The board's old files were put back."));
  }
  // The board is found again behind its port.
  EXPECT_TRUE(eventually([&] { return textOf(started.update) == "Update v 49"; }, 30s)) << textOf(started.update);
  expectClosedAsUsual(started);
}

}  // namespace
