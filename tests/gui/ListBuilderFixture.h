// The list builders' window tests: a C drive of a temporary folder with the
// working directory C:\upd inside it, a board at E: labelled CIRCUITPY, and
// a serial port handle held by the window.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GuiFixture.h"
#include "PresentPort.h"
#include "TerminalText.h"
#include "WorkingDirectory.h"

namespace gui_support {

class BuilderTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    std::filesystem::create_directories(cDrive / "upd");
    std::filesystem::create_directories(board);
    drives().set('c', cDrive, "SYSTEM");
    drives().set('e', board, "CIRCUITPY");
    here.emplace(cDrive / "upd");
    window->serialport = std::make_unique<testing_support::PresentPort>();
  }
  void TearDown() override {
    here.reset();
    drives().remove('c');
    drives().remove('e');
    WindowTest::TearDown();
  }

  std::vector<std::string> terminalLines() const {
    return testing_support::terminalTextLines(window->terminal->GetValue().utf8_string());
  }

  // A file below the working directory's folder `files`.
  void source(const std::string& relative) const { tmp.write(std::filesystem::path("C/upd/files") / relative); }

  // What the volume lookup writes on the way to a board at E:.
  static std::vector<std::string> lookupLines() {
    return {"c:\\ SYSTEM   found", "d:\\ CIRCUITPY drive not found", "e:\\ CIRCUITPY   found"};
  }
  // ...and when no drive carries the label.
  static std::vector<std::string> lookupLinesWithoutBoard() {
    std::vector<std::string> lines = {"c:\\ SYSTEM   found"};
    for (char letter : std::string("defghijk"))
      lines.push_back(std::string(1, letter) + ":\\ CIRCUITPY drive not found");
    return lines;
  }

  testing_support::TempDir tmp;
  std::filesystem::path cDrive = tmp.path() / "C";
  std::filesystem::path board = tmp.path() / "board";
  std::optional<testing_support::WorkingDirectory> here;
};

}  // namespace gui_support
