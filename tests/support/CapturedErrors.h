// The error output captured at its file descriptor, so that reports written
// with write(2) from any thread are caught.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace testing_support {

// Captures file descriptor 2 while it lives. At the end the captured text is
// passed on to the real error output, so a sanitizer's report written
// meanwhile is never lost.
class CapturedErrors {
 public:
  CapturedErrors() : file_(std::tmpfile()), saved_(::dup(STDERR_FILENO)) {
    if (!file_ || saved_ < 0) throw std::runtime_error("cannot capture the error output");
    std::fflush(stderr);
    ::dup2(::fileno(file_), STDERR_FILENO);
  }
  ~CapturedErrors() {
    std::fflush(stderr);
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
  std::FILE* file_;
  int saved_;
};

}  // namespace testing_support
