// The real orvik-utility program, started as a process on the test's
// virtual display and closed the way a window manager closes a window.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Eventually.h"
#include "TestFacilities.h"
#include "ThreadNames.h"

// Xlib last: its macros (None, Bool, ...) clash with names in GoogleTest.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on

extern char** environ;

using testing::Contains;
using testing::HasSubstr;
using testing::Not;
using testing_support::eventually;

namespace {

// The program running in a folder of its own, its standard output and error
// output going to files there, or its standard output to a descriptor given.
class Program {
 public:
  // Copies the environment without the named variables and spawns the binary inside its own
  // temporary folder. Standard error always goes to stderr.txt; standard output goes to
  // stdout.txt, or is duplicated from outputFd when one is given. A spawn error throws with the
  // strerror text.
  explicit Program(const std::vector<std::string>& unsetVariables = {}, int outputFd = -1) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      bool dropped = std::any_of(unsetVariables.begin(), unsetVariables.end(),
                                 [&](const std::string& name) { return entry.starts_with(name + "="); });
      if (!dropped) env.push_back(entry);
    }
    std::vector<char*> envp;
    // The pointers point into the strings of env, which stays alive until posix_spawn has copied
    // them.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder_.path().c_str());
    if (outputFd >= 0) {
      // The duplicate is made only in the child; the caller still owns outputFd and must close its
      // own copy.
      posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string bin = ORVIK_UTILITY_BIN;
    char* argv[] = {bin.data(), nullptr};
    int rc = posix_spawn(&pid_, bin.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + bin + ": " + std::strerror(rc));
  }
  // Kills and reaps whenever ended() never recorded a status, including a child that already
  // exited but was not yet polled.
  ~Program() {
    if (!exitStatus_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  bool ended() {
    int status = 0;
    // With WNOHANG this never blocks. The status is stored once, so later calls skip waitpid on a
    // child that is already reaped.
    if (!exitStatus_ && ::waitpid(pid_, &status, WNOHANG) == pid_) exitStatus_ = status;
    return exitStatus_.has_value();
  }
  // The exit code, or -1 when it ended by a signal.
  int exitCode() const { return WIFEXITED(*exitStatus_) ? WEXITSTATUS(*exitStatus_) : -1; }
  std::string output() const { return testing_support::readFile(outPath()); }
  std::string errors() const { return testing_support::readFile(errPath()); }
  std::vector<std::string> outputLines() const {
    std::vector<std::string> lines;
    std::string text = output();
    // Splits on newlines without a trailing empty entry: "a\n\nb\n" gives "a", "" and "b".
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
      end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }
  std::vector<std::string> threadNames() const { return testing_support::threadNames(std::to_string(pid_)); }

 private:
  std::filesystem::path outPath() const { return folder_.path() / "stdout.txt"; }
  std::filesystem::path errPath() const { return folder_.path() / "stderr.txt"; }

  testing_support::TempDir folder_;
  pid_t pid_ = -1;
  std::optional<int> exitStatus_;
};

// A connection of the test's own to the display, as a window manager has.
class XConnection {
 public:
  XConnection() : display_(XOpenDisplay(nullptr)) {
    if (!display_) throw std::runtime_error("no display: run the window tests under xvfb-run");
  }
  ~XConnection() { XCloseDisplay(display_); }
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  // The shown top-level window of a process that carries a title.
  std::optional<Window> shownWindow(pid_t pid, const std::string& title) {
    // Searches only the direct children of the root window. It returns the first viewable one
    // whose _NET_WM_PID equals pid and whose WM_NAME equals title exactly, or nothing.
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::optional<Window> found;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count && !found; ++i) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable) continue;
      if (processOf(children[i]) != pid) continue;
      char* name = nullptr;
      if (XFetchName(display_, children[i], &name) && name) {
        if (title == name) found = children[i];
        XFree(name);
      }
    }
    if (children) XFree(children);
    return found;
  }

  // True only when the window lists WM_DELETE_WINDOW in its WM_PROTOCOLS, the condition under
  // which a window manager asks rather than forcing the close.
  bool takesDeleteRequests(Window window) {
    Atom* protocols = nullptr;
    int count = 0;
    bool found = false;
    if (XGetWMProtocols(display_, window, &protocols, &count)) {
      found = std::count(protocols, protocols + count, atom("WM_DELETE_WINDOW")) > 0;
      XFree(protocols);
    }
    return found;
  }

  // What a window manager sends when the user clicks the close box.
  void clickCloseBox(Window window) {
    // Builds the ICCCM WM_PROTOCOLS client message: 32-bit data, the WM_DELETE_WINDOW atom in the
    // first slot and a timestamp in the second.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    // Flushes right away because no later request would push the queued event to the server.
    XFlush(display_);
  }

 private:
  // With only_if_exists False, a missing atom is created instead of coming back as zero.
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  pid_t processOf(Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    pid_t pid = -1;
    // Asks for one CARDINAL item. Xlib hands format-32 data back as an array of long, hence the
    // read through unsigned long.
    if (XGetWindowProperty(display_, window, atom("_NET_WM_PID"), 0, 1, False, XA_CARDINAL, &type, &format, &items,
                           &left, &data) == Success &&
        data) {
      if (items == 1 && format == 32) pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
      XFree(data);
    }
    // Stays -1 when the property is missing or has the wrong shape, a value no real process id
    // matches.
    return pid;
  }

  ::Display* display_;
};

