/*
 * Turns a device instance id into the text the device search matches. The id is split at
 * backslashes, the vendor and product fields are read from its second part, and a serial is added
 * from the third part only for a USB id whose third part holds no '&'.
 */
#include "platform/windows/PortHardwareId.h"

#include <cctype>
#include <optional>
#include <vector>

namespace platform::win {
namespace {

std::string upperCase(std::string text) {
  // The cast to unsigned char keeps bytes above 0x7F from reaching toupper as negative values.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The four hexadecimal digits after a key such as "VID_" that starts a
// field of the component (fields are separated by '&' or '+', as FTDI's
// driver writes them).
std::optional<std::string> idField(const std::string& component, const std::string& key) {
  const std::string upper = upperCase(component);
  for (std::size_t at = upper.find(key); at != std::string::npos; at = upper.find(key, at + 1)) {
    // A match counts only where a field starts, so the key found inside another field's text is
    // passed over.
    if (at != 0 && upper[at - 1] != '&' && upper[at - 1] != '+' && upper[at - 1] != '\\') continue;
    std::string digits = upper.substr(at + key.size(), 4);
    if (digits.size() != 4) continue;
    bool hex = true;
    for (char c : digits) hex = hex && std::isxdigit(static_cast<unsigned char>(c));
    if (hex) return digits;
  }
  return std::nullopt;
}

std::vector<std::string> split(const std::string& text, char separator) {
  // Starts with one empty part, so empty text gives one part and two separators in a row leave an
  // empty part between them.
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == separator)
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

}  // namespace

std::string hardwareIdText(const std::string& instanceId) {
  const auto parts = split(instanceId, '\\');
  if (parts.size() < 2) return instanceId;
  auto vid = idField(parts[1], "VID_");
  auto pid = idField(parts[1], "PID_");
  if (!vid || !pid) return instanceId;
  std::string text = "USB VID:PID=" + *vid + ":" + *pid;
  const bool usbSerial = upperCase(parts[0]) == "USB" && parts.size() >= 3 && !parts[2].empty();
  if (usbSerial && parts[2].find('&') == std::string::npos) text += " SER=" + parts[2];
  return text;
}

}  // namespace platform::win
