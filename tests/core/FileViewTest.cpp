/*
 * Tests the platform file view (walk, file changes, raw files and working-folder paths) against
 * real temporary folders that the VolumeTest fixture maps to drive c: and to the board on drive
 * e:. Each test lays out files on disk, calls a platform function with a backslash drive path,
 * then checks the real folders. Many tests end with expectOutsideUntouched, so an operation that
 * escaped the board would show up as a changed neighbour. Walk results are compared with the file
 * system's own listing order rather than a sorted one, because the walk is expected to keep that
 * order.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "AsNobody.h"
#include "FileViewFixture.h"
#include "WorkingDirectory.h"
#include "platform/FileView.h"

namespace {

using file_view_support::VolumeTest;
using platform::FileError;
using testing_support::readFile;
namespace fs = std::filesystem;

// A folder's names in the order the file system lists them.
std::vector<std::string> listed(const fs::path& folder, bool folders) {
  // Builds the names in directory_iterator order, the same order the walk is expected to report.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // is_directory follows links, so a link to a folder is excluded here and, with folders false,
    // is listed among the files.
    bool isFolder = entry.is_directory() && !entry.is_symlink();
    if (isFolder == folders) names.push_back(entry.path().filename());
  }
  return names;
}

// Holds each step in the order the walk reported it, plus the text of each FileError handed to the
// refusal callback.
struct Walked {
  std::vector<platform::WalkStep> steps;
  std::vector<std::string> refused;
};

// The walk reports a refused folder or name through the second callback, so one refusal does not
// end the collection.
Walked walked(const std::string& top) {
  Walked result;
  platform::walk(
      top, [&](const platform::WalkStep& step) { result.steps.push_back(step); },
      [&](const FileError& e) { result.refused.push_back(e.what()); });
  return result;
}

std::vector<std::string> folderTexts(const Walked& w) {
  std::vector<std::string> texts;
  for (const auto& step : w.steps) texts.push_back(step.folder);
  return texts;
}

using WalkTest = VolumeTest;

// The board root holds the files a.txt, b.py and z and the folders lib, x and empty, with lib/sub
// and x/y one level deeper.
TEST_F(WalkTest, GoesTopDownInTheFileSystemsOrder) {
  for (auto name : {"a.txt", "b.py", "z", "lib/b.txt", "lib/sub/c.txt", "lib/sub/d.txt", "x/y/e.txt"})
    tmp.write(fs::path("outer/board") / name);
  fs::create_directories(board / "empty");

  // The top is given as "e:\\", so the first step's folder text keeps that trailing backslash.
  Walked w = walked("e:\\");
  ASSERT_FALSE(w.steps.empty());
  EXPECT_EQ(w.steps[0].folder, "e:\\");
  EXPECT_EQ(w.steps[0].files, listed(board, false));
  EXPECT_EQ(w.steps[0].folders, listed(board, true));

  // Depth-first in the root's listing order: each top folder with its whole
  // sub-tree before the next.
  std::vector<std::string> expected = {"e:\\"};
  // Only lib and x have sub-folders. If the root lists lib, empty, x, the expected order is e:\,
  // e:\lib, e:\lib\sub, e:\empty, e:\x, e:\x\y.
  for (const auto& top : w.steps[0].folders) {
    expected.push_back("e:\\" + top);
    if (top == "lib") expected.push_back("e:\\lib\\sub");
    if (top == "x") expected.push_back("e:\\x\\y");
  }
  EXPECT_EQ(folderTexts(w), expected);
  for (const auto& step : w.steps) {
    if (step.folder == "e:\\lib\\sub") {
      EXPECT_EQ(step.files, listed(board / "lib/sub", false));
    }
    if (step.folder == "e:\\empty") {
      EXPECT_TRUE(step.files.empty() && step.folders.empty());
    }
  }
  // A tree with no links, closed folders or backslash names gives no refusal.
  EXPECT_TRUE(w.refused.empty());
}

// Paths are built from the top exactly as written: "e:" gets no backslash of its own, yet its
// child becomes "e:\\Lib". Drive and name case are kept.
TEST_F(WalkTest, FormsPathsFromTheTopAsGiven) {
  tmp.write("outer/board/Lib/Foo.PY");
  EXPECT_EQ(folderTexts(walked("e:")), (std::vector<std::string>{"e:", "e:\\Lib"}));
  EXPECT_EQ(folderTexts(walked("E:\\Lib")), (std::vector<std::string>{"E:\\Lib"}));
}

// Both folder links are left out, even inlink, which points inside the board. The file link and
// the dangling link are reported as files, and they are sorted because the listing order is not
// fixed.
TEST_F(WalkTest, LeavesOutLinksToFoldersAndTakesOtherLinksAsFiles) {
  tmp.write("outer/board/lib/a.py");
  fs::create_symlink("lib", board / "inlink");
  fs::create_symlink("../outside", board / "outdir");
  fs::create_symlink("lib/a.py", board / "filelink");
  fs::create_symlink("nowhere", board / "dangling");
  Walked w = walked("e:\\");
  EXPECT_EQ(folderTexts(w), (std::vector<std::string>{"e:\\", "e:\\lib"}));
  auto files = w.steps[0].files;
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"dangling", "filelink"}));
  EXPECT_TRUE(w.steps[0].folders == std::vector<std::string>{"lib"});
}

// A missing folder, a drive not in the table, and a file given as the top all give no steps.
TEST_F(WalkTest, FindsNothingWhereNothingCanBeListed) {
  EXPECT_TRUE(walked("e:\\missing").steps.empty());
  EXPECT_TRUE(walked("f:\\").steps.empty()) << "no drive f:";
  tmp.write("outer/board/file.txt");
  EXPECT_TRUE(walked("e:\\file.txt").steps.empty());
}

// A folder that cannot be listed is no empty folder: the walk skips it and
// says so, for a copy of the tree would miss what it holds.
TEST_F(WalkTest, ReportsAndSkipsAFolderThatCannotBeListed) {
  // The closed folder holds a file and a sub-folder, and neither may appear. The refusal text is
  // matched exactly.
  tmp.write("outer/board/closed/hidden.txt");
  tmp.write("outer/board/closed/inner/deeper.txt");
  tmp.write("outer/board/open/seen.txt");
  fs::permissions(board / "closed", fs::perms::none);
  const std::vector<std::string> expected = {"e:\\", "e:\\open"};
  const std::vector<std::string> reported = {"cannot list e:\\closed: Permission denied"};
  auto holds = [&] {
    const Walked w = walked("e:\\");
    return folderTexts(w) == expected && w.refused == reported;
  };
  // A user other than root is bound by the none permissions, so the check can run in this process.
  if (::geteuid() != 0) {
    EXPECT_TRUE(holds());
    return;
  }
  // Permissions do not bind root: walk as nobody in a child process.
  testing_support::letOthersThrough(board, tmp.path());
  // An empty result means the switch to an unprivileged user failed, so the test is skipped rather
  // than failed.
  auto held = testing_support::asNobody(holds);
  if (!held) GTEST_SKIP() << "cannot become an unprivileged user here";
  EXPECT_TRUE(*held) << "the walk as nobody did not skip and report the closed folder alone";
}

TEST_F(WalkTest, RefusesANameHoldingABackslashAndGoesOn) {
  tmp.write("outer/board/a\\..\\..\\x", "hostile");
  tmp.write("outer/board/sub\\dir/inner.txt");
  tmp.write("outer/board/good.txt");
  Walked w = walked("e:\\");
  EXPECT_EQ(folderTexts(w), (std::vector<std::string>{"e:\\"}));
  EXPECT_EQ(w.steps[0].files, (std::vector<std::string>{"good.txt"}));
  ASSERT_EQ(w.refused.size(), 2u);
  // Sorting makes the index checks independent of the listing order.
  std::sort(w.refused.begin(), w.refused.end());
  EXPECT_NE(w.refused[0].find("\"a\\..\\..\\x\""), std::string::npos) << w.refused[0];
  EXPECT_NE(w.refused[0].find("backslash"), std::string::npos) << w.refused[0];
  EXPECT_NE(w.refused[1].find("\"sub\\dir\""), std::string::npos) << w.refused[1];
  expectOutsideUntouched();
}

// Expects three steps, e:\, e:\deep and e:\deep\er. The name holds blanks, a two-byte UTF-8 letter
// and an upper-case extension.
TEST_F(WalkTest, ListsNamesWithBlanksAndLettersBeyondAsciiAsTheyAre) {
  const std::string name = "my \xc3\xa4 file.TXT";
  tmp.write(fs::path("outer/board/deep/er") / name);
  Walked w = walked("e:\\");
  ASSERT_EQ(w.steps.size(), 3u);
  EXPECT_EQ(w.steps[2].folder, "e:\\deep\\er");
  EXPECT_EQ(w.steps[2].files, std::vector<std::string>{name});
}

using FileChangeTest = VolumeTest;

// The file's on-disk name is the literal text a\..\..\x. Read as a drive path, e:\a\..\..\x climbs
// from the board to outer/x, so every operation must throw rather than reach outer.
TEST_F(FileChangeTest, NothingOutsideTheBoardIsTouchedThroughAHostileName) {
  tmp.write("outer/board/a\\..\\..\\x", "hostile");
  tmp.write("outer/board/a/placeholder");
  const std::string hostile = "e:\\a\\..\\..\\x";
  EXPECT_THROW(platform::removeFile(hostile), FileError);
  EXPECT_THROW(platform::copyFile("e:\\a\\placeholder", hostile), FileError);
  EXPECT_THROW(platform::openRaw(hostile, platform::RawFile::Mode::write), FileError);
  EXPECT_THROW(platform::makeFolder("e:\\a\\..\\..\\new"), FileError);
  EXPECT_THROW(platform::makeFolders("e:\\a\\..\\..\\new\\er"), FileError);
  expectOutsideUntouched();
  // The file holding the backslashes is not touched either: refusal does not fall back to the
  // literal name.
  EXPECT_EQ(readFile(board / "a\\..\\..\\x"), "hostile");
}

// outlink points to outer/x and outdir to outer/outside. Every operation that would read, write,
// remove or create through them must throw.
TEST_F(FileChangeTest, NoOperationFollowsALinkOutOfTheBoard) {
  fs::create_symlink("../x", board / "outlink");
  fs::create_symlink("../outside", board / "outdir");
  tmp.write("c/upd/files/a.txt", "new");
  EXPECT_THROW(platform::copyFile("C:\\upd\\files\\a.txt", "e:\\outdir\\victim"), FileError);
  EXPECT_THROW(platform::copyFile("e:\\outlink", "C:\\upd\\copied"), FileError);
  EXPECT_THROW(platform::openRaw("e:\\outlink", platform::RawFile::Mode::write), FileError);
  EXPECT_THROW(platform::openRaw("e:\\outlink", platform::RawFile::Mode::read), FileError);
  EXPECT_THROW(platform::openRaw("e:\\outdir\\victim", platform::RawFile::Mode::write), FileError);
  EXPECT_THROW(platform::removeFile("e:\\outdir\\victim"), FileError);
  EXPECT_THROW(platform::makeFolder("e:\\outdir\\new"), FileError);
  EXPECT_THROW(platform::makeFolders("e:\\outdir\\new"), FileError);
  expectOutsideUntouched();
  // A copy whose source is a link out of the board leaves no file behind at the destination.
  EXPECT_FALSE(fs::exists(system / "upd/copied"));

  // Removing a link removes the link alone.
  fs::create_symlink("../x", board / "outlink2");
  // A link is removed as itself, even a link to a folder, which removeFile would refuse if it were
  // a real folder.
  platform::removeFile("e:\\outlink2");
  platform::removeFile("e:\\outdir");
  EXPECT_FALSE(fs::exists(fs::symlink_status(board / "outlink2")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(board / "outdir")));
  expectOutsideUntouched();

  // A copy onto a link takes the link's place; a link to a folder is no
  // folder to copy into.
  fs::create_symlink("../outside", board / "outdir");
  // After these copies, each name is a regular file holding "new" rather than a link, and the link
  // targets keep "outside".
  platform::copyFile("C:\\upd\\files\\a.txt", "e:\\outlink");
  platform::copyFile("C:\\upd\\files\\a.txt", "e:\\outdir");
  for (auto name : {"outlink", "outdir"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(board / name))) << name;
    EXPECT_EQ(readFile(board / name), "new") << name;
  }
  expectOutsideUntouched();
}

// The source is 200003 bytes with mode 0751 and fixed access and modification times in
// nanoseconds.
TEST_F(FileChangeTest, CopyKeepsContentTimesAndPermissionBits) {
  auto source = tmp.write("c/upd/files/lib/a.py", std::string(200000, 'x') + "end");
  ::chmod(source.c_str(), 0751);
  const timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
  // Overwriting in place without truncating would leave 99997 trailing 'o' bytes, and the content
  // check would fail.
  tmp.write("outer/board/lib/a.py", std::string(300000, 'o'));  // longer: replaced, not overwritten in place

  platform::copyFile("C:\\upd\\files\\lib\\a.py", "e:\\lib\\a.py");

  auto copy = board / "lib/a.py";
  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  // Only the permission bits 07777 are compared, so file-type bits do not matter.
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(st.st_atim.tv_sec, times[0].tv_sec);
  EXPECT_EQ(st.st_atim.tv_nsec, times[0].tv_nsec);
  EXPECT_EQ(st.st_mtim.tv_sec, times[1].tv_sec);
  EXPECT_EQ(st.st_mtim.tv_nsec, times[1].tv_nsec);
  EXPECT_EQ(readFile(copy), readFile(source));
}

// A destination that names a folder (the root "e:" or e:\lib) receives the file under the source's
// own name. Here a.txt replaces the old file in the root.
TEST_F(FileChangeTest, CopyOntoAFolderPutsTheFileInItUnderItsOwnName) {
  tmp.write("c/upd/files/lib/a.txt", "one");
  tmp.write("outer/board/a.txt", "old");
  fs::create_directories(board / "lib");
  platform::copyFile("C:\\upd\\files\\lib\\a.txt", "e:");
  EXPECT_EQ(readFile(board / "a.txt"), "one");
  platform::copyFile("C:\\upd\\files\\lib\\a.txt", "e:\\lib");
  EXPECT_EQ(readFile(board / "lib/a.txt"), "one");
  platform::copyFile("C:\\upd\\files\\lib\\a.txt", "e:\\lib\\renamed.txt");
  EXPECT_EQ(readFile(board / "lib/renamed.txt"), "one");
}

// Copying a file onto itself fails whether it is named directly or through its folder, and the
// original content stays.
TEST_F(FileChangeTest, CopyRefusesWhatItCannotCopy) {
  tmp.write("outer/board/a.txt", "precious");
  EXPECT_THROW(platform::copyFile("e:\\a.txt", "e:\\a.txt"), FileError);
  EXPECT_THROW(platform::copyFile("e:\\a.txt", "e:"), FileError) << "onto itself through its folder";
  EXPECT_EQ(readFile(board / "a.txt"), "precious");
  EXPECT_THROW(platform::copyFile("e:\\missing.txt", "e:\\b.txt"), FileError);
  EXPECT_THROW(platform::copyFile("e:\\a.txt", "e:\\no\\such\\folder.txt"), FileError);
  ASSERT_EQ(::mkfifo((board / "pipe").c_str(), 0600), 0);
  // A FIFO source is refused up front, and no b.txt is left behind.
  EXPECT_THROW(platform::copyFile("e:\\pipe", "e:\\b.txt"), FileError) << "a FIFO would hang the window";
  EXPECT_FALSE(fs::exists(board / "b.txt"));
}

// After the first removal, a second removal of the same file throws, as do removals of a folder
// and of the drive root.
TEST_F(FileChangeTest, RemovesFilesOnly) {
  tmp.write("outer/board/lib/a.py");
  platform::removeFile("e:\\lib\\a.py");
  EXPECT_FALSE(fs::exists(board / "lib/a.py"));
  EXPECT_THROW(platform::removeFile("e:\\lib\\a.py"), FileError);
  EXPECT_THROW(platform::removeFile("e:\\lib"), FileError);
  EXPECT_THROW(platform::removeFile("e:"), FileError);
  EXPECT_TRUE(fs::is_directory(board / "lib"));
}

// makeFolder creates one level and throws if the folder exists or its parent is missing.
// makeFolders creates the whole chain, accepts existing folders and the root, and throws where a
// file stands in the way.
TEST_F(FileChangeTest, MakesOneFolderOrAWholeChain) {
  platform::makeFolder("e:\\lib");
  EXPECT_TRUE(fs::is_directory(board / "lib"));
  EXPECT_THROW(platform::makeFolder("e:\\lib"), FileError) << "exists";
  EXPECT_THROW(platform::makeFolder("e:\\new\\sub"), FileError) << "parent missing";
  EXPECT_FALSE(fs::exists(board / "new"));

  platform::makeFolders("e:\\new\\sub\\deeper");
  EXPECT_TRUE(fs::is_directory(board / "new/sub/deeper"));
  platform::makeFolders("e:\\new\\sub");  // existing: no failure
  platform::makeFolders("e:");
  tmp.write("outer/board/file");
  EXPECT_THROW(platform::makeFolders("e:\\file\\sub"), FileError);
}

TEST_F(FileChangeTest, RawFilesReadAndWriteBytes) {
  // The bytes include a NUL, so the length 8 is given to keep all of them.
  const std::string bytes("\x00\x01\xff\r\n end", 8);
  {
    auto out = platform::openRaw("e:\\fw.uf2", platform::RawFile::Mode::write);
    out->write(bytes);
    out->close();
    // Writing after close throws.
    EXPECT_THROW(out->write("more"), FileError);
  }
  EXPECT_EQ(readFile(board / "fw.uf2"), bytes);
  auto in = platform::openRaw("e:\\fw.uf2", platform::RawFile::Mode::read);
  // Reads return at most the count asked: 3 bytes, then the remaining 5, then an empty string at
  // the end.
  EXPECT_EQ(in->read(3), bytes.substr(0, 3));
  EXPECT_EQ(in->read(100), bytes.substr(3));
  EXPECT_EQ(in->read(100), "");
  EXPECT_THROW(platform::openRaw("e:\\missing", platform::RawFile::Mode::read), FileError);
  {
    // Opening for writing truncates, so only "x" remains. The destructor closes the file without
    // an explicit close.
    auto out = platform::openRaw("e:\\fw.uf2", platform::RawFile::Mode::write);
    out->write("x");
  }  // closed by its destructor
  EXPECT_EQ(readFile(board / "fw.uf2"), "x");
}

using WorkingFolderTest = VolumeTest;

// The working directory on c: is shown with an upper-case C. Dots are resolved, ".." stops at the
// root, and a leading backslash roots the path on the current drive. "c:lib" resolves against the
// working directory, "e:" keeps its lower case, and forward or doubled slashes become single
// backslashes.
TEST_F(WorkingFolderTest, ShowsTheWorkingDirectoryWithDriveLetters) {
  fs::create_directories(system / "upd");
  testing_support::WorkingDirectory here(system / "upd");
  EXPECT_EQ(platform::currentDirectory(), "C:\\upd");
  const std::pair<std::string, std::string> cases[] = {
      {".", "C:\\upd"},
      {"files", "C:\\upd\\files"},
      {".\\files\\", "C:\\upd\\files"},
      {"..", "C:\\"},
      {"..\\..\\..", "C:\\"},
      {"\\x\\y", "C:\\x\\y"},
      {"C:\\a\\.\\b\\..\\c", "C:\\a\\c"},
      {"c:lib", "C:\\upd\\lib"},
      {"e:", "e:\\"},
      {"e:lib", "e:\\lib"},
      {"E:/lib//a.py", "E:\\lib\\a.py"},
  };
  for (const auto& [path, absolute] : cases) EXPECT_EQ(platform::absolutePath(path), absolute) << path;
}

// A drive root is shown as "C:\\", never as "C:".
TEST_F(WorkingFolderTest, ADrivesRootIsShownWithItsBackslash) {
  testing_support::WorkingDirectory here(system);
  EXPECT_EQ(platform::absolutePath("."), "C:\\");
}

// The folder `files` may be a link to where a build puts its output, on
// another file system; below a drive's root an absolute link is refused.
TEST_F(WorkingFolderTest, FollowedPathLeadsWhereLinksLeadAndIsWalked) {
  // Uses /dev/shm when it is writable and lies on another device than the temporary folder, so the
  // build link can cross file systems. Otherwise it stays in the temporary folder.
  fs::path shm = "/dev/shm";
  struct stat shmStat {};
  struct stat tmpStat {};
  const bool otherFileSystem = ::stat(shm.c_str(), &shmStat) == 0 && ::stat(tmp.path().c_str(), &tmpStat) == 0 &&
                               shmStat.st_dev != tmpStat.st_dev && ::access(shm.c_str(), W_OK) == 0;
  testing_support::TempDir elsewhere(otherFileSystem ? shm : tmp.path());
  // Drive d: is removed when the test ends, even if an assertion fails.
  struct DriveD {
    DriveD(const fs::path& root) { file_view_support::drives().set('d', root, "BUILD"); }
    ~DriveD() { file_view_support::drives().remove('d'); }
  } driveD(elsewhere.path());
  tmp.write(elsewhere.path() / "build/a.txt");
  tmp.write(elsewhere.path() / "build/lib/b.py");
  tmp.write("c/build2/c.txt");
  fs::create_directories(system / "upd");
  // files is an absolute link to d:, rel a relative link to C:\build2, and via an absolute link
  // back to upd. nodrive points to outer, which lies under no drive root.
  fs::create_symlink(elsewhere.path() / "build", system / "upd/files");
  fs::create_symlink("../build2", system / "upd/rel");
  fs::create_symlink(system / "upd", system / "upd/via");
  fs::create_symlink("nowhere", system / "upd/dangling");
  fs::create_symlink(tmp.path() / "outer", system / "upd/nodrive");
  testing_support::WorkingDirectory here(system / "upd");
  // Links are followed onto the drive that holds their target. Missing names, dangling links and
  // targets on no drive come back as absolute paths, with the link left unresolved.
  const std::pair<std::string, std::string> cases[] = {
      {"files", "D:\\build"},
      {"C:\\upd\\files\\lib", "D:\\build\\lib"},
      {"rel", "C:\\build2"},
      {"C:\\upd\\via\\rel", "C:\\build2"},
      {".", "C:\\upd"},
      {"missing", "C:\\upd\\missing"},
      {"C:\\upd\\files\\missing", "C:\\upd\\files\\missing"},
      {"dangling", "C:\\upd\\dangling"},
      {"nodrive", "C:\\upd\\nodrive"},
  };
  for (const auto& [path, followed] : cases) EXPECT_EQ(platform::followedPath(path), followed) << path;

  Walked throughTheLink = walked("C:\\upd\\files");
  EXPECT_TRUE(throughTheLink.steps.empty());
  EXPECT_EQ(throughTheLink.refused.size(), 1u);
  Walked followed = walked(platform::followedPath("files"));
  EXPECT_EQ(folderTexts(followed), (std::vector<std::string>{"D:\\build", "D:\\build\\lib"}));
  EXPECT_TRUE(followed.refused.empty());
}

// The outer folder holds the board's folder but is itself under no drive root, so both calls
// throw.
TEST_F(WorkingFolderTest, FailsWhereNoDriveHoldsTheWorkingDirectory) {
  testing_support::WorkingDirectory here(tmp.path() / "outer");
  EXPECT_THROW(platform::absolutePath("."), FileError);
  EXPECT_THROW(platform::currentDirectory(), FileError);
}

}  // namespace