// The program's window once it shows; nothing when the program ends first.
std::optional<Window> shownWindowOf(XConnection& display, Program& program) {
  std::optional<Window> window;
  // The assignment inside the condition keeps the last lookup, so the caller gets the window, or
  // nothing once the program has ended.
  eventually([&] { return (window = display.shownWindow(program.pid(), "Orvik Utility")) || program.ended(); });
  return window;
}

TEST(Program, ClosedByItsCloseBoxSaysSoAndExitsWith0) {
  XConnection display;
  Program program;
  const std::optional<Window> window = shownWindowOf(display, program);
  ASSERT_TRUE(window) << "ended before its window showed: " << program.errors();
  // Waits until the process has a thread named beeper_worker before closing the window.
  EXPECT_TRUE(eventually([&] {
    auto names = program.threadNames();
    return std::find(names.begin(), names.end(), "beeper_worker") != names.end();
  }));
  // Checked first, because a window that does not list the protocol would not handle the message
  // that clickCloseBox sends.
  EXPECT_TRUE(display.takesDeleteRequests(*window));

  display.clickCloseBox(*window);
  ASSERT_TRUE(eventually([&] { return program.ended(); })) << program.output();
  EXPECT_EQ(program.exitCode(), 0) << program.errors();

  auto lines = program.outputLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "In onClose"), 1) << program.output();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "In OnDestroy"), 1) << program.output();
  // The two counts of 1 above make each find unique, so the comparison checks close before
  // destroy.
  auto close = std::find(lines.begin(), lines.end(), "In onClose");
  auto destroy = std::find(lines.begin(), lines.end(), "In OnDestroy");
  EXPECT_LT(close, destroy) << program.output();
  // The tone thread ran beside the window and was left running at the end.
  EXPECT_THAT(lines, Contains("wait"));
  EXPECT_THAT(program.errors(), Not(HasSubstr("event handler failed")));
}

TEST(Program, AStandardOutputThatNobodyReadsDoesNotStopTheWindow) {
  int pipeFds[2];
  // O_CLOEXEC keeps both ends out of the child; the dup2 onto standard output gives the child its
  // own descriptor without that flag.
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  // Full before the program starts: not one of its writes can get through.
  ::fcntl(pipeFds[1], F_SETFL, O_NONBLOCK);
  const std::string filler(4096, 'f');
  while (::write(pipeFds[1], filler.data(), filler.size()) > 0) {
  }
  ::fcntl(pipeFds[1], F_SETFL, 0);
  XConnection display;
  Program program({}, pipeFds[1]);
  ::close(pipeFds[1]);

  const std::optional<Window> window = shownWindowOf(display, program);
  ASSERT_TRUE(window) << "ended before its window showed: " << program.errors();
  display.clickCloseBox(*window);
  ASSERT_TRUE(eventually([&] { return program.ended(); }));
  EXPECT_EQ(program.exitCode(), 0) << program.errors();
  ::close(pipeFds[0]);
}

TEST(Program, WithoutADisplayReportsTheFailureAndExitsWith1) {
  // Removing both DISPLAY and WAYLAND_DISPLAY leaves the program no display to open.
  Program program({"DISPLAY", "WAYLAND_DISPLAY"});
  ASSERT_TRUE(eventually([&] { return program.ended(); }));
  EXPECT_EQ(program.exitCode(), 1);
  EXPECT_THAT(program.errors(), HasSubstr("orvik-utility: "));
  // With no window ever made, no close handler may run.
  EXPECT_THAT(program.output(), Not(HasSubstr("In onClose")));
}

}  // namespace
