/*
 * Checks the update's planning rules, all as pure functions on hand-made values: whether the
 * board's volume has room, the one-line summary of how an update went, which file names a FAT
 * volume refuses, which names mark a leftover temporary copy, and how the file plan now differs
 * from the one checked before.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rulesUpdate.h"

namespace {

using rules::PlannedCopy;

// Each PlannedCopy row is {bytes of the new file, bytes of the file it replaces}. deleted lists
// sizes of files removed first, and folders counts folders to be created.
TEST(RoomForUpdate, ReckonsInWholeUnitsWithTheReplacedFilesStillThere) {
  struct Case {
    const char* name;
    std::uint64_t freeBytes, unit;
    std::vector<std::uint64_t> deleted;
    std::vector<PlannedCopy> copies;
    std::size_t folders;
    std::uint64_t needed, available;
  };
  // By these rows, needed is the peak of units in use while copying in the given order, plus two
  // spare units, plus units for the new directory entries. One byte gives 1 + 2 + 1 = 4. A
  // 3000-byte file replacing one of the same size needs 3 + 2 + 1 = 6, because the old units come
  // back only after its copy. Available is free bytes rounded down to units plus each deletion
  // rounded up: 100 free and deletions of 1, 1025 and 0 bytes give 0 + 1 + 2 + 0 = 3 units.
  const Case cases[] = {
      {"nothing to copy needs only the margin", 4096, 1024, {}, {}, 0, 2048, 4096},
      {"one byte takes a whole unit", 4096, 1024, {}, {{1, 0}}, 0, 4 * 1024, 4096},
      {"deletions give back whole units", 100, 1024, {1, 1025, 0}, {}, 0, 2048, 3 * 1024},
      {"a replaced file's room comes back only after its copy", 0, 1024, {}, {{3000, 3000}}, 0, 6 * 1024, 0},
      {"a shrinking replacement gives room to the next copy", 0, 1024, {}, {{1024, 4096}, {3072, 0}}, 0, 4 * 1024, 0},
      {"the highest point counts, in the order given", 0, 1024, {}, {{1024, 0}, {4096, 4096}}, 0, 8 * 1024, 0},
      {"each folder to create takes a unit", 0, 512, {}, {}, 3, 5 * 512, 0},
      {"folder entries of many new names", 0, 512, {}, std::vector<PlannedCopy>(8, {0, 0}), 0, 4 * 512, 0},
      {"no unit known counts bytes", 100, 0, {}, {{10, 0}}, 0, 140, 100},
  };
  for (const auto& c : cases) {
    const rules::Room room = rules::roomForUpdate(c.freeBytes, c.unit, c.deleted, c.copies, c.folders);
    EXPECT_EQ(room.needed, c.needed) << c.name;
    EXPECT_EQ(room.available, c.available) << c.name;
    EXPECT_EQ(room.fits(), c.needed <= c.available) << c.name;
  }
}

// Thirteen units of 512 fit exactly, and one byte less loses a whole unit. A deleted one-byte file
// gives back a full unit, so twelve free units plus it fit again.
TEST(RoomForUpdate, FitsExactlyAndNotAByteLess) {
  const std::vector<PlannedCopy> copies = {{10 * 512, 0}};
  // 10 units, 2 spare and 1 for the names.
  EXPECT_TRUE(rules::roomForUpdate(13 * 512, 512, {}, copies, 0).fits());
  EXPECT_FALSE(rules::roomForUpdate(13 * 512 - 1, 512, {}, copies, 0).fits());
  EXPECT_TRUE(rules::roomForUpdate(12 * 512, 512, {1}, copies, 0).fits());
}

// In these rows "done" appears only with every step flag set, copied equal to toCopy and nothing
// failed. A refusal that still restarted reads as refused, and an empty tally reads as did
// nothing. Every other row reads FAILED, with clauses saying what was not put back or not
// restarted.
TEST(UpdateSummary, SaysDoneOnlyForAFullUpdateAndWhyOtherwise) {
  using rules::UpdateTally;
  using Restore = UpdateTally::Restore;
  const std::pair<UpdateTally, const char*> cases[] = {
      {{.deleted = 10, .copied = 5, .checked = true, .stopped = true, .restarted = true, .toCopy = 5},
       "Update done: 10 deleted, 5 copied, 0 failed."},
      {{}, "Update did nothing: 0 deleted, 0 copied, 0 failed."},
      {{.refused = true, .stopped = true, .restarted = true}, "Update refused: nothing deleted or copied."},
      {{.refused = true, .stopped = true}, "Update FAILED: nothing deleted or copied; the board was not restarted."},
      // The copy never listed (no port, no volume): the old files went back.
      {{.deleted = 7, .checked = true, .stopped = true, .restore = Restore::putBack},
       "Update FAILED: 7 deleted, 0 copied, 0 failed; the new files are not all on the board, the old files were "
       "put back, the board was not restarted."},
      // Every file arrived, but the restart did not go out.
      {{.deleted = 2, .copied = 3, .checked = true, .stopped = true, .toCopy = 3},
       "Update FAILED: 2 deleted, 3 copied, 0 failed; the board was not restarted."},
      {{.deleted = 3,
        .copied = 1,
        .failed = 1,
        .dropped = 2,
        .checked = true,
        .stopped = true,
        .restarted = true,
        .toCopy = 4,
        .restore = Restore::notPutBack},
       "Update FAILED: 3 deleted, 1 copied, 1 failed, 2 dropped; the new files are not all on the board, the old "
       "files were not put back."},
      {{.deleted = 10,
        .copied = 5,
        .stepFailed = true,
        .checked = true,
        .stopped = true,
        .restarted = true,
        .toCopy = 5},
       "Update FAILED: 10 deleted, 5 copied, 0 failed; a step of the update failed."},
  };
  for (const auto& [tally, line] : cases) EXPECT_EQ(rules::updateSummary(tally), line);
}

// An empty result means the name is allowed: letters outside ASCII, a leading dot, commas and
// semicolons pass. Device names are refused whatever their case or extension, while com10 and
// console are ordinary names.
TEST(FatNames, NamesTheBoardCannotHold) {
  const std::pair<const char*, const char*> cases[] = {
      {"code.py", ""},
      {"Über größe.txt", ""},
      {".hidden", ""},
      {"comma,semi;ok.txt", ""},
      {"a:b.txt", "the character :"},
      {"q?.txt", "the character ?"},
      {"pi|pe.txt", "the character |"},
      {"star*.txt", "the character *"},
      {"quote\".txt", "the character \""},
      {"lt<.txt", "the character <"},
      {"tab\there", "a control character"},
      {"dot.", "a trailing dot or blank"},
      {"blank ", "a trailing dot or blank"},
      {"con", "the device name CON"},
      {"Nul.txt", "the device name NUL"},
      {"com1.py", "the device name COM1"},
      {"LPT9", "the device name LPT9"},
      {"com10.py", ""},
      {"console.py", ""},
  };
  for (const auto& [name, problem] : cases) EXPECT_EQ(rules::fatNameProblem(name), problem) << name;
}

// Only the form with the leading dot and ending in .tmp counts; without the dot, or with another
// extension after .tmp, it does not.
TEST(LeftoverCopies, AreKnownByTheirName) {
  EXPECT_TRUE(rules::isLeftoverCopy(".orvik-copy-1234-0.tmp"));
  EXPECT_FALSE(rules::isLeftoverCopy("orvik-copy-1234-0.tmp"));
  EXPECT_FALSE(rules::isLeftoverCopy(".orvik-copy-1234-0.tmp.py"));
}

// Order does not matter and matching is by source path with case kept, so B.py is new beside b.py.
// The first difference found is the one reported; with nothing now, that is a.py gone.
TEST(PlanDifference, NamesTheFirstFileThatIsNotAsChecked) {
  using rules::PlannedFile;
  const std::vector<PlannedFile> checked = {{"C:\\u\\files\\a.py", "e:\\a.py", 3},
                                            {"C:\\u\\files\\b.py", "e:\\b.py", 4}};
  struct Case {
    std::vector<PlannedFile> now;
    std::string difference;
  };
  const Case cases[] = {
      {checked, ""},
      {{checked[1], checked[0]}, ""},  // the walk may list them in another order
      {{checked[0], checked[1], {"C:\\u\\files\\B.py", "e:\\B.py", 1}}, "C:\\u\\files\\B.py was added"},
      {{checked[0]}, "C:\\u\\files\\b.py is gone"},
      {{checked[0], {"C:\\u\\files\\b.py", "e:\\b.py", 5}}, "C:\\u\\files\\b.py has 5 bytes now, 4 when checked"},
      {{checked[0], {"C:\\u\\files\\b.py", "e:\\lib\\b.py", 4}},
       "C:\\u\\files\\b.py now goes to e:\\lib\\b.py, not e:\\b.py"},
      {{}, "C:\\u\\files\\a.py is gone"},
  };
  for (const auto& c : cases) EXPECT_EQ(rules::planDifference(checked, c.now), c.difference);
}

}  // namespace
