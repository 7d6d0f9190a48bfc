// The volume lookup by label over drive letters mapped to temporary folders.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "OrvikStuff.h"
#include "TestFacilities.h"
#include "platform/Facilities.h"

namespace {

using testing_support::CapturedOutput;
using testing_support::FolderDriveTable;
using testing_support::TempDir;
using Lines = std::vector<std::string>;

// Installed when a test's own table goes away.
platform::DriveTable& noDrives() {
  // A function-local static outlives every test, so after TearDown the facilities never point at a
  // table that has been destroyed.
  static FolderDriveTable none;
  return none;
}

class DriveLookup : public ::testing::Test {
 protected:
  void SetUp() override { platform::install(drives); }
  void TearDown() override { platform::install(noDrives()); }
  // Each volume is a folder named after its letter inside the test's temporary folder.
  void volume(char letter, const std::string& label) { drives.set(letter, dir.path() / std::string(1, letter), label); }
  TempDir dir;
  FolderDriveTable drives;
  CapturedOutput out;
};

Lines notFound(const std::string& letters, const std::string& label) {
  Lines lines;
  for (char l : letters) lines.push_back(std::string(1, l) + ":\\ " + label + " drive not found");
  return lines;
}

TEST_F(DriveLookup, SystemVolumeEmptyReaderAndBoard) {
  volume('c', "Windows");
  volume('e', "CIRCUITPY");
  EXPECT_EQ(OrvikStuff::get_CP_drive(), "e:\\");
  // The lookup stops at the first match, so letters f to k are never reported.
  EXPECT_EQ(out.lines(), (Lines{"c:\\ Windows   found", "d:\\ CIRCUITPY drive not found", "e:\\ CIRCUITPY   found"}));
}

TEST_F(DriveLookup, NoVolumeCarriesTheLabel) {
  EXPECT_EQ(OrvikStuff::get_CP_drive(), std::nullopt);
  // Only the nine letters c to k are examined, each looked up once.
  EXPECT_EQ(out.lines(), notFound("cdefghijk", "CIRCUITPY"));
  EXPECT_EQ(drives.lookups, 9);
}

TEST_F(DriveLookup, FirstOfTwoMatchesWins) {
  volume('f', "CIRCUITPY");
  volume('h', "CIRCUITPY");
  // h also carries the label but is never looked at, because f comes first.
  EXPECT_EQ(OrvikStuff::get_CP_drive(), "f:\\");
  Lines expected = notFound("cde", "CIRCUITPY");
  expected.push_back("f:\\ CIRCUITPY   found");
  EXPECT_EQ(out.lines(), expected);
}

// Case and surrounding blanks matter: none of these three labels matches CIRCUITPY.
TEST_F(DriveLookup, LabelsCompareExactly) {
  volume('c', "circuitpy");
  volume('d', "CIRCUITPY ");
  volume('e', " CIRCUITPY");
  EXPECT_EQ(OrvikStuff::get_CP_drive(), std::nullopt);
  Lines lines = out.lines();
  // With no match, every one of the nine letters writes a line.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "c:\\ circuitpy   found");
  // The label is printed as it is, trailing blank included.
  EXPECT_EQ(lines[1], "d:\\ CIRCUITPY    found");
}

TEST_F(DriveLookup, LettersOutsideCToKAreNeverExamined) {
  for (char l : std::string("ablmnopqrstuvwxyz")) volume(l, "CIRCUITPY");
  EXPECT_EQ(OrvikStuff::get_CP_drive(), std::nullopt);
  EXPECT_EQ(drives.lookups, 9);
  EXPECT_EQ(out.lines(), notFound("cdefghijk", "CIRCUITPY"));
}

TEST_F(DriveLookup, EmptyLabelStillAnswers) {
  volume('c', "");
  OrvikStuff::get_CP_drive();
  // An empty label still gives a "found" line, with nothing between the root and "found".
  EXPECT_EQ(out.lines().at(0), "c:\\    found");
}

TEST_F(DriveLookup, BoardRemovedBetweenTwoCalls) {
  volume('g', "CIRCUITPY");
  EXPECT_EQ(OrvikStuff::get_CP_drive(), "g:\\");
  drives.remove('g');
  EXPECT_EQ(OrvikStuff::get_CP_drive(), std::nullopt);
}

TEST_F(DriveLookup, BootVolumeHasItsOwnLabel) {
  volume('d', "CIRCUITPY");
  volume('k', "ITSY840BOOT");
  EXPECT_EQ(OrvikStuff::get_FU_drive(), "k:\\");
  EXPECT_EQ(out.lines().back(), "k:\\ ITSY840BOOT   found");
  out.clear();
  EXPECT_EQ(OrvikStuff::drive_for_Label("anything"), std::nullopt);
  // drive_for_Label searches for any label, starting at c.
  EXPECT_EQ(out.lines()[0], "c:\\ anything drive not found");
}

// A drive whose query fails is passed over like a missing one.
TEST(DriveLookupFailure, FailingQueryIsDriveNotFound) {
  struct FailingAtD final : platform::DriveTable {
    std::optional<platform::Drive> drive(char letter) const override {
      // A query that throws at d does not stop the search: d is reported as not found and e is
      // still examined.
      if (letter == 'd') throw std::runtime_error("I/O error");
      if (letter == 'e') return platform::Drive{'e', "CIRCUITPY", "/"};
      return std::nullopt;
    }
    std::optional<platform::Drive> driveHolding(const std::string&) const override { return std::nullopt; }
  } failing;
  platform::install(failing);
  CapturedOutput out;
  EXPECT_EQ(OrvikStuff::get_CP_drive(), "e:\\");
  // Reinstalled before failing, a local, goes out of scope.
  platform::install(noDrives());
  EXPECT_EQ(out.lines(),
            (Lines{"c:\\ CIRCUITPY drive not found", "d:\\ CIRCUITPY drive not found", "e:\\ CIRCUITPY   found"}));
}

}  // namespace
