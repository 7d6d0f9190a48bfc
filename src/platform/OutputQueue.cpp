#include "platform/OutputQueue.h"

#include "platform/StandardStreams.h"
#include "platform/ThreadName.h"

namespace platform {
namespace {

// Pieces are joined into one write up to the size that a pipe takes whole
// (PIPE_BUF on Linux), so a process that ends while its reader is stuck
// leaves no line cut in the pipe. A longer piece is written alone.
constexpr std::size_t batchBytes = 4096;

}  // namespace

OutputQueue::OutputQueue(Write write, std::size_t capacity)
    : write_(std::move(write)), capacity_(capacity), writer_([this] { run(); }) {}

OutputQueue::~OutputQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_one();
  writer_.join();
}

std::string OutputQueue::droppedLine(std::size_t count) {
  return "output dropped: " + std::to_string(count) + " lines\n";
}

void OutputQueue::push(std::string_view piece) {
  if (piece.empty()) return;
  {
    std::lock_guard lock(mutex_);
    // Once a piece has been dropped, every later one is dropped too until
    // the reader has taken all that was queued: the dropped pieces then form
    // one gap, and the count line stands where the gap is.
    if (dropped_ > 0 || queuedBytes_ + inFlight_ + piece.size() > capacity_) {
      ++dropped_;
      return;
    }
    queue_.emplace_back(piece);
    queuedBytes_ += piece.size();
  }
  work_.notify_one();
}

bool OutputQueue::flush(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return written_.wait_until(lock, deadline, [this] { return idle(); });
}

void OutputQueue::run() {
  nameThisThread("output_writer");
  prepareStreamWriterThread();
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stopping_ || !queue_.empty() || dropped_ > 0; });
    if (queue_.empty() && dropped_ == 0) return;  // stopping, with nothing left
    std::string batch;
    if (queue_.empty()) {
      // The reader has taken everything queued before the gap.
      // The count is a line of its own, also after a piece of console text
      // that no line end closed.
      batch = (lineOpen_ ? "\n" : "") + droppedLine(dropped_);
      dropped_ = 0;
    } else {
      while (!queue_.empty() && (batch.empty() || batch.size() + queue_.front().size() <= batchBytes)) {
        batch += queue_.front();
        queuedBytes_ -= queue_.front().size();
        queue_.pop_front();
      }
    }
    inFlight_ = batch.size();
    lock.unlock();
    write_(batch);
    lock.lock();
    lineOpen_ = batch.back() != '\n';
    inFlight_ = 0;
    if (idle()) written_.notify_all();
  }
}

}  // namespace platform
