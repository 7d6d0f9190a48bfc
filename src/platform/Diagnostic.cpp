#include "platform/Diagnostic.h"

#include <cstdlib>
#include <mutex>

#include "platform/OutputQueue.h"
#include "platform/StandardStreams.h"

namespace platform {
namespace {

// Bytes queued for a stream whose reader does not keep up; more is dropped.
constexpr std::size_t queuedBytesPerStream = 1024 * 1024;

// Each stream's queue and writer thread are made on first use and never
// destroyed: the process ends with _Exit while the tone thread may still
// write, and a writer may be waiting forever on a reader that takes nothing.
OutputQueue& streamQueue(StandardStream stream) {
  static OutputQueue* output = new OutputQueue(
      [](std::string_view text) { return writeWhole(StandardStream::output, text); }, queuedBytesPerStream);
  static OutputQueue* error = new OutputQueue(
      [](std::string_view text) { return writeWhole(StandardStream::error, text); }, queuedBytesPerStream);
  // A program that returns from main (the test programs do) gets its last
  // lines out too. And on Windows the process ends its other threads where
  // they stand: a writer cut off inside the C runtime's write holds that
  // stream's lock, and the runtime's own shutdown then waits for it forever.
  static const bool flushedAtExit = std::atexit([] { flushOutput(std::chrono::seconds(1)); }) == 0;
  (void)flushedAtExit;
  return stream == StandardStream::output ? *output : *error;
}

std::mutex sinkMutex;
OutputSink& sink() {
  static OutputSink s = [](std::string_view text) { streamQueue(StandardStream::output).push(text); };
  return s;
}

}  // namespace

OutputSink setOutputSink(OutputSink next) {
  std::lock_guard lock(sinkMutex);
  std::swap(sink(), next);
  return next;
}

void writeOutput(std::string_view text) {
  std::lock_guard lock(sinkMutex);
  sink()(text);
}

void reportError(std::string_view where, std::string_view what) {
  streamQueue(StandardStream::error).push(std::string(where) + ": " + std::string(what) + "\n");
}

bool flushOutput(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const bool output = streamQueue(StandardStream::output).flush(deadline);
  return streamQueue(StandardStream::error).flush(deadline) && output;
}

}  // namespace platform
