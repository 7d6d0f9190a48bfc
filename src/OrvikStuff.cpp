#include "OrvikStuff.h"

#include <cctype>
#include <string_view>

#include "platform/Diagnostic.h"
#include "platform/Facilities.h"
#include "platform/FileView.h"
#include "rulesLowerCase.h"

namespace OrvikStuff {
namespace {

constexpr std::string_view driveLetters = "cdefghijk";
constexpr std::size_t firmwarePiece = 131072;

// The label of the volume at a drive root such as e:\, or no value when no
// readable volume sits there.
std::optional<std::string> volumeLabel(const std::string& root) {
  auto drive = platform::driveTable().drive(root[0]);
  if (!drive) return std::nullopt;
  return drive->label;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The final component of a path by Windows rules: past the drive part (a
// drive letter and its colon, or a network path's server and share), the
// text after the last separator.
std::string finalComponent(const std::string& path) {
  std::size_t driveEnd = 0;
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]) && (path.size() == 2 || !isSeparator(path[2]))) {
    auto next = [&](std::size_t from) {
      while (from < path.size() && !isSeparator(path[from])) ++from;
      return from;
    };
    std::size_t serverEnd = next(2);
    driveEnd = serverEnd == path.size() ? serverEnd : next(serverEnd + 1);
  } else if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    driveEnd = 2;
  }
  std::size_t start = driveEnd;
  for (std::size_t i = driveEnd; i < path.size(); ++i) {
    if (isSeparator(path[i])) start = i + 1;
  }
  return path.substr(start);
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

std::optional<std::string> drive_for_Label(const std::string& label) {
  for (char letter : driveLetters) {
    const std::string root{letter, ':', '\\'};
    try {
      if (auto found = volumeLabel(root)) {
        platform::diag(root, *found, "  found");
        if (*found == label) return root;
        continue;
      }
    } catch (...) {
      // A missing, empty or unreadable drive is an ordinary outcome.
    }
    platform::diag(root, label, "drive not found");
  }
  return std::nullopt;
}

std::optional<std::string> get_CP_drive() { return drive_for_Label("CIRCUITPY"); }

std::optional<std::string> get_FU_drive() { return drive_for_Label("ITSY840BOOT"); }

void copy_FW_to_Orvik(const std::string& fname) {
  auto root = get_FU_drive();
  if (!root) return;
  const std::string destination = *root + finalComponent(fname);
  platform::diag(fname, "->", destination);
  // Declared in this order so that, on every path, the destination is
  // closed before the source.
  // A name relative to the working directory is opened from there.
  auto source = platform::openRaw(platform::absolutePath(fname), platform::RawFile::Mode::read);
  auto target = platform::openRaw(destination, platform::RawFile::Mode::write);
  for (std::string piece = source->read(firmwarePiece); !piece.empty(); piece = source->read(firmwarePiece)) {
    target->write(piece);
  }
  // Closed explicitly so that a failure to write out the last piece
  // reaches the caller.
  target->close();
  source->close();
}

void copy_to_Orvik(const std::string& fname, std::string dstd) {
  auto root = drive_for_Label("CIRCUITPY");
  if (!dstd.empty() && dstd[0] == '\\') dstd.erase(0, 1);
  if (!root) return;
  const std::string name = finalComponent(replaceAll(rules::lowerCase(fname), ".txt", ".dat"));
  platform::diag(fname, "->", *root + dstd + name);
}

}  // namespace OrvikStuff
