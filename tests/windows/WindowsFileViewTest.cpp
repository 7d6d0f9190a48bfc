/*
 * Exercises the Windows file view on a fresh temporary folder for each test: walking a tree,
 * normalising and following paths, making folders, removing and copying files, and raw byte files.
 * The fixture's path() joins a relative name to that folder with a backslash, giving the native
 * form these functions take. Tests that write on the prepared drives require those drives first
 * and remove what they wrote. Several tests skip when the host cannot make a link or an odd name.
 * Tests that set the read-only attribute clear it at the end, leaving plain files behind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "TestFacilities.h"
#include "WineDrives.h"
#include "platform/FileView.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::UnorderedElementsAre;
using testing_support::readFile;
using testing_support::TempDir;
using wine_support::text;

class WindowsFileViewTest : public testing::Test {
 protected:
  std::string path(const std::string& relative) const { return top + "\\" + relative; }
  // temp is declared before top, so its folder exists when top's initialiser reads its path.
  TempDir temp;
  std::string top = text(temp.path());
};

// Keeps every step in the order walk reports it, so tests can check both what each step holds and
// where it comes.
std::vector<platform::WalkStep> walked(const std::string& top) {
  std::vector<platform::WalkStep> steps;
  platform::walk(top, [&](const platform::WalkStep& step) { steps.push_back(step); });
  return steps;
}

// A failed read counts as a test failure but still returns the zeroed time, so a comparison after
// it fails instead of reading an indeterminate value.
FILETIME lastWrite(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  EXPECT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) << path;
  return data.ftLastWriteTime;
}

// Four folders (top, one, one\deep, two) must give exactly four steps, with top first.
TEST_F(WindowsFileViewTest, WalksTopDownEachSubFolderWithItsWholeTree) {
  temp.write("a.txt");
  temp.write("one/b.py");
  temp.write("one/deep/c.py");
  temp.write("two/d.txt");
  auto steps = walked(top);
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[0].folder, top);
  EXPECT_THAT(steps[0].files, ElementsAre("a.txt"));
  EXPECT_THAT(steps[0].folders, UnorderedElementsAre("one", "two"));
  std::vector<std::string> order;
  for (const auto& s : steps) order.push_back(s.folder);
  // at() gives a folder's index in the walk order, or order.size() for a folder never walked.
  // Example: top, two, one, one\deep puts two at 1; top, one, one\deep, two puts it at 3.
  auto at = [&](const std::string& f) { return std::find(order.begin(), order.end(), f) - order.begin(); };
  EXPECT_EQ(at(path("one\\deep")), at(path("one")) + 1);
  // "two" comes before "one" or after the whole tree below it.
  EXPECT_TRUE(at(path("two")) == 1 || at(path("two")) == 3);
}

TEST_F(WindowsFileViewTest, WalkJoinsWithoutDoublingATrailingBackslash) {
  temp.write("sub/a.txt");
  // The walk must join sub as top\sub, not top\\sub, so the folder it reports equals path("sub").
  auto steps = walked(top + "\\");
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[1].folder, path("sub"));
  EXPECT_THAT(steps[1].files, ElementsAre("a.txt"));
}

TEST_F(WindowsFileViewTest, WalkLeavesOutALinkToAFolder) {
  temp.write("real/a.txt");
  temp.write("b.txt");
  const std::wstring link = std::filesystem::path(path("link")).wstring();
  const std::wstring target = std::filesystem::path(path("real")).wstring();
  constexpr DWORD directoryLink = 0x1, unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_*
  const bool made = CreateSymbolicLinkW(link.c_str(), target.c_str(), directoryLink | unprivileged);
  const DWORD a = GetFileAttributesW(link.c_str());
  // The attribute check guards against a call that reports success yet makes nothing.
  if (!made || a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_REPARSE_POINT))
    GTEST_SKIP() << "no link to a folder can be made here";
  auto steps = walked(top);
  // Only top and real are walked: the link shows neither as a folder nor as a file, and the tree
  // it leads to is not walked twice.
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_THAT(steps[0].folders, ElementsAre("real"));
  EXPECT_THAT(steps[0].files, ElementsAre("b.txt"));
}

// A missing top gives no step and does not throw.
TEST_F(WindowsFileViewTest, WalkOfAMissingFolderVisitsNothing) { EXPECT_TRUE(walked(path("missing")).empty()); }

TEST_F(WindowsFileViewTest, WalkRefusesANameThatIsNotValidUtf16) {
  // A lone high surrogate has no UTF-8 form, so this name cannot be reported as text.
  const std::wstring lone = std::filesystem::path(path("x")).wstring() + L"\xD800";
  HANDLE h = CreateFileW(lone.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) GTEST_SKIP() << "this file system takes no such name";
  CloseHandle(h);
  temp.write("fine.txt");
  std::vector<std::string> refusals;
  std::vector<platform::WalkStep> steps;
  // The third argument receives each refusal while the walk goes on: the valid file still appears
  // in the single step, and exactly one refusal names the problem.
  platform::walk(
      top, [&](const platform::WalkStep& s) { steps.push_back(s); },
      [&](const platform::FileError& e) { refusals.push_back(e.what()); });
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_THAT(steps[0].files, ElementsAre("fine.txt"));
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_THAT(refusals[0], HasSubstr("cannot be shown"));
}

TEST_F(WindowsFileViewTest, AbsolutePathIsNormalisedAgainstTheWorkingDirectory) {
  const std::string cwd = platform::currentDirectory();
  // "." gives the working directory itself; ".." drops the level before it. The working directory
  // ends in a backslash only when it is a drive root such as "C:\", hence the check before
  // joining.
  EXPECT_EQ(platform::absolutePath("."), cwd);
  EXPECT_EQ(platform::absolutePath("files\\..\\b.txt"), (cwd.ends_with('\\') ? cwd : cwd + "\\") + "b.txt");
  EXPECT_EQ(platform::absolutePath(path("one\\.\\two\\..\\a.txt")), path("one\\a.txt"));
}

TEST_F(WindowsFileViewTest, FollowedPathIsWhereTheSystemReachesThePath) {
  temp.write("real/a.txt", "a");
  struct Case {
    std::string path;
    std::string followed;
  };
  // A path that does not exist comes back normalised, not refused.
  std::vector<Case> cases = {
      {path("real\\a.txt"), path("real\\a.txt")},
      {path("real\\.\\..\\real\\a.txt"), path("real\\a.txt")},
      {path("missing\\a.txt"), path("missing\\a.txt")},
  };
  constexpr DWORD directoryLink = 0x1, unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_*
  // Wine 8 answers CreateSymbolicLinkW with success and makes nothing.
  const bool linked =
      CreateSymbolicLinkW((temp.path() / "link").c_str(), (temp.path() / "real").c_str(), directoryLink | unprivileged);
  const DWORD a = GetFileAttributesW((temp.path() / "link").c_str());
  // The link case is added only when the link really exists with its reparse attribute.
  if (linked && a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT))
    cases.push_back({path("link\\a.txt"), path("real\\a.txt")});
  std::optional<TempDir> onD;
  const auto again = wine_support::secondLetterForD();
  // The second letter leads to D:'s folder. substr(2) drops "D:" so the same folder is asked
  // through the other letter: with "X:" and "D:\t\b.txt", the case asks "X:\t\b.txt" and expects
  // "D:\t\b.txt".
  if (wine_support::volumesPrepared() && again) {
    onD.emplace(std::filesystem::path(L"D:\\"));
    const std::string folderOnD = text(onD->write("b.txt", "b"));
    // A second letter for a drive leads to that drive.
    cases.push_back({*again + folderOnD.substr(2), folderOnD});
  }
  if (const auto link = wine_support::linkOnD()) {
    // The link's sibling "real" is what it leads to, so both the link and a file reached through
    // it must follow to real.
    const std::string real = link->substr(0, link->rfind('\\')) + "\\real";
    cases.push_back({*link + "\\a.txt", real + "\\a.txt"});
    cases.push_back({*link, real});
  }
  for (const auto& c : cases) EXPECT_EQ(platform::followedPath(c.path), c.followed) << c.path;
}

TEST_F(WindowsFileViewTest, MakeFolderCreatesOneLevelOnly) {
  // One level only: a folder that exists already and a missing parent both throw.
  platform::makeFolder(path("one"));
  EXPECT_TRUE(std::filesystem::is_directory(temp.path() / "one"));
  EXPECT_THROW(platform::makeFolder(path("one")), platform::FileError);
  EXPECT_THROW(platform::makeFolder(path("two\\three")), platform::FileError);
}

TEST_F(WindowsFileViewTest, MakeFoldersCreatesEveryMissingLevel) {
  platform::makeFolders(path("a\\b\\c"));
  EXPECT_TRUE(std::filesystem::is_directory(temp.path() / "a" / "b" / "c"));
  // A trailing backslash and levels that already exist are no error; a file standing where a level
  // should be throws.
  platform::makeFolders(path("a\\b\\c\\"));
  temp.write("file");
  EXPECT_THROW(platform::makeFolders(path("file\\sub")), platform::FileError);
}

TEST_F(WindowsFileViewTest, RemoveFileRemovesOrSaysWhyNot) {
  temp.write("a.py", "x");
  platform::removeFile(path("a.py"));
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "a.py"));
  try {
    platform::removeFile(path("a.py"));
    FAIL() << "removing a missing file succeeded";
  } catch (const platform::FileError& e) {
    // The message names the path, followed by ": " and the reason.
    EXPECT_THAT(e.what(), HasSubstr(path("a.py") + ": "));
  }
}

TEST_F(WindowsFileViewTest, CopyKeepsContentTimeAndReadOnlyAttribute) {
  temp.write("src/a.txt", "content");
  const std::string source = path("src\\a.txt");
  FILETIME old{0x2E7F0000, 0x01C9A5B6};  // early 2009
  // Write-attribute access is enough for SetFileTime; the null pointers leave the creation and
  // access times as they are.
  HANDLE h = CreateFileA(source.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &old));
  CloseHandle(h);
  ASSERT_TRUE(SetFileAttributesA(source.c_str(), FILE_ATTRIBUTE_READONLY));

  platform::copyFile(source, path("b.txt"));
  EXPECT_EQ(readFile(temp.path() / "b.txt"), "content");
  FILETIME copied = lastWrite(path("b.txt"));
  EXPECT_EQ(CompareFileTime(&old, &copied), 0);
  EXPECT_TRUE(GetFileAttributesA(path("b.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
  // Cleared so the temporary folder can be removed.
  SetFileAttributesA(source.c_str(), FILE_ATTRIBUTE_NORMAL);
  SetFileAttributesA(path("b.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(WindowsFileViewTest, CopyIntoAFolderKeepsTheNameAndReplaces) {
  temp.write("src/a.txt", "new");
  temp.write("dst/a.txt", "old");
  // When the destination is an existing folder, the file lands in it under the source's name and
  // replaces the file there.
  platform::copyFile(path("src\\a.txt"), path("dst"));
  EXPECT_EQ(readFile(temp.path() / "dst" / "a.txt"), "new");
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  // Sorted names, so a comparison also proves that no temporary copy was left beside the files.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(text(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

bool readOnly(const std::string& path) { return GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY; }

// A copy keeps the read-only attribute, so a program file can arrive on the
// board read-only; the next update removes or replaces it all the same, and
// the replacement takes the source's attributes.
TEST_F(WindowsFileViewTest, AReadOnlyFileIsRemovedOrReplaced) {
  temp.write("dst/removed.py", "old");
  temp.write("dst/replaced.py", "old");
  temp.write("dst/replaced-read-only.py", "old");
  temp.write("src/replaced.py", "new");
  temp.write("src/replaced-read-only.py", "new");
  // replaced.py's source stays writable while replaced-read-only.py's source is read-only, so the
  // copies show that the attribute follows the source both ways.
  for (auto name : {"dst\\removed.py", "dst\\replaced.py", "dst\\replaced-read-only.py", "src\\replaced-read-only.py"})
    ASSERT_TRUE(SetFileAttributesA(path(name).c_str(), FILE_ATTRIBUTE_READONLY)) << name;

  EXPECT_NO_THROW(platform::removeFile(path("dst\\removed.py")));
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "dst" / "removed.py"));
  for (std::string name : {"replaced.py", "replaced-read-only.py"}) {
    EXPECT_NO_THROW(platform::copyFile(path("src\\" + name), path("dst\\" + name))) << name;
    EXPECT_EQ(readFile(temp.path() / "dst" / name), "new") << name;
    EXPECT_EQ(readOnly(path("dst\\" + name)), readOnly(path("src\\" + name))) << name;
  }
  // removed.py is gone and both replacements left nothing else behind.
  EXPECT_THAT(namesIn(temp.path() / "dst"), ElementsAre("replaced-read-only.py", "replaced.py"));
  for (auto name : {"dst\\removed.py", "dst\\replaced.py", "dst\\replaced-read-only.py", "src\\replaced-read-only.py"})
    SetFileAttributesA(path(name).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A read-only file that cannot go (here: held open by another without
// leave to delete it) stays as it was, read-only.
TEST_F(WindowsFileViewTest, AReadOnlyFileThatCannotGoKeepsItsAttribute) {
  temp.write("dst/a.py", "old");
  temp.write("src/a.py", "new");
  const std::string held = path("dst\\a.py");
  ASSERT_TRUE(SetFileAttributesA(held.c_str(), FILE_ATTRIBUTE_READONLY));
  // The share mode allows only reading, not deletion, so the system refuses both removing and
  // replacing while this handle is open.
  HANDLE h = CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_THROW(platform::removeFile(held), platform::FileError);
  EXPECT_THROW(platform::copyFile(path("src\\a.py"), held), platform::FileError);
  CloseHandle(h);
  // Neither failure may change the content or leave the file writable.
  EXPECT_EQ(readFile(temp.path() / "dst" / "a.py"), "old");
  EXPECT_TRUE(readOnly(held));
  SetFileAttributesA(held.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(WindowsFileViewTest, ACopyLeavesNoOtherFileBehindWhetherItWorksOrFails) {
  temp.write("src/a.txt", "new");
  temp.write("src/b.txt", "new");
  temp.write("dst/a.txt", "old");
  temp.write("dst/b.txt/keep.txt", "kept");  // a folder where the file would go: the replacement fails
  platform::copyFile(path("src\\a.txt"), path("dst\\a.txt"));
  EXPECT_EQ(readFile(temp.path() / "dst" / "a.txt"), "new");
  // The target dst\b.txt is a folder, so this copy must throw; the folder and its file must
  // survive.
  EXPECT_THROW(platform::copyFile(path("src\\b.txt"), path("dst")), platform::FileError);
  EXPECT_EQ(readFile(temp.path() / "dst" / "b.txt" / "keep.txt"), "kept");
  // Only a.txt and the b.txt folder remain: no temporary copy from either the working or the
  // failing copy is left behind.
  EXPECT_THAT(namesIn(temp.path() / "dst"), ElementsAre("a.txt", "b.txt"));
}

TEST_F(WindowsFileViewTest, ACopyOntoItselfIsRefused) {
  temp.write("dst/a.txt", "precious");
  // The file itself and its folder both name the same target; each is refused, and the file keeps
  // its content with nothing added beside it.
  EXPECT_THROW(platform::copyFile(path("dst\\a.txt"), path("dst\\a.txt")), platform::FileError);
  EXPECT_THROW(platform::copyFile(path("dst\\a.txt"), path("dst")), platform::FileError);
  EXPECT_EQ(readFile(temp.path() / "dst" / "a.txt"), "precious");
  EXPECT_THAT(namesIn(temp.path() / "dst"), ElementsAre("a.txt"));
}

TEST_F(WindowsFileViewTest, ALinkIsReplacedOrRemovedItselfNeverWhatItLeadsTo) {
  temp.write("src/a.txt", "new");
  temp.write("keep.txt", "kept");
  std::filesystem::create_directories(temp.path() / "dst");
  const std::wstring target = (temp.path() / "keep.txt").wstring();
  for (auto name : {"dst\\copied-onto", "dst\\removed"}) {
    // Flag 0 asks for a file link, which may need privileges this run lacks, so failing here skips
    // the test.
    if (!CreateSymbolicLinkW((temp.path() / name).wstring().c_str(), target.c_str(), 0))
      GTEST_SKIP() << "no symbolic links here (error " << GetLastError() << ")";
  }
  // The copy replaces the link with a plain file: the name reads "new", the file it led to still
  // reads "kept", and no reparse attribute remains.
  platform::copyFile(path("src\\a.txt"), path("dst\\copied-onto"));
  EXPECT_EQ(readFile(temp.path() / "keep.txt"), "kept");
  EXPECT_EQ(readFile(temp.path() / "dst" / "copied-onto"), "new");
  EXPECT_FALSE(GetFileAttributesA(path("dst\\copied-onto").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
  // Windows removes the link itself. Wine 8 answers "file not found" for a
  // link it made; either way, what the link leads to is untouched.
  try {
    platform::removeFile(path("dst\\removed"));
    EXPECT_EQ(GetFileAttributesA(path("dst\\removed").c_str()), INVALID_FILE_ATTRIBUTES);
  } catch (const platform::FileError&) {
  }
  EXPECT_EQ(readFile(temp.path() / "keep.txt"), "kept");
}

TEST_F(WindowsFileViewTest, CopyOfAMissingFileSaysWhich) {
  try {
    platform::copyFile(path("missing.txt"), path("b.txt"));
    FAIL() << "copying a missing file succeeded";
  } catch (const platform::FileError& e) {
    EXPECT_THAT(e.what(), HasSubstr("missing.txt"));
  }
}

TEST_F(WindowsFileViewTest, CopyOntoABareDriveLandsInItsRoot) {
  REQUIRE_WINE_VOLUMES();
  temp.write("files/code.py", "print(1)\n");
  // A bare "e:" is taken as the drive's root, so the file arrives as E:\code.py under the source's
  // name.
  platform::copyFile(path("files\\code.py"), "e:");
  EXPECT_EQ(readFile("E:\\code.py"), "print(1)\n");
  platform::removeFile("e:\\code.py");
}

TEST_F(WindowsFileViewTest, RawFilesWriteAndReadBytes) {
  // The length argument keeps the NUL; together with CR LF and 0xFF, these bytes must come back
  // unchanged, so raw files do no text translation.
  const std::string bytes("\x00\x01\r\n\xff", 5);
  auto out = platform::openRaw(path("fw.uf2"), platform::RawFile::Mode::write);
  out->write(bytes);
  out->close();
  auto in = platform::openRaw(path("fw.uf2"), platform::RawFile::Mode::read);
  // Three bytes are read first, and asking for 100 then returns the two that are left; a read at
  // the end gives an empty string, not an error.
  EXPECT_EQ(in->read(3), bytes.substr(0, 3));
  EXPECT_EQ(in->read(100), bytes.substr(3));
  EXPECT_EQ(in->read(100), "");
  // Opening a missing file for reading throws rather than giving a file that reads nothing.
  EXPECT_THROW(platform::openRaw(path("none"), platform::RawFile::Mode::read), platform::FileError);
}

// A path that climbs above a drive's root stays on that drive: Windows ends
// the climb at the root. scripts/test-windows puts a file beside the folder
// that D: maps to, where a climb taken literally would land.
TEST_F(WindowsFileViewTest, APathClimbingAboveTheRootNeverLeavesItsDrive) {
  const char* besideDrive = std::getenv("ORVIK_WINE_BESIDE_D");
  if (!besideDrive) GTEST_SKIP() << "no file beside D:'s folder is prepared (ORVIK_WINE_BESIDE_D)";
  const std::string name = "orvik-beside-d.txt";
  // The prepared file must hold "stays" before the climbs, so the check at the end means
  // something.
  ASSERT_EQ(readFile(besideDrive), "stays");
  const auto source = temp.write("new.txt", "new");
  const std::vector<std::string> climbs = {"d:\\..\\" + name, "d:\\lib\\..\\..\\..\\" + name};
  for (const auto& climb : climbs) {
    platform::copyFile(text(source), climb);
    EXPECT_EQ(readFile("D:\\" + name), "new") << climb;
    platform::removeFile(climb);
    EXPECT_FALSE(std::filesystem::exists("D:\\" + name)) << climb;
    // A second removal must throw, which shows that the first one really removed the file on D:.
    EXPECT_THROW(platform::removeFile(climb), platform::FileError) << climb;
  }
  EXPECT_EQ(readFile(besideDrive), "stays");
}

TEST_F(WindowsFileViewTest, PathsThatAreNotUtf8AreRefused) {
  // 0xFF never occurs in UTF-8, and a trailing 0xC3 starts a two-byte sequence that never ends;
  // both paths must be refused.
  EXPECT_THROW(platform::makeFolder(path("bad\xff")), platform::FileError);
  EXPECT_THROW(platform::removeFile(path("bad\xc3")), platform::FileError);
}

}  // namespace
