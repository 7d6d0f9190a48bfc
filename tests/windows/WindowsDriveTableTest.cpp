/*
 * Checks the Windows drive table against the volumes prepared for the run, which each test
 * requires before it starts. The tests cover reading labels in either letter case, converting them
 * to UTF-8, telling two volumes with one label apart, giving no drive for unmapped letters,
 * non-letters, network drives and CD drives, and finding the letter that holds a native path.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "WineDrives.h"
#include "platform/windows/WindowsDriveTable.h"

namespace {

class WindowsDriveTableTest : public testing::Test {
 protected:
  void SetUp() override { REQUIRE_WINE_VOLUMES(); }
  platform::WindowsDriveTable table;
};

TEST_F(WindowsDriveTableTest, ReadsTheVolumeLabelAtEitherCase) {
  // Both cases of a letter give the same drive, reported with a lower-case letter and an
  // upper-case root.
  for (char letter : {'e', 'E'}) {
    auto drive = table.drive(letter);
    ASSERT_TRUE(drive) << letter;
    EXPECT_EQ(drive->letter, 'e');
    EXPECT_EQ(drive->label, "CIRCUITPY");
    EXPECT_EQ(drive->nativeRoot, "E:\\");
  }
}

TEST_F(WindowsDriveTableTest, TellsTwoVolumesOfOneLabelApartByTheirSerialNumbers) {
  // E: and H: carry the same label, so only their volume numbers can tell them apart; the same
  // drive asked in the other case still counts as the same volume.
  auto e = table.drive('e'), h = table.drive('h');
  ASSERT_TRUE(e && h);
  EXPECT_EQ(e->volumeNumber, 0x1234abcdu);
  EXPECT_EQ(h->volumeNumber, 0x5678ef01u);
  EXPECT_FALSE(platform::sameVolume(*e, *h));
  EXPECT_TRUE(platform::sameVolume(*e, *table.drive('E')));
}

TEST_F(WindowsDriveTableTest, ConvertsTheLabelToUtf8) {
  auto drive = table.drive('l');
  ASSERT_TRUE(drive);
  EXPECT_EQ(drive->label, "Über");
}

TEST_F(WindowsDriveTableTest, AVolumeWithoutLabelHasAnEmptyOne) {
  auto drive = table.drive('d');
  ASSERT_TRUE(drive);
  EXPECT_EQ(drive->label, "");
}

TEST_F(WindowsDriveTableTest, UnmappedLettersAndNonLettersHaveNoDrive) {
  for (char letter : {'i', 'I'}) EXPECT_FALSE(table.drive(letter)) << letter;
  // The int cast makes a failure with the NUL character or a backslash readable in the message.
  for (char letter : {'1', ':', '\0', '\\'}) EXPECT_FALSE(table.drive(letter)) << int(letter);
}

TEST_F(WindowsDriveTableTest, NetworkAndCdDrivesHaveNoDriveThoughTheirLabelsCanBeRead) {
  struct Case {
    char letter;
    UINT kind;
    const wchar_t* label;
  } cases[] = {{'j', DRIVE_REMOTE, L"NETWORK"}, {'k', DRIVE_CDROM, L"CDROM"}};
  for (const auto& c : cases) {
    // Read straight through the system, both labels are there, so the table must leave these
    // drives out by their drive type and not for want of a label.
    const wchar_t root[] = {static_cast<wchar_t>(c.letter), L':', L'\\', L'\0'};
    wchar_t label[MAX_PATH + 1] = {};
    ASSERT_EQ(GetDriveTypeW(root), c.kind) << c.letter;
    ASSERT_TRUE(GetVolumeInformationW(root, label, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0)) << c.letter;
    ASSERT_STREQ(label, c.label);
    EXPECT_FALSE(table.drive(c.letter)) << c.letter;
  }
}

TEST_F(WindowsDriveTableTest, TheDriveHoldingANativePathIsItsLetter) {
  auto holding = [&](const std::string& path) {
    auto drive = table.driveHolding(path);
    return drive ? drive->letter : '-';
  };
  // A letter gives its drive with or without a backslash and in either case; a UNC path, a
  // relative path or an unmapped letter gives none, shown as '-'.
  EXPECT_EQ(holding("E:\\lib\\a.py"), 'e');
  EXPECT_EQ(holding("f:"), 'f');
  EXPECT_EQ(holding("\\\\server\\share\\a.py"), '-');
  EXPECT_EQ(holding("lib\\a.py"), '-');
  EXPECT_EQ(holding("i:\\a.py"), '-');
}

}  // namespace
