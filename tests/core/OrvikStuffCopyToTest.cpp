// Where copy_to_Orvik puts a file on the CIRCUITPY volume.
#include <gtest/gtest.h>

#include <string>

#include "OrvikStuff.h"
#include "TestFacilities.h"
#include "platform/Facilities.h"

namespace {

using testing_support::CapturedOutput;
using testing_support::FolderDriveTable;
using testing_support::TempDir;

// Each case is a source and a target folder with the destination reported: the name is
// lower-cased, every ".txt" becomes ".dat", the source's own folders and drive are dropped, and
// dstd is put in front as written.
TEST(CopyToOrvik, DestinationOnTheBoard) {
  TempDir dir;
  FolderDriveTable drives;
  drives.set('e', dir.path(), "CIRCUITPY");
  platform::install(drives);
  struct Case {
    std::string fname, dstd, destination;
  } cases[] = {
      {"c:\\x\\Notes.TXT", "\\lib\\", "e:\\lib\\notes.dat"},
      {"Notes.TXT", "lib", "e:\\libnotes.dat"},
      {"Notes.TXT", "\\\\lib\\", "e:\\\\lib\\notes.dat"},
      {"Notes.TXT", "", "e:\\notes.dat"},
      {"a.TXT.txt", "", "e:\\a.dat.dat"},
      {"readme.txtx", "", "e:\\readme.datx"},
      {"c:\\old.txt\\Code.PY", "\\", "e:\\code.py"},
      {"c:/dir/sub/File.Txt", "", "e:\\file.dat"},
      {"d:Notes.txt", "", "e:\\notes.dat"},
      {"\\\\server\\share\\Boot.TXT", "", "e:\\boot.dat"},
      {"c:\\ÄRGER.TXT", "", "e:\\ärger.dat"},
  };
  for (const auto& c : cases) {
    CapturedOutput out;
    OrvikStuff::copy_to_Orvik(c.fname, c.dstd);
    // Only the last captured line is compared, in the form "source -> destination".
    EXPECT_EQ(out.lines().back(), c.fname + " -> " + c.destination);
  }
  // Nothing is transferred.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  // Static, so the empty table that is installed outlives the test.
  static FolderDriveTable none;
  platform::install(none);
}

TEST(CopyToOrvik, WithoutBoardOnlyTheSearchSpeaks) {
  FolderDriveTable drives;
  platform::install(drives);
  CapturedOutput out;
  OrvikStuff::copy_to_Orvik("c:\\Notes.TXT", "\\lib\\");
  // Without a board, only the search's nine lines are printed, the last for k:.
  EXPECT_EQ(out.lines().size(), 9u);
  EXPECT_EQ(out.lines().back(), "k:\\ CIRCUITPY drive not found");
  static FolderDriveTable none;
  platform::install(none);
}

}  // namespace
