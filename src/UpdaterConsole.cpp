// The device's serial console: the search, the open and the drain that the
// tick runs, and the two console bytes of the update. All on the GUI thread.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "Updater.h"
#include "platform/Diagnostic.h"
#include "platform/Facilities.h"
#include "rulesConsole.h"

namespace {

// The board's USB vendor and product id as the port listing writes them.
constexpr const char* orvikUsbId = "VID:PID=239A:8052";
constexpr int consoleBaud = 19200;
constexpr std::chrono::seconds consoleReadTimeout{1};
constexpr char interruptByte = 0x03;
constexpr char restartByte = 0x04;
constexpr std::chrono::milliseconds interruptPause{500};

// The one-byte buffer as its Diagnostic item, e.g. "[0x03]".
std::string bufferItem(const std::string& buffer) {
  std::string item = "[";
  for (unsigned char b : buffer) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", b);
    item += hex;
  }
  return item + "]";
}

// A piece as the terminal shows it. GTK's text buffer refuses a whole text
// that holds U+0000, so a NUL byte from the board is left out there; standard
// output still receives it.
wxString terminalText(std::string_view piece) {
  if (piece.find('\0') == std::string_view::npos) return wxString(piece.data(), wxConvISO8859_1, piece.size());
  std::string shown(piece);
  std::erase(shown, '\0');
  return wxString(shown.data(), wxConvISO8859_1, shown.size());
}

}  // namespace

void Updater::getComPort() {
  if (orvikport) return;
  // A failing listing is left to the tick: it ends this tick and the next
  // one searches again.
  for (const auto& port : platform::serialPorts().list()) {
    platform::diag("port " + port.device, port.hwid);
    if (port.hwid.find(orvikUsbId) != std::string::npos) {
      orvikport = port;
      return;
    }
  }
}

void Updater::openComPort() {
  if (!orvikport || serialport) return;
  platform::diag("try openComPort");
  try {
    auto& ports = platform::serialPorts();
    serialport = ports.open(orvikport->device, platform::SerialSettings{});
    if (serialport->isOpen()) {
      platform::diag("is Open -> close it");
      serialport->close();
    }
    serialport = ports.open(orvikport->device, platform::SerialSettings{consoleBaud, consoleReadTimeout});
    serialport->discardInput();
    serialport->discardOutput();
    platform::diag("COM PORT now open !");
  } catch (...) {
    platform::diag("openComPort Exception:", currentFailure());
    // Dropping the handle closes the port; the description goes with it, so
    // the search of this tick looks again.
    serialport.reset();
    orvikport.reset();
  }
}

void Updater::checkComPort() {
  if (!orvikport || !serialport) return;
  std::size_t taken = 0;
  try {
    while (taken < rules::consoleBytesPerTick) {
      std::size_t iw = serialport->waiting();
      if (iw == 0) break;
      std::string SerialBytes = serialport->read(std::min(iw, rules::consoleBytesPerTick - taken));
      if (SerialBytes.empty()) break;
      taken += SerialBytes.size();
      // Standard output gets every piece on its own. The terminal gets the
      // pieces that a line feed ended in one AppendText, which shows exactly
      // what one call per piece shows: each call costs wxGTK a scroll and an
      // event, and 64 KiB of short lines took 26 ms per tick instead of 6.
      std::string ended;
      std::string_view rest;
      for (const auto& chunk : rules::consolePieces(SerialBytes)) {
        platform::writeOutput(rules::latin1ToUtf8(chunk.bytes));
        if (chunk.endedByLineFeed) {
          ended += chunk.bytes;
        } else {
          rest = chunk.bytes;
        }
      }
      if (!ended.empty()) terminal->AppendText(terminalText(ended));
      if (!rest.empty()) terminal->WriteText(terminalText(rest));
    }
  } catch (...) {
    // An unplugged board ends up here once: the port is dropped, so the next
    // drains do nothing until the search has found it again.
    const std::string why = currentFailure();
    platform::diag("checkComPort Exception:", why);
    serialport.reset();
    orvikport.reset();
    portWentAway(why);
  }
  // A quiet board, the idle case, adds nothing to trim.
  if (taken > 0) keepTerminalBounded();
}

void Updater::onbuttonStop(wxCommandEvent*) {
  platform::diag("onbuttonStop");
  if (!serialport) return;
  termprint("Stop!");
  const std::string b1(1, interruptByte);
  platform::diag(bufferItem(b1));
  serialport->write(b1);
  platform::clock().sleep(interruptPause);
  serialport->write(b1);
}

void Updater::onbuttonStart(wxCommandEvent*) {
  platform::diag("onbuttonStart");
  if (!serialport) return;
  termprint("Start!");
  const std::string b1(1, restartByte);
  platform::diag(bufferItem(b1));
  serialport->write(b1);
}
