#include <gtest/gtest.h>

#include "rulesUpdate.h"

namespace {

using rules::PlannedCopy;

TEST(RoomForUpdate, ReckonsInWholeUnitsWithTheReplacedFilesStillThere) {
  struct Case {
    const char* name;
    std::uint64_t freeBytes, unit;
    std::vector<std::uint64_t> deleted;
    std::vector<PlannedCopy> copies;
    std::size_t folders;
    std::uint64_t needed, available;
  };
  const Case cases[] = {
      {"nothing to copy needs only the margin", 4096, 1024, {}, {}, 0, 2048, 4096},
      {"one byte takes a whole unit", 4096, 1024, {}, {{1, 0}}, 0, 4 * 1024, 4096},
      {"deletions give back whole units", 100, 1024, {1, 1025, 0}, {}, 0, 2048, 3 * 1024},
      {"a replaced file's room comes back only after its copy", 0, 1024, {}, {{3000, 3000}}, 0, 6 * 1024, 0},
      {"a shrinking replacement gives room to the next copy", 0, 1024, {}, {{1024, 4096}, {3072, 0}}, 0, 4 * 1024,
       0},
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

TEST(RoomForUpdate, FitsExactlyAndNotAByteLess) {
  const std::vector<PlannedCopy> copies = {{10 * 512, 0}};
  // 10 units, 2 spare and 1 for the names.
  EXPECT_TRUE(rules::roomForUpdate(13 * 512, 512, {}, copies, 0).fits());
  EXPECT_FALSE(rules::roomForUpdate(13 * 512 - 1, 512, {}, copies, 0).fits());
  EXPECT_TRUE(rules::roomForUpdate(12 * 512, 512, {1}, copies, 0).fits());
}

TEST(UpdateSummary, SaysPlainlyWhenAnUpdateFellShort) {
  using rules::UpdateTally;
  const std::pair<UpdateTally, const char*> cases[] = {
      {{10, 5, 0, 0, false, false}, "Update done: 10 deleted, 5 copied, 0 failed."},
      {{0, 5, 0, 0, false, false}, "Update done: 0 deleted, 5 copied, 0 failed."},
      {{}, "Update did nothing: 0 deleted, 0 copied, 0 failed."},
      {{3, 4, 2, 0, false, false}, "Update FAILED: 3 deleted, 4 copied, 2 failed."},
      {{2, 0, 0, 7, false, false}, "Update FAILED: 2 deleted, 0 copied, 0 failed, 7 dropped."},
      {{0, 0, 0, 0, true, false}, "Update refused: nothing deleted or copied."},
      {{0, 0, 0, 0, true, true}, "Update FAILED: 0 deleted, 0 copied, 0 failed; a step of the update failed."},
      {{10, 5, 0, 0, false, true}, "Update FAILED: 10 deleted, 5 copied, 0 failed; a step of the update failed."},
  };
  for (const auto& [tally, line] : cases) EXPECT_EQ(rules::updateSummary(tally), line);
}

}  // namespace
