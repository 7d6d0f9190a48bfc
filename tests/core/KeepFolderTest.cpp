/*
 * Exercises the keep folder: makeKeepFolder makes a private folder under the temporary folder,
 * keep copies a file or link from a drive path into it, and putBack restores it with the same
 * bytes, mode and nanosecond modification time. sameAsKept, liesOn, liesIn, intact, remove and
 * leftKeepFolders report on the folder or end it, and readableSize and removeFolder are checked
 * beside them. Each test runs on the VolumeTest drives, where e: is tmp's outer/board, and SetUp
 * points the system temporary folder at computer-temp. Entry and expectSame take a snapshot of
 * what lstat sees, so a restored entry can be compared with the one that was kept.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

#include "AsNobody.h"
#include "FileViewFixture.h"
#include "PrivateMounts.h"
#include "TemporaryFolderOverride.h"
#include "platform/FileView.h"
#include "platform/KeepFolder.h"

namespace {

using platform::FileError;
using testing_support::everythingBelow;
using testing_support::readFile;
namespace fs = std::filesystem;

// Snapshot of one entry as lstat sees it, so a link is recorded as a link and not as its target.
struct Entry {
  std::string bytes;  // a link's contents for a link
  bool link = false;
  // Only the permission bits, and left at zero for a link, so only a regular file's mode is
  // compared.
  mode_t mode = 0;
  // Compared down to the nanosecond, so a restore must carry the exact modification time and not
  // just the second.
  timespec mtime{};
};

// Does not follow a final link; the check uses EXPECT, so a missing path is reported while the
// reads below still run.
Entry entryAt(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  Entry e;
  e.link = S_ISLNK(st.st_mode);
  e.bytes = e.link ? fs::read_symlink(path).string() : readFile(path);
  e.mode = e.link ? 0 : st.st_mode & 07777;
  e.mtime = st.st_mtim;
  return e;
}

// Compares the entry now at path with an earlier snapshot, field by field, naming the path in
// every failure.
void expectSame(const Entry& was, const fs::path& path) {
  Entry now = entryAt(path);
  EXPECT_EQ(now.link, was.link) << path;
  EXPECT_EQ(now.bytes, was.bytes) << path;
  EXPECT_EQ(now.mode, was.mode) << path;
  EXPECT_EQ(now.mtime.tv_sec, was.mtime.tv_sec) << path;
  EXPECT_EQ(now.mtime.tv_nsec, was.mtime.tv_nsec) << path;
}

// Sets the access time 100 seconds before the given modification time; AT_SYMLINK_NOFOLLOW stamps
// a link itself. For example, setTimes(a, 1200000000, 987654321) gives atime 1199999900.0 and
// mtime 1200000000.987654321.
void setTimes(const fs::path& path, long seconds, long nanoseconds) {
  const timespec times[2] = {{seconds - 100, 0}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The system's temporary folder for the program is one of the test's own.
class KeepFolderTest : public file_view_support::VolumeTest {
 protected:
  // The override starts after the base has set up its folders and ends before they are torn down,
  // so it covers exactly the test body.
  void SetUp() override {
    VolumeTest::SetUp();
    temporaryFolder.emplace(temporary);
  }
  void TearDown() override {
    temporaryFolder.reset();
    VolumeTest::TearDown();
  }
  // Directory order is unspecified, so callers index the result only when it holds one name.
  std::vector<std::string> keptFolders() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temporary)) names.push_back(entry.path().filename());
    return names;
  }

  // Computed once when the fixture is built; later setenv calls in a test do not change it.
  fs::path temporary = tmp.path() / "computer-temp";
  std::optional<testing_support::TemporaryFolderOverride> temporaryFolder;
};

// The inner scope drops the object, and the folder must survive it with mode 0700 and a name
// starting orvik-kept-.
TEST_F(KeepFolderTest, MakesAPrivateFolderUnderTmpdirAndLeavesItWhenDropped) {
  std::string shown;
  {
    auto kept = platform::makeKeepFolder();
    shown = kept->shown();
  }
  ASSERT_EQ(keptFolders().size(), 1u);
  EXPECT_EQ(shown, (temporary / keptFolders()[0]).string());
  EXPECT_TRUE(keptFolders()[0].starts_with("orvik-kept-")) << keptFolders()[0];
  struct stat st {};
  ASSERT_EQ(::stat(shown.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // A second call must give a different folder, not reuse the first.
  EXPECT_NE(platform::makeKeepFolder()->shown(), shown) << "each folder is new";

  ::setenv("TMPDIR", (tmp.path() / "missing").c_str(), 1);
  // A TMPDIR that does not exist makes creation throw instead of creating it.
  EXPECT_THROW(platform::makeKeepFolder(), FileError);
}

// Keeps a 100003-byte file, files of three modes, a link into the board and a dangling link,
// damages the board in each way, then checks that putBack restores content, mode and time.
TEST_F(KeepFolderTest, PutsFilesAndLinksBackAsTheyWereKept) {
  auto a = tmp.write("outer/board/lib/a.py", std::string(100000, 'a') + "end");
  auto b = tmp.write("outer/board/lib/sub/b.txt", "bee");
  auto top = tmp.write("outer/board/top.txt", "");
  ::chmod(a.c_str(), 0640);
  ::chmod(b.c_str(), 0755);
  ::chmod(top.c_str(), 0444);
  // A relative target, resolved from the board folder, so the link stays on the board.
  fs::create_symlink("lib/a.py", board / "cfg");
  fs::create_symlink("../nowhere", board / "lib/gone");
  setTimes(a, 1200000000, 987654321);
  setTimes(b, 1300000000, 1);
  setTimes(top, 1400000000, 500);
  // Stamps the link itself, so the kept copy must keep a link's own time.
  setTimes(board / "cfg", 1500000000, 42);
  // Backslashes, forward slashes and an upper-case letter all name the same drive.
  const std::vector<std::pair<std::string, fs::path>> paths = {{"e:\\lib\\a.py", a},
                                                               {"e:\\lib\\sub\\b.txt", b},
                                                               {"E:/top.txt", top},
                                                               {"e:\\cfg", board / "cfg"},
                                                               {"e:\\lib\\gone", board / "lib/gone"}};
  std::vector<Entry> before;
  for (const auto& [path, native] : paths) before.push_back(entryAt(native));

  auto kept = platform::makeKeepFolder();
  // The copy mirrors the drive path below shown(), creating lib and lib/sub on the way.
  for (const auto& [path, native] : paths) kept->keep(path);
  EXPECT_EQ(everythingBelow(kept->shown()),
            (std::vector<std::string>{"cfg", "lib", "lib/a.py", "lib/gone", "lib/sub", "lib/sub/b.txt", "top.txt"}));
  expectSame(before[0], fs::path(kept->shown()) / "lib/a.py");
  expectSame(before[3], fs::path(kept->shown()) / "cfg");

  // The update deletes and replaces; every kind of change is undone.
  fs::remove_all(board / "lib");
  tmp.write("outer/board/top.txt", "changed");
  ::chmod(top.c_str(), 0600);
  fs::remove(board / "cfg");
  // A regular file now stands where the link was, and putBack must turn it back into the link.
  tmp.write("outer/board/cfg", "a file where the link was");
  for (const auto& [path, native] : paths) kept->putBack(path);

  for (std::size_t i = 0; i < paths.size(); ++i) expectSame(before[i], paths[i].second);
  // Only the restored entries are present, so putBack leaves no working file beside them.
  EXPECT_EQ(everythingBelow(board),
            (std::vector<std::string>{"cfg", "lib", "lib/a.py", "lib/gone", "lib/sub", "lib/sub/b.txt", "top.txt"}))
      << "no temporary copy stays behind";
  expectOutsideUntouched();
}

// Keeping a path again overwrites its copy, and a link is kept as a link, not as the file it
// points to.
TEST_F(KeepFolderTest, KeepingAgainReplacesTheCopy) {
  tmp.write("outer/board/a.txt", "first");
  auto kept = platform::makeKeepFolder();
  kept->keep("e:\\a.txt");
  tmp.write("outer/board/a.txt", "second");
  kept->keep("e:\\a.txt");
  EXPECT_EQ(readFile(fs::path(kept->shown()) / "a.txt"), "second");
  fs::remove(board / "a.txt");
  fs::create_symlink("b.txt", board / "a.txt");
  kept->keep("e:\\a.txt");
  // The link pointed at a missing b.txt, so this write creates b.txt, and putBack must bring back
  // the link itself.
  tmp.write("outer/board/a.txt", "x");  // through the link: b.txt
  kept->putBack("e:\\a.txt");
  EXPECT_EQ(fs::read_symlink(board / "a.txt"), "b.txt");
}

// A link in the final place is replaced by a regular file, not written through to ../x. A link in
// place of a folder on the way makes putBack throw.
TEST_F(KeepFolderTest, PutBackReplacesALinkAndNeverWritesThroughIt) {
  tmp.write("outer/board/a.txt", "kept");
  tmp.write("outer/board/lib/b.txt", "kept too");
  auto kept = platform::makeKeepFolder();
  kept->keep("e:\\a.txt");
  kept->keep("e:\\lib\\b.txt");
  fs::remove(board / "a.txt");
  fs::create_symlink("../x", board / "a.txt");
  fs::remove_all(board / "lib");
  fs::create_symlink("../outside", board / "lib");

  kept->putBack("e:\\a.txt");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(board / "a.txt")));
  EXPECT_EQ(readFile(board / "a.txt"), "kept");
  // Here lib has become a link to ../outside, so restoring lib/b.txt would write outside the
  // board.
  EXPECT_THROW(kept->putBack("e:\\lib\\b.txt"), FileError) << "a link on the way is not followed";
  expectOutsideUntouched();
}

// Refused: a path through a link that leads off the board, a missing file, a folder, a FIFO, a
// path that climbs above the root, the bare drive, and an unknown drive. A refused keep leaves
// nothing in the folder.
TEST_F(KeepFolderTest, RefusesWhatItCannotKeepAndKeepsNothingOfIt) {
  fs::create_symlink("../outside", board / "outdir");
  fs::create_directories(board / "folder");
  ASSERT_EQ(::mkfifo((board / "pipe").c_str(), 0600), 0);
  const char* refused[] = {"e:\\outdir\\victim", "e:\\missing", "e:\\folder", "e:\\pipe",
                           "e:\\a\\..\\..\\x",   "e:",          "f:\\a.txt"};
  auto kept = platform::makeKeepFolder();
  for (const char* path : refused) EXPECT_THROW(kept->keep(path), FileError) << path;
  EXPECT_TRUE(everythingBelow(kept->shown()).empty());
  tmp.write("outer/board/lib/a.py", "a");
  kept->keep("e:\\lib\\a.py");
  // Both a path never kept and a folder that only holds kept files are refused by putBack.
  for (auto never : {"e:\\never-kept.txt", "e:\\lib"}) EXPECT_THROW(kept->putBack(never), FileError) << never;
  // A refused putBack creates no file.
  EXPECT_FALSE(fs::exists(board / "never-kept.txt"));
  expectOutsideUntouched();
}

// With TMPDIR inside the board, the keep folder is on drive e:, so a keep from e: must fail with a
// reason that names this.
TEST_F(KeepFolderTest, RefusesToKeepFromTheDriveThatHoldsTheFolder) {
  tmp.write("outer/board/a.txt", "a");
  fs::create_directories(board / "tmp");
  ::setenv("TMPDIR", (board / "tmp").c_str(), 1);
  auto kept = platform::makeKeepFolder();
  try {
    kept->keep("e:\\a.txt");
    FAIL() << "kept onto the drive itself";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("lies on that drive"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(everythingBelow(kept->shown()).empty());
}

// inPrivateNamespace runs the lambda and returns its text, which starts with SKIP when a mount is
// not possible. An empty result means both attempts across the tmpfs mounted on lib threw and
// nothing crossed it.
TEST_F(KeepFolderTest, NothingInAFileSystemMountedBelowTheDriveIsKeptOrPutBack) {
  tmp.write("outer/board/lib/a.py", "a");
  fs::create_directories(board / "mnt");
  std::string report = testing_support::inPrivateNamespace([&] {
    auto kept = platform::makeKeepFolder();
    kept->keep("e:\\lib\\a.py");
    fs::remove_all(board / "lib");
    fs::create_directories(board / "lib");
    // Mounted after a.py was kept, so a.py's kept path now leads into another file system.
    if (auto problem = testing_support::mountTmpfs(board / "lib", "64k"); !problem.empty()) return problem;
    tmp.write("outer/board/lib/b.py", "mounted");
    std::string findings;
    // An attempt that returns without throwing is recorded as not refused.
    for (auto attempt : std::vector<std::function<void()>>{[&] { kept->keep("e:\\lib\\b.py"); },
                                                           [&] { kept->putBack("e:\\lib\\a.py"); }}) {
      try {
        attempt();
        findings += "not refused\n";
      } catch (const FileError&) {
      }
    }
    // Even when an attempt throws, it must not have written anything on the other side of the
    // mount.
    if (fs::exists(board / "lib/a.py")) findings += "put back into the mounted file system\n";
    if (fs::exists(fs::path(kept->shown()) / "lib/b.py")) findings += "kept from the mounted file system\n";
    return findings;
  });
  if (report.starts_with("SKIP")) GTEST_SKIP() << report;
  EXPECT_EQ(report, "");
}

// A copy with mode 0 and a kept link to / are both present. remove must delete the whole folder
// without touching the board or following the link.
TEST_F(KeepFolderTest, RemoveLeavesNothing) {
  tmp.write("outer/board/lib/deep/er/a.py", "a");
  tmp.write("outer/board/b.py", "b");
  ::chmod((board / "b.py").c_str(), 0);
  fs::create_symlink("/", board / "root-link");
  auto kept = platform::makeKeepFolder();
  for (auto path : {"e:\\lib\\deep\\er\\a.py", "e:\\b.py", "e:\\root-link"}) kept->keep(path);
  kept->remove();
  EXPECT_TRUE(keptFolders().empty());
  EXPECT_TRUE(fs::exists(board / "lib/deep/er/a.py"));
  // A second remove on an empty folder must not fail.
  kept->remove();  // nothing left to remove: no failure
}

TEST_F(KeepFolderTest, LiesOnADriveWhoseRootIsAboveIt) {
  // Computer-temp lies beside the board, so the keep folder is not on e:.
  EXPECT_FALSE(platform::makeKeepFolder()->liesOn("e:\\")) << "a folder beside the board's";
  fs::create_directories(board / "tmp");
  ::setenv("TMPDIR", (board / "tmp").c_str(), 1);
  EXPECT_TRUE(platform::makeKeepFolder()->liesOn("e:\\"));
  // An unknown drive throws instead of answering false.
  EXPECT_THROW(platform::makeKeepFolder()->liesOn("f:\\"), FileError);
}

// A volume is its file system, whatever path leads onto it.
TEST_F(KeepFolderTest, ABindMountOfAFolderOfTheBoardLiesOnTheBoard) {
  // The board becomes its own tmpfs, so bound is the same file system as the board reached by
  // another path. liesOn must say yes, and keep must refuse with the drive reason and no other
  // error.
  std::string report = testing_support::inPrivateNamespace([&]() -> std::string {
    if (auto problem = testing_support::mountTmpfs(board, "1m"); !problem.empty()) return problem;
    tmp.write("outer/board/a.txt", "a");
    fs::create_directories(board / "tmp");
    const fs::path bound = tmp.path() / "bound";
    fs::create_directories(bound);
    // Without bind mounts the check cannot run, so the test is skipped.
    if (::mount((board / "tmp").c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) != 0)
      return std::string("SKIP no bind mount: ") + std::strerror(errno);
    std::string findings;
    try {
      ::setenv("TMPDIR", bound.c_str(), 1);
      auto onBoard = platform::makeKeepFolder();
      if (!onBoard->liesOn("e:\\")) findings += "not on the board through a bind mount\n";
      try {
        onBoard->keep("e:\\a.txt");
        findings += "kept onto the board through a bind mount\n";
      } catch (const FileError& e) {
        if (!std::string(e.what()).ends_with("lies on that drive")) findings += e.what() + std::string("\n");
      }
      ::setenv("TMPDIR", temporary.c_str(), 1);
      auto beside = platform::makeKeepFolder();
      if (beside->liesOn("e:\\")) findings += "a temporary folder on another device lies on the board\n";
      beside->keep("e:\\a.txt");
    } catch (const FileError& e) {
      findings += e.what() + std::string("\n");
    }
    return findings;
  });
  if (report.starts_with("SKIP")) GTEST_SKIP() << report;
  EXPECT_EQ(report, "");
}

// liesIn is true for a folder that equals or contains the keep folder once links on the way are
// resolved. It is false for a sibling, a link elsewhere, a subfolder of the keep folder, a file,
// missing paths and another drive.
TEST_F(KeepFolderTest, LiesInAFolderAboveItWhereverLinksOnTheWayLead) {
  fs::create_directories(system / "home/u/tmp");
  fs::create_directories(system / "home/other");
  tmp.write("c/home/u/file.txt");
  fs::create_symlink("home/u", system / "relative");
  fs::create_symlink(system / "home/u", system / "absolute");
  fs::create_symlink(system / "home/other", system / "elsewhere");
  ::setenv("TMPDIR", (system / "home/u/tmp").c_str(), 1);
  auto kept = platform::makeKeepFolder();
  // The keep folder's own path, written through drive C:, which maps to system.
  const std::string own = "C:\\home\\u\\tmp\\" + fs::path(kept->shown()).filename().string();
  fs::create_directories(fs::path(kept->shown()) / "sub");
  const std::pair<std::string, bool> cases[] = {
      {"C:\\", true},
      {"C:\\home\\u", true},
      {own, true},
      {"C:\\relative\\tmp", true},
      {"C:\\absolute", true},
      {"C:\\home\\other", false},
      {"C:\\elsewhere", false},
      {own + "\\sub", false},
      {"C:\\home\\u\\file.txt", false},
      {"C:\\missing", false},
      {"C:\\relative\\missing", false},
      {"e:\\", false},
  };
  // The C:\relative\tmp case reaches the temporary folder only through the relative link to
  // home/u.
  for (const auto& [folder, lies] : cases) EXPECT_EQ(kept->liesIn(folder), lies) << folder;
}

// sameAsKept is true only when the entry still has the kept kind, bytes and link target. Each
// change below varies one of them: same length (abc to abd), longer, a last byte differing in
// 200000, removed, a file become a link to equal bytes, a link retargeted, and a link become a
// file holding its old target text.
TEST_F(KeepFolderTest, TellsWhetherAFileIsBackAsItWasKept) {
  for (auto name : {"same.txt", "changed.txt", "grown.txt", "gone.txt", "became-link", "lib/a.py"})
    tmp.write(fs::path("outer/board") / name, "abc");
  tmp.write("outer/board/big.bin", std::string(200000, 'b'));
  for (auto name : {"link", "retargeted", "became-file"}) fs::create_symlink("same.txt", board / name);
  auto kept = platform::makeKeepFolder();
  for (auto path : {"e:\\same.txt", "e:\\changed.txt", "e:\\grown.txt", "e:\\gone.txt", "e:\\became-link",
                    "e:\\lib\\a.py", "e:\\big.bin", "e:\\link", "e:\\retargeted", "e:\\became-file"})
    kept->keep(path);

  tmp.write("outer/board/changed.txt", "abd");
  tmp.write("outer/board/grown.txt", "abcd");
  tmp.write("outer/board/big.bin", std::string(199999, 'b') + "c");
  fs::remove(board / "gone.txt");
  fs::remove(board / "became-link");
  fs::create_symlink("same.txt", board / "became-link");  // to the same bytes
  fs::remove(board / "retargeted");
  fs::create_symlink("changed.txt", board / "retargeted");
  fs::remove(board / "became-file");
  tmp.write("outer/board/became-file", "same.txt");
  tmp.write("outer/board/never-kept.txt", "abc");
  const std::pair<const char*, bool> cases[] = {
      {"e:\\same.txt", true},     {"E:/lib/a.py", true},         {"e:\\link", true},
      {"e:\\changed.txt", false}, {"e:\\grown.txt", false},      {"e:\\big.bin", false},
      {"e:\\gone.txt", false},    {"e:\\became-link", false},    {"e:\\retargeted", false},
      {"e:\\became-file", false}, {"e:\\never-kept.txt", false}, {"e:\\lib\\missing.py", false},
  };
  for (const auto& [path, same] : cases) EXPECT_EQ(kept->sameAsKept(path), same) << path;

  // The same bytes through a link on the way are not the file kept.
  fs::rename(board / "lib", board / "lib2");
  fs::create_symlink("lib2", board / "lib");
  EXPECT_THROW(kept->sameAsKept("e:\\lib\\a.py"), FileError);
  // An unknown drive throws rather than returning false.
  EXPECT_THROW(kept->sameAsKept("f:\\same.txt"), FileError);
}

// Recreating a folder under the same name does not count, so intact must recognise the folder it
// made, not only its path.
TEST_F(KeepFolderTest, IsIntactUntilItsFolderGoesOrIsReplaced) {
  auto kept = platform::makeKeepFolder();
  EXPECT_TRUE(kept->intact());
  fs::remove_all(kept->shown());
  EXPECT_FALSE(kept->intact());
  fs::create_directory(kept->shown());
  EXPECT_FALSE(kept->intact()) << "another folder under its name";
  auto removed = platform::makeKeepFolder();
  removed->remove();
  EXPECT_FALSE(removed->intact());
}

// Held by a live object, here or in another process, a folder is in use;
// dropped, or made by another hand, it was left.
TEST_F(KeepFolderTest, LeftFoldersAreThoseNoRunningProgramHolds) {
  const std::string dropped = platform::makeKeepFolder()->shown();
  const std::string byHand = (temporary / "orvik-kept-byhand").string();
  fs::create_directories(byHand);
  fs::create_directories(temporary / "not-kept");
  tmp.write("computer-temp/orvik-kept-file");
  fs::create_symlink(byHand, temporary / "orvik-kept-link");

  int ready[2];
  int done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    ::close(done[1]);
    try {
      auto held = platform::makeKeepFolder();
      const std::string shown = held->shown();
      if (::write(ready[1], shown.data(), shown.size()) != static_cast<ssize_t>(shown.size())) ::_exit(1);
      ::close(ready[1]);
      char end;
      // Blocks until the parent closes done[1], which makes read return 0; the held object is then
      // dropped before _exit.
      while (::read(done[0], &end, 1) > 0) {
      }
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  std::string heldElsewhere;
  char buffer[256];
  // Stops at end of file, which comes once the child has closed ready[1] and the parent has closed
  // its own copy at 398.
  for (ssize_t n; (n = ::read(ready[0], buffer, sizeof buffer)) > 0;) heldElsewhere.append(buffer, n);
  ::close(ready[0]);
  auto live = platform::makeKeepFolder();
  const auto before = everythingBelow(temporary);

  std::vector<std::string> left = {dropped, byHand};
  std::sort(left.begin(), left.end());
  // The expected list is sorted before the comparison, so the result is expected in sorted order.
  // The child's folder is still held at this point and must not appear.
  EXPECT_EQ(platform::leftKeepFolders(), left);
  ::close(done[1]);  // the other process ends
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(heldElsewhere.starts_with((temporary / "orvik-kept-").string())) << heldElsewhere;
  // After the child ends, its folder counts as left like any dropped one.
  left.push_back(heldElsewhere);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(platform::leftKeepFolders(), left);
  EXPECT_EQ(everythingBelow(temporary), before) << "asking changes nothing";

  ::setenv("TMPDIR", (tmp.path() / "missing").c_str(), 1);
  // A missing temporary folder gives an empty list here, while makeKeepFolder throws.
  EXPECT_TRUE(platform::leftKeepFolders().empty());
}

// readableSize opens as copyFile opens its source.
TEST_F(KeepFolderTest, ReadableSizeOpensAsTheCopyWouldOrSaysWhy) {
  tmp.write("outer/board/a.txt", "12345");
  tmp.write("outer/board/empty.txt", "");
  fs::create_symlink("a.txt", board / "link");
  fs::create_symlink("nowhere", board / "dangling");
  fs::create_symlink("../x", board / "outlink");
  fs::create_directories(board / "folder");
  ASSERT_EQ(::mkfifo((board / "pipe").c_str(), 0600), 0);
  // A final link that stays on the board is followed to its size, and every other case must throw.
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {{"e:\\a.txt", 5},
                                                                        {"e:\\empty.txt", 0},
                                                                        {"e:\\link", 5},
                                                                        {"e:\\dangling", std::nullopt},
                                                                        {"e:\\outlink", std::nullopt},
                                                                        {"e:\\folder", std::nullopt},
                                                                        {"e:\\pipe", std::nullopt},
                                                                        {"e:\\missing", std::nullopt},
                                                                        {"q:\\a.txt", std::nullopt}};
  for (const auto& [path, size] : cases) {
    if (size) {
      EXPECT_EQ(platform::readableSize(path), *size) << path;
      continue;
    }
    try {
      platform::readableSize(path);
      ADD_FAILURE() << path << " was taken as readable";
    } catch (const FileError& e) {
      // The message must hold ": " followed by a reason, not the path alone.
      EXPECT_NE(std::string(e.what()).find(": "), std::string::npos) << "no reason: " << e.what();
    }
  }
}

TEST_F(KeepFolderTest, ReadableSizeRefusesAFileItsUserMayNotRead) {
  auto closed = tmp.write("outer/board/closed.txt", "secret");
  ::chmod(closed.c_str(), 0);
  // Root ignores permission bits, so the mode-0 check is direct only for other users.
  if (::geteuid() != 0) {
    EXPECT_THROW(platform::readableSize("e:\\closed.txt"), FileError);
    return;
  }
  // Permissions do not bind root: ask as nobody in a child process.
  testing_support::letOthersThrough(board, tmp.path());
  auto refused = testing_support::asNobody([] {
    try {
      platform::readableSize("e:\\closed.txt");
      return false;
    } catch (const FileError&) {
      return true;
    }
  });
  // An empty result means the child could not switch users, so the test is skipped.
  if (!refused) GTEST_SKIP() << "cannot become an unprivileged user here";
  EXPECT_TRUE(*refused) << "a file of mode 000 was taken as readable by nobody";
}

// Only an empty folder is removed. A full folder, a file, a link to a folder outside or inside the
// board, a missing path, the bare drive and a path through a link with .. are all refused.
TEST_F(KeepFolderTest, RemoveFolderRemovesAnEmptyFolderAlone) {
  fs::create_directories(board / "empty");
  tmp.write("outer/board/full/a.txt");
  tmp.write("outer/board/file.txt");
  fs::create_symlink("../outside", board / "outdir");
  fs::create_symlink("full", board / "inlink");
  platform::removeFolder("e:\\empty");
  EXPECT_FALSE(fs::exists(board / "empty"));
  for (auto path : {"e:\\full", "e:\\file.txt", "e:\\outdir", "e:\\inlink", "e:\\missing", "e:", "e:\\outdir\\..\\x"})
    EXPECT_THROW(platform::removeFolder(path), FileError) << path;
  // The refused calls leave the full folder's content and the link in place.
  EXPECT_TRUE(fs::exists(board / "full/a.txt"));
  EXPECT_TRUE(fs::is_symlink(board / "outdir"));
  expectOutsideUntouched();
}

}  // namespace
