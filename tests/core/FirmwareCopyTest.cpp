// The firmware copy onto the boot-loader volume, with real files on drive
// letters mapped to temporary folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "OrvikStuff.h"
#include "TestFacilities.h"
#include "WorkingDirectory.h"
#include "platform/Facilities.h"

namespace {

using testing_support::CapturedOutput;
using testing_support::FolderDriveTable;
using testing_support::readFile;
using testing_support::TempDir;
namespace fs = std::filesystem;

// Maps c: with no label, d: labelled CIRCUITPY, and e: labelled ITSY840BOOT on the boot folder.
// TearDown installs an empty table that lasts for the whole run in place of this fixture's table,
// which goes away with the fixture.
class FirmwareCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(boot);
    drives.set('c', dir.path() / "c", "");
    drives.set('d', dir.path() / "d", "CIRCUITPY");
    drives.set('e', boot, "ITSY840BOOT");
    platform::install(drives);
  }
  void TearDown() override {
    static FolderDriveTable none;
    platform::install(none);
  }
  std::vector<fs::path> bootFiles() const {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(boot)) names.push_back(entry.path().filename());
    return names;
  }
  TempDir dir;
  fs::path boot = dir.path() / "boot";
  FolderDriveTable drives;
  CapturedOutput out;
};

// With e: removed, the copy prints nine lines ending in the not-found line shown, and it writes
// nothing.
TEST_F(FirmwareCopy, WithoutBootVolumeOnlyTheSearchSpeaks) {
  drives.remove('e');
  dir.write("c/fw/Firmware.BIN", "firmware");
  OrvikStuff::copy_FW_to_Orvik("c:\\fw\\Firmware.BIN");
  EXPECT_EQ(out.lines().size(), 9u);
  EXPECT_EQ(out.lines().back(), "k:\\ ITSY840BOOT drive not found");
  EXPECT_TRUE(fs::is_empty(boot));
}

// The "source -> destination" line is printed before the missing source makes the copy throw.
TEST_F(FirmwareCopy, MissingSourceFailsAfterItsLine) {
  EXPECT_ANY_THROW(OrvikStuff::copy_FW_to_Orvik("c:\\fw\\missing.bin"));
  EXPECT_EQ(out.lines().back(), "c:\\fw\\missing.bin -> e:\\missing.bin");
  EXPECT_TRUE(fs::is_empty(boot));
}

// Sizes of 0, 131072 and 2 * 131072 + 1 bytes cover the 131072-byte boundaries. Each byte is i * 7
// + i / 131072, so the blocks differ from one another.
TEST_F(FirmwareCopy, CopiesEveryByteAndKeepsTheNameAsWritten) {
  // The source as written: absolute, or relative to the working directory c:\fw.
  struct Case {
    std::string fname;
    std::string name;
    std::size_t size;
  } cases[] = {{"c:\\fw\\empty.bin", "empty.bin", 0},
               {"c:\\fw\\Firmware.BIN", "Firmware.BIN", 2 * 131072 + 1},
               {"c:\\fw\\one.uf2", "one.uf2", 131072},
               {"fw.bin", "fw.bin", 5},
               {"sub\\deeper.uf2", "deeper.uf2", 7}};
  fs::create_directories(dir.path() / "c/fw");
  testing_support::WorkingDirectory here(dir.path() / "c/fw");
  for (const auto& c : cases) {
    std::string content(c.size, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 131072);
    // For absolute cases, substr(6) strips "c:\\fw\\". For example, "c:\\fw\\one.uf2" becomes
    // one.uf2 under c/fw.
    std::string below = c.fname.substr(c.fname.starts_with("c:") ? 6 : 0);
    std::replace(below.begin(), below.end(), '\\', '/');
    dir.write("c/fw/" + below, content);
    OrvikStuff::copy_FW_to_Orvik(c.fname);
    // The source is echoed as written, and the destination keeps only its last name, so
    // "sub\\deeper.uf2" lands as e:\deeper.uf2.
    EXPECT_EQ(out.lines().back(), c.fname + " -> e:\\" + c.name);
    ASSERT_TRUE(fs::exists(boot / c.name)) << c.fname;
    EXPECT_TRUE(readFile(boot / c.name) == content) << c.fname;
  }
  auto names = bootFiles();
  EXPECT_NE(std::find(names.begin(), names.end(), "Firmware.BIN"), names.end());
}

// A 500000-byte older file is replaced whole by three bytes. The forward-slash source is echoed
// unchanged.
TEST_F(FirmwareCopy, ReplacesAnOlderFirmwareWhole) {
  dir.write("boot/fw.bin", std::string(500000, 'x'));
  dir.write("c/fw.bin", "new");
  OrvikStuff::copy_FW_to_Orvik("c:/fw.bin");
  EXPECT_EQ(out.lines().back(), "c:/fw.bin -> e:\\fw.bin");
  EXPECT_EQ(readFile(boot / "fw.bin"), "new");
}

// A folder standing at the destination name makes the copy throw, and that folder stays in place.
TEST_F(FirmwareCopy, DestinationThatCannotBeWrittenFails) {
  fs::create_directory(boot / "fw.bin");
  dir.write("c/fw.bin", "new");
  EXPECT_ANY_THROW(OrvikStuff::copy_FW_to_Orvik("c:\\fw.bin"));
  EXPECT_TRUE(fs::is_directory(boot / "fw.bin"));
}

}  // namespace
