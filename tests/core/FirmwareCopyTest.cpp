// The firmware copy onto the boot-loader volume, with real files on drive
// letters mapped to temporary folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "OrvikStuff.h"
#include "TestFacilities.h"
#include "platform/Facilities.h"

namespace {

using testing_support::CapturedOutput;
using testing_support::FolderDriveTable;
using testing_support::readFile;
using testing_support::TempDir;
namespace fs = std::filesystem;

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

TEST_F(FirmwareCopy, WithoutBootVolumeOnlyTheSearchSpeaks) {
  drives.remove('e');
  dir.write("c/fw/Firmware.BIN", "firmware");
  OrvikStuff::copy_FW_to_Orvik("c:\\fw\\Firmware.BIN");
  EXPECT_EQ(out.lines().size(), 9u);
  EXPECT_EQ(out.lines().back(), "k:\\ ITSY840BOOT drive not found");
  EXPECT_TRUE(fs::is_empty(boot));
}

TEST_F(FirmwareCopy, MissingSourceFailsAfterItsLine) {
  EXPECT_ANY_THROW(OrvikStuff::copy_FW_to_Orvik("c:\\fw\\missing.bin"));
  EXPECT_EQ(out.lines().back(), "c:\\fw\\missing.bin -> e:\\missing.bin");
  EXPECT_TRUE(fs::is_empty(boot));
}

TEST_F(FirmwareCopy, CopiesEveryByteAndKeepsTheNameAsWritten) {
  struct Case {
    std::string name;
    std::size_t size;
  } cases[] = {{"empty.bin", 0}, {"Firmware.BIN", 2 * 131072 + 1}, {"one.uf2", 131072}};
  for (const auto& c : cases) {
    std::string content(c.size, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 131072);
    dir.write("c/fw/" + c.name, content);
    OrvikStuff::copy_FW_to_Orvik("c:\\fw\\" + c.name);
    EXPECT_EQ(out.lines().back(), "c:\\fw\\" + c.name + " -> e:\\" + c.name);
    ASSERT_TRUE(fs::exists(boot / c.name)) << c.name;
    EXPECT_TRUE(readFile(boot / c.name) == content) << c.name;
  }
  auto names = bootFiles();
  EXPECT_NE(std::find(names.begin(), names.end(), "Firmware.BIN"), names.end());
}

TEST_F(FirmwareCopy, ReplacesAnOlderFirmwareWhole) {
  dir.write("boot/fw.bin", std::string(500000, 'x'));
  dir.write("c/fw.bin", "new");
  OrvikStuff::copy_FW_to_Orvik("c:/fw.bin");
  EXPECT_EQ(out.lines().back(), "c:/fw.bin -> e:\\fw.bin");
  EXPECT_EQ(readFile(boot / "fw.bin"), "new");
}

TEST_F(FirmwareCopy, DestinationThatCannotBeWrittenFails) {
  fs::create_directory(boot / "fw.bin");
  dir.write("c/fw.bin", "new");
  EXPECT_ANY_THROW(OrvikStuff::copy_FW_to_Orvik("c:\\fw.bin"));
  EXPECT_TRUE(fs::is_directory(boot / "fw.bin"));
}

}  // namespace
