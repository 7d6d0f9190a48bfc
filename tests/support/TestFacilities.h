// Stand-ins for what cannot exist on a test machine (a speaker, a drive
// letter, time that passes) and captures of what the program prints.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Diagnostic.h"
#include "platform/DriveTable.h"
#include "platform/Speaker.h"

namespace testing_support {

// Standard output captured line by line while it lives.
class CapturedOutput {
 public:
  CapturedOutput();
  ~CapturedOutput();
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;
  std::string text() const;
  std::vector<std::string> lines() const;  // split at line feeds, without them
  void clear();

 private:
  mutable std::mutex mutex_;
  std::string text_;
  platform::OutputSink previous_;
};

// Records every tone; fails on request.
class RecordingSpeaker final : public platform::Speaker {
 public:
  struct Tone {
    int hertz;
    int milliseconds;
  };
  bool tone(int hertz, int milliseconds) override;
  std::vector<Tone> tones() const;
  std::atomic<bool> failing{false};

 private:
  mutable std::mutex mutex_;
  std::vector<Tone> tones_;
};

// Returns from every sleep at once and records what was asked.
class FakeClock final : public platform::Clock {
 public:
  void sleep(std::chrono::milliseconds duration) override;
  std::vector<std::chrono::milliseconds> sleeps() const;
  void clear();

  // From hold() until release(), every sleep is recorded and then blocks: a
  // test keeps a thread in a pause for as long as it needs.
  void hold();
  void release();
  int held() const;  // sleeps blocked right now

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool holding_ = false;
  int held_ = 0;
  std::vector<std::chrono::milliseconds> sleeps_;
};

// Drive letters mapped to folders, each with a label; change it at will. A
// folder stands for a volume; another file-system id in the same folder
// stands for a volume swapped in on the same device.
class FolderDriveTable final : public platform::DriveTable {
 public:
  void set(char letter, const std::filesystem::path& root, const std::string& label,
           const std::string& fileSystemId = "");
  void remove(char letter);
  std::optional<platform::Drive> drive(char letter) const override;
  std::optional<platform::Drive> driveHolding(const std::string& nativePath) const override;
  mutable std::atomic<int> lookups{0};

 private:
  mutable std::mutex mutex_;
  std::map<char, platform::Drive> drives_;
};

// A fresh folder under the system's temporary folder, removed with its
// contents afterwards.
class TempDir {
 public:
  TempDir();
  explicit TempDir(const std::filesystem::path& parent);  // below another folder
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes a file below the folder, creating its parents.
  std::filesystem::path write(const std::filesystem::path& relative, const std::string& content = "") const;

 private:
  std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);

// The counts that a cancel button's labels "Bitte warten. N" showed, in the
// order seen; other labels are left out. A label is watched by sampling, so
// a count may be missed, never one seen out of order.
std::vector<int> waitingCounts(const std::vector<std::string>& labels);

// Every file below a folder, by its path relative to the folder (with
// slashes), with its bytes.
std::map<std::string, std::string> filesBelow(const std::filesystem::path& root);

// Every name below a folder, folders and temporary copies included, by its
// path relative to the folder (native separators, UTF-8), sorted.
std::vector<std::string> everythingBelow(const std::filesystem::path& folder);

// Where a test's board volume is made: on the FAT volume that
// tests/support/with-fat-volume mounted for the run (ORVIK_FAT_VOLUME), else
// in the system's temporary folder.
std::filesystem::path boardVolumeFolder();

}  // namespace testing_support
