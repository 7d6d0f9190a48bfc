// The real program under the test's display, ended by a real click on its
// cancel button.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestFacilities.h"

extern char** environ;

namespace {

using testing_support::TempDir;

// Runs a command through a shell and returns everything it wrote to standard output. The result is
// empty when popen gives no pipe, and SetUp reads an empty result as xdotool being absent.
std::string commandOutput(const std::string& command) {
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
  std::string text;
  if (!pipe) return text;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe.get())) text += buffer;
  return text;
}

class ProgramCancel : public ::testing::Test {
 protected:
  // Skips without a display or xdotool. Otherwise it starts the program in the temporary folder
  // with standard output going to stdout.txt, and waits up to 20 s for its visible window.
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
    if (commandOutput("command -v xdotool").empty()) GTEST_SKIP() << "xdotool is not installed (scripts/deps)";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    char* argv[] = {const_cast<char*>(ORVIK_UTILITY_BIN), nullptr};
    ASSERT_EQ(posix_spawn(&pid, ORVIK_UTILITY_BIN, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The --sync option makes xdotool wait until a match shows and --pid narrows the search to the
    // spawned process; timeout 20 turns a window that never comes into empty output.
    std::string found = commandOutput("timeout 20 xdotool search --sync --all --onlyvisible --pid " +
                                      std::to_string(pid) + " --name '^Orvik Utility$'");
    // The test's own windows carry the same title.
    ASSERT_FALSE(found.empty()) << "the program's window did not appear";
    // Parses only the first number, so when several ids come back, the first listed window is the
    // one clicked.
    windowId = std::stoul(found);
  }
  void TearDown() override {
    if (pid > 0) {
      // The pid stays positive only while exitCode has not reaped the process, so an already
      // collected child is never signalled or waited for twice.
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  // The exit code, or -1 when the program is still running after 20 s.
  int exitCode() {
    // Polls 400 times at 50 ms each, which makes the 20 s limit.
    for (int i = 0; i < 400; ++i) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        // Clearing pid keeps TearDown from killing or waiting for a child that is already reaped.
        pid = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }
  // The closing lines, in order, from all the program wrote.
  std::vector<std::string> closingLines() const {
    std::vector<std::string> lines;
    std::string text = testing_support::readFile(output);
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      // Only these three lines are kept, so other output between them cannot change the
      // comparison.
      if (line == "onButtonCancel" || line == "In onClose" || line == "In OnDestroy") lines.push_back(line);
      start = end + 1;
    }
    return lines;
  }
  TempDir dir;
  std::string output = (dir.path() / "stdout.txt").string();
  pid_t pid = 0;
  unsigned long windowId = 0;
};

TEST_F(ProgramCancel, ClickWithoutUpdateEndsTheProgram) {
  // The cancel button spans the window below the update button.
  commandOutput("xdotool mousemove --window " + std::to_string(windowId) + " 200 75 click 1");
  EXPECT_EQ(exitCode(), 0);
  // Order counts here: the cancel handler first, then close, then destroy.
  EXPECT_EQ(closingLines(), (std::vector<std::string>{"onButtonCancel", "In onClose", "In OnDestroy"}));
}

}  // namespace
