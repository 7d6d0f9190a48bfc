// A stream written by a thread of its own, so that a reader who stops taking
// text (a terminal paused with Ctrl+S, a pipe nobody reads) never stops the
// thread that writes a line. The queue is bounded: when it is full, whole
// pieces are dropped, and once the reader has taken everything queued, one
// line says how many.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace platform {

class OutputQueue {
 public:
  // Writes the whole text, waiting while the reader takes nothing; false
  // when the stream failed (the text is then lost, as on a closed stream).
  using Write = std::function<bool(std::string_view)>;

  // `capacity` bounds the bytes queued and being written.
  OutputQueue(Write write, std::size_t capacity);
  // Waits for the writer thread: the stream must be taking text, or failing.
  ~OutputQueue();
  OutputQueue(const OutputQueue&) = delete;
  OutputQueue& operator=(const OutputQueue&) = delete;

  // Queues one piece, written later in one piece and in order; never waits
  // for the reader. A piece that does not fit is dropped and counted.
  void push(std::string_view piece);

  // Waits until everything pushed so far, and the dropped count, has been
  // written, at most until the deadline; true when it has.
  bool flush(std::chrono::steady_clock::time_point deadline);

  // The line written once the reader has caught up after drops.
  static std::string droppedLine(std::size_t count);

 private:
  void run();
  bool idle() const { return queue_.empty() && inFlight_ == 0 && dropped_ == 0; }

  Write write_;
  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable written_;
  std::deque<std::string> queue_;
  std::size_t queuedBytes_ = 0;
  std::size_t inFlight_ = 0;  // bytes the writer has taken and not yet written
  std::size_t dropped_ = 0;   // pieces dropped since the reader last caught up
  bool lineOpen_ = false;     // the last text written did not end a line
  bool stopping_ = false;
  std::thread writer_;
};

}  // namespace platform
