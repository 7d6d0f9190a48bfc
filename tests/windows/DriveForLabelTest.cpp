// The volume lookup on the drives Wine shows: C: SYSTEM, D: unlabelled,
// E: CIRCUITPY, F: ITSY840BOOT, G: circuitpy, H: CIRCUITPY, I: missing,
// J: NETWORK on a network drive, K: CDROM on a CD drive, L: Über
// (tests/windows/WineDrives.h).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "OrvikStuff.h"
#include "TestFacilities.h"
#include "WineDrives.h"
#include "platform/Facilities.h"
#include "platform/windows/WindowsDriveTable.h"

namespace {

using testing::ElementsAreArray;

const std::vector<std::string> examined = {
    "c:\\ SYSTEM   found",      "d:\\    found",          "e:\\ CIRCUITPY   found",
    "f:\\ ITSY840BOOT   found", "g:\\ circuitpy   found", "h:\\ CIRCUITPY   found",
};

std::vector<std::string> notFound(const std::string& label) {
  std::vector<std::string> lines;
  for (char letter : {'i', 'j', 'k'}) lines.push_back(std::string(1, letter) + ":\\ " + label + " drive not found");
  return lines;
}

class DriveForLabelTest : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_WINE_VOLUMES();
    platform::install(drives);
  }
  platform::WindowsDriveTable drives;
  testing_support::CapturedOutput output;
};

TEST_F(DriveForLabelTest, FindsTheFirstExactMatchFromCToK) {
  struct Case {
    std::string label;
    std::string root;
    std::size_t lines;
  } cases[] = {
      // E: and H: both carry it: E: comes first and H: is never asked.
      {"CIRCUITPY", "e:\\", 3},
      {"ITSY840BOOT", "f:\\", 4},
      // Exact: the upper-case volume at E: does not match.
      {"circuitpy", "g:\\", 5},
  };
  for (const auto& c : cases) {
    output.clear();
    EXPECT_EQ(OrvikStuff::drive_for_Label(c.label), c.root) << c.label;
    EXPECT_THAT(output.lines(), ElementsAreArray(examined.begin(), examined.begin() + c.lines)) << c.label;
  }
}

TEST_F(DriveForLabelTest, NoMatchExaminesAllNineLettersAndNeverL) {
  // A network or CD drive never holds the board: its label is not asked,
  // and its line reads as that of a missing drive.
  for (std::string label : {"Über", "CIRCUIT", "SYSTEM ", "NETWORK", "CDROM"}) {
    output.clear();
    EXPECT_EQ(OrvikStuff::drive_for_Label(label), std::nullopt) << label;
    auto expected = examined;
    for (const auto& line : notFound(label)) expected.push_back(line);
    EXPECT_THAT(output.lines(), ElementsAreArray(expected)) << label;
  }
}

TEST_F(DriveForLabelTest, TheDeviceVolumesByTheirLabels) {
  EXPECT_EQ(OrvikStuff::get_CP_drive(), "e:\\");
  EXPECT_EQ(OrvikStuff::get_FU_drive(), "f:\\");
}

TEST_F(DriveForLabelTest, FirmwareLandsOnTheBootVolumesRoot) {
  testing_support::TempDir temp;
  const std::string firmware(300000, '\x5a');
  auto source = temp.write("CURRENT.UF2", firmware);
  OrvikStuff::copy_FW_to_Orvik(wine_support::text(source));
  EXPECT_EQ(testing_support::readFile("F:\\CURRENT.UF2"), firmware);
  std::filesystem::remove("F:\\CURRENT.UF2");
}

}  // namespace
