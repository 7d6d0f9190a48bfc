#include "platform/linux/SysfsPortListing.h"

#include <dirent.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

namespace platform {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> firstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.pop_back();
  return line;
}

// The node name udev gives the device, e.g. "ttyACM0" or "pts/3".
std::string nodeName(const fs::path& entry) {
  std::ifstream in(entry / "uevent");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("DEVNAME=") && line.size() > 8) return line.substr(8);
  }
  return entry.filename().string();
}

// A USB id as the device tree writes it ("239a"), read as a number.
std::optional<unsigned> usbId(const fs::path& file) {
  auto text = firstLine(file);
  if (!text || text->empty()) return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value, 16);
  if (ec != std::errc() || end != text->data() + text->size() || value > 0xFFFF) return std::nullopt;
  return value;
}

bool inside(const fs::path& p, const fs::path& top) {
  auto [t, _] = std::mismatch(top.begin(), top.end(), p.begin(), p.end());
  return t == top.end();
}

std::string hardwareId(const fs::path& top, const fs::path& entry) {
  std::error_code ec;
  fs::path device = fs::canonical(entry / "device", ec);
  if (ec) return "n/a";
  // Up from the tty's device to the USB device, the first with both ids; the
  // step just below it is the interface, whose name is the bus path.
  fs::path below;
  for (fs::path p = device; inside(p, top) && p != top; below = p, p = p.parent_path()) {
    auto vid = usbId(p / "idVendor");
    auto pid = usbId(p / "idProduct");
    if (!vid || !pid) continue;
    char ids[32];
    std::snprintf(ids, sizeof ids, "USB VID:PID=%04X:%04X", *vid, *pid);
    std::string text = ids;
    if (auto serial = firstLine(p / "serial"); serial && !serial->empty()) text += " SER=" + *serial;
    text += " LOCATION=" + (below.empty() ? p : below).filename().string();
    return text;
  }
  return "n/a";
}

}  // namespace

std::vector<std::string> sysfsTtyNames(const fs::path& sysRoot) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(sysRoot / "class" / "tty", ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void folderNamesInto(const std::string& folder, std::string& names) {
  names.clear();
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    names += entry->d_name;
    names += '\0';
  }
  ::closedir(dir);
}

std::vector<PortInfo> listSysfsPorts(const fs::path& sysRoot, const std::vector<std::string>& names) {
  const fs::path classDir = sysRoot / "class" / "tty";
  std::error_code ec;
  const fs::path top = fs::canonical(sysRoot, ec);
  if (ec) return {};

  std::vector<PortInfo> ports;
  for (const auto& name : names) {
    const fs::path entry = classDir / name;
    // Virtual terminals and pseudo-terminals have no driven device behind them.
    if (!fs::exists(entry / "device" / "driver", ec)) continue;
    ports.push_back(PortInfo{"/dev/" + nodeName(entry), hardwareId(top, entry)});
  }
  return ports;
}

}  // namespace platform
