// The error output captured at its file descriptor, so that reports written
// with write(2) from any thread are caught.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/Diagnostic.h"

namespace testing_support {

// Captures file descriptor 2 while it lives. At the end the captured text is
// passed on to the real error output, so a sanitizer's report written
// meanwhile is never lost. Reports reach the descriptor through the error
// output's writer thread: the capture waits for it at each step.
class CapturedErrors {
 public:
  CapturedErrors() : file_(std::tmpfile()), saved_(::dup(STDERR_FILENO)) {
    if (!file_ || saved_ < 0) throw std::runtime_error("cannot capture the error output");
    writtenOut();
    ::dup2(::fileno(file_), STDERR_FILENO);
  }
  ~CapturedErrors() {
    writtenOut();
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    const std::string captured = text();
    if (::write(STDERR_FILENO, captured.data(), captured.size()) < 0) {
      // Nowhere left to report to.
    }
    std::fclose(file_);
  }
  CapturedErrors(const CapturedErrors&) = delete;
  CapturedErrors& operator=(const CapturedErrors&) = delete;

  std::string text() const {
    writtenOut();
    std::string result;
    char buffer[4096];
    for (off_t at = 0;;) {
      ssize_t n = ::pread(::fileno(file_), buffer, sizeof buffer, at);
      if (n <= 0) return result;
      result.append(buffer, static_cast<size_t>(n));
      at += n;
    }
  }

 private:
  static void writtenOut() {
    platform::flushOutput(std::chrono::seconds(5));
    std::fflush(stderr);
  }
  std::FILE* file_;
  int saved_;
};

}  // namespace testing_support
