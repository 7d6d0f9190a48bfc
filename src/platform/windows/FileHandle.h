// Handles of the system's objects, each closed once, and what an open file
// or folder tells of itself: which it is, and where it really lies.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace platform::win {

class Handle {
 public:
  // The calls that name objects (CreateMutexW) fail with NULL, those that
  // open files with INVALID_HANDLE_VALUE; both are held as the latter.
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h ? h : INVALID_HANDLE_VALUE) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : h_(other.h_) { other.h_ = INVALID_HANDLE_VALUE; }
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = other.h_;
      other.h_ = INVALID_HANDLE_VALUE;
    }
    return *this;
  }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  // The result of closing, for callers that report it.
  bool reset() {
    bool closed = true;
    if (valid()) closed = CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE h_;
};

// A file or folder told apart from every other while it exists: its
// volume's serial number and its index on that volume. Taken from an open
// handle, so that letters, subst drives and \\?\ spellings that lead to
// the same volume agree; Wine answers with the serial of the first drive
// letter that leads to the folder holding it.
struct FileIdentity {
  DWORD volume = 0;
  DWORD indexHigh = 0;
  DWORD indexLow = 0;
  DWORD attributes = 0;
  bool sameFileAs(const FileIdentity& other) const {
    return volume == other.volume && indexHigh == other.indexHigh && indexLow == other.indexLow;
  }
};

// Opens a file or folder for its attributes alone, never its data, sharing
// it with everyone; a link is followed unless `flags` holds
// FILE_FLAG_OPEN_REPARSE_POINT. Invalid where it cannot be opened.
Handle openForIdentity(const std::wstring& path, DWORD flags = 0);
std::optional<FileIdentity> identityOf(HANDLE h);
// The path the system reaches an open file or folder by, every link on the
// way resolved and a subst letter replaced by the drive it stands for:
// \\?\C:\Users\u\x, or \\?\UNC\server\share\x for one on a share.
std::optional<std::wstring> finalPathOf(HANDLE h);

}  // namespace platform::win
