/*
 * Checks the pure path and text rules: which board files an update deletes, the common folder of
 * many paths, the folder and join helpers, cutting text by characters, and the tone step. Each
 * test walks a table and streams the input row on failure, so the message names the row that
 * broke.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "rules.h"

namespace {

using rules::Verdict;

// By these rows, a whole component named lib in any case, or a name ending in .py or .pyb, means
// removal, even inside System Volume Information, whose other files are kept. user_name.txt is
// kept at the root but not under lib, and mylib or lib.bin are not lib.
TEST(DeletionVerdict, FollowsTheRulesInTheirOrder) {
  const std::pair<const char*, Verdict> cases[] = {
      {"e:\\code.py", Verdict::remove},
      {"e:\\a.pyb", Verdict::remove},
      {"e:\\x.py\\data.bin", Verdict::remove},
      {"e:\\Lib\\Foo.PY", Verdict::remove},
      {"e:\\LIB\\x.bin", Verdict::remove},
      {"e:\\a\\lib\\y", Verdict::remove},
      {"e:\\mylib\\x.bin", Verdict::keep},
      {"e:\\lib.bin", Verdict::keep},
      {"e:\\lib\\user_name.txt", Verdict::remove},
      {"e:\\user_name.txt", Verdict::keep},
      {"e:\\USER_PASSWORD.TXT", Verdict::keep},
      {"e:\\old_user_name.txt", Verdict::keep},
      {"e:\\System Volume Information\\x.py", Verdict::remove},
      {"e:\\System Volume Information\\IndexerVolumeGuid.txt", Verdict::keep},
      {"e:\\System Volume Information\\a.dat", Verdict::keep},
      {"e:\\.fseventsd\\fseventsd-uuid.txt", Verdict::keep},
      {"e:\\globals.txt", Verdict::remove},
      {"e:\\settings.dat", Verdict::remove},
      {"e:\\boot_out.txt", Verdict::remove},
      {"e:\\notes.md", Verdict::keep},
      {"e:\\image.bmp", Verdict::keep},
      {"e:\\.metadata_never_index", Verdict::keep},
  };
  for (const auto& [path, verdict] : cases) EXPECT_EQ(rules::deletionVerdict(path), verdict) << path;
}

// The answer keeps the spelling of the first path. '.' components, doubled backslashes and forward
// slashes are ignored, and ab and abc share nothing. A single path is its own answer, and case is
// ignored beyond ASCII too, as the Ä/ä and Greek rows show.
TEST(CommonPath, ComparesWholeComponentsWithoutRegardToCase) {
  using Paths = std::vector<std::string>;
  const std::pair<Paths, const char*> cases[] = {
      {{"C:\\upd\\files\\a.txt", "C:\\upd\\files\\lib\\b.txt", "C:\\upd\\files\\lib\\sub\\c.txt"}, "C:\\upd\\files"},
      {{"C:\\upd\\files\\lib\\a.txt", "C:\\upd\\files\\lib\\b.txt"}, "C:\\upd\\files\\lib"},
      {{"C:\\upd\\files\\ab\\x.txt", "C:\\upd\\files\\abc\\y.txt"}, "C:\\upd\\files"},
      {{"C:\\upd\\files\\lib\\a.txt"}, "C:\\upd\\files\\lib\\a.txt"},
      {{"C:\\Upd\\FILES\\Lib\\a.txt", "c:\\upd\\files\\LIB\\b.txt"}, "C:\\Upd\\FILES\\Lib"},
      {{"C:\\upd\\.\\files\\\\a.txt", "C:/upd/files/b.txt"}, "C:\\upd\\files"},
      {{"C:\\a.txt", "C:\\b.txt"}, "C:\\"},
      {{"C:\\files\\a.txt", "C:\\files\\a.txt"}, "C:\\files\\a.txt"},
      {{"C:\\f\\Ä\\x", "C:\\f\\ä\\y"}, "C:\\f\\Ä"},
      {{"C:\\ΟΔΟΣ\\a", "c:\\οδος\\b"}, "C:\\ΟΔΟΣ"},
  };
  for (const auto& [paths, common] : cases) EXPECT_EQ(rules::commonPath(paths), common) << paths.front();
}

// An empty list or paths on different drives throw instead of giving some string.
TEST(CommonPath, HasNoAnswerForNoPathsOrDifferentDrives) {
  EXPECT_THROW(rules::commonPath({}), std::invalid_argument);
  EXPECT_THROW(rules::commonPath({"C:\\a\\x", "D:\\a\\x"}), std::invalid_argument);
}

// The last backslash goes with what follows it, so a bare drive gives an empty string and a
// trailing backslash is all that goes.
TEST(FolderText, DropsTheFileName) {
  const std::pair<const char*, const char*> cases[] = {
      {"e:\\lib\\sub\\a.txt", "e:\\lib\\sub"},
      {"e:\\a.txt", "e:"},
      {"e:", ""},
      {"e:\\lib\\", "e:\\lib"},
  };
  for (const auto& [destination, folder] : cases) EXPECT_EQ(rules::folderText(destination), folder) << destination;
}

TEST(JoinPath, AddsABackslashOnlyWhereNeeded) {
  EXPECT_EQ(rules::joinPath("C:\\upd", "files"), "C:\\upd\\files");
  EXPECT_EQ(rules::joinPath("C:\\", "files"), "C:\\files");
  EXPECT_EQ(rules::joinPath("e:", "a.py"), "e:\\a.py");
}

// With n = 4, ö and ß count as one character each although UTF-8 gives them two bytes. €𝄞ab is
// four characters, and "C:\\" is under four, so it comes back whole.
TEST(LastCharacters, CutsCharactersNotBytes) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\upd", "\\upd"}, {"C:\\", "C:\\"}, {"C:\\Größe", "röße"}, {"C:\\x\\€𝄞ab", "€𝄞ab"}, {"", ""},
  };
  for (const auto& [text, last] : cases) EXPECT_EQ(rules::lastCharacters(text, 4), last) << text;
}

// Integer division of 520 by the count: 3 gives 173, any count above 520 gives 0, and 0 gives 0
// rather than dividing by zero.
TEST(ToneStep, Divides520TowardZero) {
  const std::pair<std::size_t, int> cases[] = {{1, 520}, {3, 173}, {8, 65}, {520, 1}, {521, 0}, {600, 0}, {0, 0}};
  for (const auto& [count, step] : cases) EXPECT_EQ(rules::toneStep(count), step) << count;
}

}  // namespace
