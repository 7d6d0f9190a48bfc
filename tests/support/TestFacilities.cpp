/*
 * Implements the shared test doubles and helpers. CapturedOutput installs a sink for the program's
 * output and puts the previous sink back when it is destroyed. RecordingSpeaker and FakeClock
 * record calls, and FakeClock can hold sleeping threads until the test releases them.
 * FolderDriveTable maps drive letters to folders, TempDir creates and removes a uniquely named
 * folder, and the free functions read files and labels. The doubles guard their state with a
 * mutex, so the program's calls and the test's reads don't race.
 */
#include "TestFacilities.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testing_support {

CapturedOutput::CapturedOutput() {
  // setOutputSink returns the sink it replaces, which is kept for the destructor. The lambda
  // captures this, so it must be uninstalled before the object dies.
  previous_ = platform::setOutputSink([this](std::string_view text) {
    std::lock_guard lock(mutex_);
    text_ += text;
  });
}

CapturedOutput::~CapturedOutput() { platform::setOutputSink(std::move(previous_)); }

std::string CapturedOutput::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

// getline drops each '\n', so "a\nb" and "a\nb\n" both give {a, b}, with no empty last line.
std::vector<std::string> CapturedOutput::lines() const {
  std::vector<std::string> result;
  std::istringstream in(text());
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

void CapturedOutput::clear() {
  std::lock_guard lock(mutex_);
  text_.clear();
}

bool RecordingSpeaker::tone(int hertz, int milliseconds) {
  // Checked before recording, so a failed tone leaves no entry.
  if (failing) return false;
  std::lock_guard lock(mutex_);
  tones_.push_back({hertz, milliseconds});
  return true;
}

std::vector<RecordingSpeaker::Tone> RecordingSpeaker::tones() const {
  std::lock_guard lock(mutex_);
  return tones_;
}

void FakeClock::sleep(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // Each sleep is recorded, held or not. While holding, the caller blocks and is counted in held_,
  // so a test can wait until a thread is parked; the predicate guards against spurious wakes.
  sleeps_.push_back(duration);
  if (!holding_) return;
  ++held_;
  released_.wait(lock, [this] { return !holding_; });
  --held_;
}

void FakeClock::hold() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

// The lock is released before notifying, so the woken sleepers can take the mutex at once.
void FakeClock::release() {
  {
    std::lock_guard lock(mutex_);
    holding_ = false;
  }
  released_.notify_all();
}

int FakeClock::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

std::vector<std::chrono::milliseconds> FakeClock::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

// Empties only the record; hold state and held threads are left as they are.
void FakeClock::clear() {
  std::lock_guard lock(mutex_);
  sleeps_.clear();
}

void FolderDriveTable::set(char letter, const std::filesystem::path& root, const std::string& label,
                           const std::string& fileSystemId) {
  std::lock_guard lock(mutex_);
  // The letter is lowercased, so 'F' and 'f' are the same key; setting a letter again replaces it.
  char l = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  // A folder stands for a volume: another folder is another volume.
  drives_[l] = platform::Drive{l, label, root.string(), std::hash<std::string>{}(root.string()), fileSystemId};
}

void FolderDriveTable::remove(char letter) {
  std::lock_guard lock(mutex_);
  drives_.erase(static_cast<char>(std::tolower(static_cast<unsigned char>(letter))));
}

// lookups counts every call, found or not.
std::optional<platform::Drive> FolderDriveTable::drive(char letter) const {
  ++lookups;
  std::lock_guard lock(mutex_);
  auto it = drives_.find(static_cast<char>(std::tolower(static_cast<unsigned char>(letter))));
  if (it == drives_.end()) return std::nullopt;
  return it->second;
}

std::optional<platform::Drive> FolderDriveTable::driveHolding(const std::string& nativePath) const {
  std::lock_guard lock(mutex_);
  std::optional<platform::Drive> best;
  for (const auto& [letter, d] : drives_) {
    const std::string& root = d.nativeRoot;
    // A root holds a path equal to it, or a path continuing past it at a '/': "/mnt/a" holds
    // "/mnt/a/x" but not "/mnt/ab". A root ending in '/' such as "/" holds any path starting with
    // it.
    bool inside =
        nativePath == root || (nativePath.starts_with(root) && (root.ends_with('/') || nativePath[root.size()] == '/'));
    // The longest matching root wins: with c at "/" and f at "/tmp/b", "/tmp/b/x" goes to f. On
    // equal lengths the first in map order, the lower letter, stays.
    if (inside && (!best || root.size() > best->nativeRoot.size())) best = d;
  }
  return best;
}

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& parent) {
  // A random name that nobody else holds yet; create_directory tells.
  std::random_device seed;
  std::mt19937_64 random(seed());
  // Up to 100 random hex names are tried; create_directory returns false for a name that already
  // exists, so an existing folder is never reused.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::ostringstream name;
    name << "orvik-test-" << std::hex << random();
    auto candidate = parent / name.str();
    if (std::filesystem::create_directory(candidate)) {
      // FAT keeps no permission bits to set.
      std::error_code unsupported;
      // The error_code overload keeps a failure to set the bits from throwing.
      std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, unsupported);
      // Kept with symlinks resolved.
      path_ = std::filesystem::canonical(candidate);
      return;
    }
  }
  throw std::runtime_error("no fresh temporary folder");
}

TempDir::~TempDir() {
  // Errors go into ec instead of being thrown, and the walk stops at the first one.
  std::error_code ec;
  // Tests make files read-only; give the owner write access back first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path boardVolumeFolder() {
  const char* fat = std::getenv("ORVIK_FAT_VOLUME");
  // An empty variable counts as unset.
  return fat && *fat ? std::filesystem::path(fat) : std::filesystem::temp_directory_path();
}

// Creates missing parent folders; the binary stream writes the bytes unchanged. Returns the full
// path.
std::filesystem::path TempDir::write(const std::filesystem::path& relative, const std::string& content) const {
  auto full = path_ / relative;
  std::filesystem::create_directories(full.parent_path());
  std::ofstream(full, std::ios::binary) << content;
  return full;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Only regular files; the keys are paths relative to root with '/' separators.
std::map<std::string, std::string> filesBelow(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      files[std::filesystem::relative(entry.path(), root).generic_string()] = readFile(entry.path());
  return files;
}

std::vector<std::string> everythingBelow(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  // Folders are listed too; the sort keeps the order independent of how the directory is iterated.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const auto name = entry.path().lexically_relative(folder).u8string();
    names.emplace_back(name.begin(), name.end());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<int> waitingCounts(const std::vector<std::string>& labels) {
  const std::string waiting = "Bitte warten. ";
  std::vector<int> counts;
  for (const auto& label : labels)
    if (label.starts_with(waiting)) counts.push_back(std::stoi(label.substr(waiting.size())));
  return counts;
}

}  // namespace testing_support
