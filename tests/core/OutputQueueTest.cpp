// The output writer on a real pipe: a reader that takes nothing for a while,
// and one that went away.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/OutputQueue.h"

using namespace std::chrono_literals;
using platform::OutputQueue;

namespace {

constexpr std::size_t pipeBytes = 4096;

class Pipe {
 public:
  Pipe() {
    if (::pipe(fds_) != 0) throw std::runtime_error("no pipe");
    // The smallest pipe the system gives, so that it fills after a few lines.
    ::fcntl(fds_[1], F_SETPIPE_SZ, static_cast<int>(pipeBytes));
  }
  ~Pipe() {
    closeReader();
    closeWriter();
  }
  // Blocks while the pipe is full, as a write to standard output does.
  OutputQueue::Write writer() const {
    return [fd = fds_[1]](std::string_view text) {
      while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
      }
      return true;
    };
  }
  // Everything until the write end closes.
  std::string readAll() const {
    std::string all;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds_[0], buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<std::size_t>(n));
    return all;
  }
  void closeReader() { closeFd(fds_[0]); }
  void closeWriter() { closeFd(fds_[1]); }

 private:
  static void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fds_[2] = {-1, -1};
};

std::string numbered(const char* what, int i) {
  char line[64];
  std::snprintf(line, sizeof line, "%s %04d of the lines a board might print\n", what, i);
  return line;
}

// Takes the pieces that were pushed off the front of what the reader got,
// each whole and in order, or a count line standing for as many of them;
// how many count lines there were. Fails at the first piece out of place.
std::size_t matchPiecesAndCounts(std::string_view got, const std::vector<std::string>& pushed) {
  std::size_t next = 0, counts = 0;
  while (!got.empty()) {
    if (next < pushed.size() && got.starts_with(pushed[next])) {
      got.remove_prefix(pushed[next++].size());
      continue;
    }
    // A count line, with the line end that closes an open piece before it.
    const std::size_t open = next > 0 && !pushed[next - 1].ends_with('\n') ? 1 : 0;
    std::size_t skipped = 0;
    if (std::sscanf(std::string(got.substr(open, 64)).c_str(), "output dropped: %zu lines", &skipped) != 1 ||
        !got.substr(open).starts_with(OutputQueue::droppedLine(skipped))) {
      ADD_FAILURE() << "piece " << next << " out of place: " << got.substr(0, 80);
      return counts;
    }
    got.remove_prefix(open + OutputQueue::droppedLine(skipped).size());
    next += skipped;
    ++counts;
  }
  EXPECT_EQ(next, pushed.size()) << "pieces neither written nor counted";
  return counts;
}

TEST(OutputQueue, AReaderThatTakesNothingLosesWholeLinesAndIsToldHowMany) {
  Pipe pipe;
  std::vector<std::string> pushed;
  for (int i = 0; i < 1000; ++i) pushed.push_back(numbered("line", i));  // ten times what the pipe and queue hold
  std::string reading;
  std::thread reader;
  {
    OutputQueue queue(pipe.writer(), 4096);
    // Nobody reads yet: every push returns, whatever the pipe holds.
    for (const auto& line : pushed) queue.push(line);
    EXPECT_FALSE(queue.flush(std::chrono::steady_clock::now() + 50ms));

    reader = std::thread([&] { reading = pipe.readAll(); });
    ASSERT_TRUE(queue.flush(std::chrono::steady_clock::now() + 10s));
    // Once the reader has caught up, nothing is lost.
    for (int i = 0; i < 3; ++i) {
      pushed.push_back(numbered("after", i));
      queue.push(pushed.back());
    }
    ASSERT_TRUE(queue.flush(std::chrono::steady_clock::now() + 10s));
  }
  pipe.closeWriter();
  reader.join();

  EXPECT_GE(matchPiecesAndCounts(reading, pushed), 1u);
  EXPECT_TRUE(reading.starts_with(pushed.front()));
  EXPECT_TRUE(reading.ends_with(pushed[1000] + pushed[1001] + pushed[1002]));
}

TEST(OutputQueue, TheCountIsALineOfItsOwnAfterAnOpenPiece) {
  // Console text goes out in pieces that end in a carriage return.
  std::vector<std::string> pushed{"console text that no line end closed\r"};
  for (int i = 0; i < 200; ++i) pushed.push_back(std::to_string(i) + std::string(96, 'x') + "\r");
  Pipe pipe;
  std::string reading;
  std::thread reader;
  {
    OutputQueue queue(pipe.writer(), 4096);
    for (const auto& piece : pushed) queue.push(piece);
    reader = std::thread([&] { reading = pipe.readAll(); });
    ASSERT_TRUE(queue.flush(std::chrono::steady_clock::now() + 10s));
  }
  pipe.closeWriter();
  reader.join();

  EXPECT_GE(matchPiecesAndCounts(reading, pushed), 1u);
  EXPECT_NE(reading.find("\r\noutput dropped: "), std::string::npos);
}

TEST(OutputQueue, AReaderThatWentAwayEndsNeitherTheWritesNorTheProcess) {
  Pipe pipe;
  pipe.closeReader();
  OutputQueue queue(pipe.writer(), 4096);
  for (int i = 0; i < 100; ++i) queue.push(numbered("line", i));
  EXPECT_TRUE(queue.flush(std::chrono::steady_clock::now() + 10s));
}

}  // namespace
