/*
 * Tests drive-letter paths on Linux. parse splits a path into a lower-case letter and a list of
 * names, refusing anything that could climb off the drive. toNative and toWindows translate
 * through the installed drive table both ways, and RootedPath refuses a drive whose root is
 * missing. BelowRootTest opens one tree in two ways, with openat2 and with a name-by-name walk,
 * and shows that neither follows a link off the board.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "FileViewFixture.h"
#include "platform/FileView.h"
#include "platform/linux/BeneathOpen.h"
#include "platform/linux/NativePath.h"

namespace {

using file_view_support::VolumeTest;
using platform::FileError;
using namespace platform::linuxpaths;
namespace fs = std::filesystem;

struct ParseCase {
  std::string path;
  char letter;
  std::vector<std::string> names;
};

// Either separator, repeated separators, "." names and a trailing separator all vanish; spaces,
// UTF-8 and dotted names other than "." and ".." are kept as they are.
TEST(DrivePathParse, TakesDriveLetterPathsApart) {
  const ParseCase cases[] = {
      {"e:", 'e', {}},
      {"e:\\", 'e', {}},
      {"E:\\lib\\a.py", 'e', {"lib", "a.py"}},
      {"c:/home//u/./upd\\", 'c', {"home", "u", "upd"}},
      {"e:\\my files\\\xc3\xa4.txt", 'e', {"my files", "\xc3\xa4.txt"}},
      {"e:\\...\\..x", 'e', {"...", "..x"}},
  };
  for (const auto& c : cases) {
    DrivePath parsed = parse(c.path);
    EXPECT_EQ(parsed.letter, c.letter) << c.path;
    EXPECT_EQ(parsed.names, c.names) << c.path;
  }
}

// Refused: empty, no colon, no drive, a digit as letter, a drive-relative "e:x", any "..", and an
// embedded NUL, which survives only because the string is built with length 6.
TEST(DrivePathParse, RefusesWhatCouldLeaveTheDrive) {
  const std::string refused[] = {
      "",
      "e",
      "\\lib\\a.py",
      "lib\\a.py",
      "1:\\x",
      "e:x",
      "e:..",
      "e:\\..",
      "e:\\a\\..\\..\\x",
      "e:/../x",
      std::string("e:\\a\0b", 6),
  };
  for (const auto& path : refused) EXPECT_THROW(parse(path), FileError) << path;
}

using NativePathTest = VolumeTest;

// Both "e:" and "e:\" give the board root. Going back gives an upper-case letter and backslashes,
// drops a trailing slash, and shows the root as "E:\".
TEST_F(NativePathTest, TranslatesThroughTheDriveTable) {
  EXPECT_EQ(toNative("e:"), board.string());
  EXPECT_EQ(toNative("e:\\"), board.string());
  EXPECT_EQ(toNative("E:\\lib\\sub\\a.py"), (board / "lib/sub/a.py").string());
  EXPECT_THROW(toNative("f:\\a.py"), FileError);

  EXPECT_EQ(toWindows(board.string()), "E:\\");
  EXPECT_EQ(toWindows((board / "lib/a.py").string()), "E:\\lib\\a.py");
  EXPECT_EQ(toWindows((system / "upd").string() + "/"), "C:\\upd");
  EXPECT_THROW(toWindows((tmp.path() / "outer/x").string()), FileError) << "no drive holds it";
  EXPECT_THROW(toWindows("relative/path"), FileError);
}

// When d: covers the whole tmp folder and e: covers the board inside it, a board path is shown
// through the deeper root, E:.
TEST_F(NativePathTest, ShowsAPathThroughTheDeepestDriveThatHoldsIt) {
  file_view_support::drives().set('d', tmp.path(), "WHOLE");
  EXPECT_EQ(toWindows((board / "a").string()), "E:\\a");
  EXPECT_EQ(toWindows((tmp.path() / "outer/x").string()), "D:\\outer\\x");
  file_view_support::drives().remove('d');
}

// Shown in Windows form, a backslash inside one native name would read as separators and .. steps,
// so it is refused by name.
TEST_F(NativePathTest, RefusesANativeNameHoldingABackslash) {
  try {
    toWindows((board / "a\\..\\..\\x").string());
    FAIL() << "not refused";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("backslash"), std::string::npos) << e.what();
  }
}

// The drive is set to a folder that does not exist, so building a rooted path on it throws.
TEST_F(NativePathTest, AnEmptyRootIsNoDrive) {
  file_view_support::drives().set('f', tmp.path() / "missing", "GONE");
  EXPECT_THROW(RootedPath("f:\\a"), FileError);
  file_view_support::drives().remove('f');
}

// Both ways of opening below a root, on the same tree: a link that stays on
// the board, one that leads out, an absolute one, and links in the middle
// of a path.
class BelowRootTest : public VolumeTest {
 protected:
  // The O_PATH descriptor of the board is the root that both opening strategies start from.
  void SetUp() override {
    VolumeTest::SetUp();
    tmp.write("outer/board/lib/a.py", "inside");
    fs::create_symlink("lib", board / "inlink");
    fs::create_symlink("../x", board / "outlink");
    fs::create_symlink((tmp.path() / "outer/x").string(), board / "abslink");
    fs::create_symlink("../outside", board / "outdir");
    root = UniqueFd(::open(board.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(root);
  }
  // Returns 0 or an errno value, and -1 when the kernel lacks openat2. A descriptor must come back
  // exactly when the result is 0.
  int open(bool openat2, std::vector<std::string> names, int flags = O_RDONLY) {
    UniqueFd fd;
    int error = openat2 ? openBelowWithOpenat2(root.get(), names, names.size(), flags, 0666, fd)
                        : openBelowByNames(root.get(), names, names.size(), flags, 0666, fd);
    if (error == ENOSYS) return -1;
    EXPECT_EQ(bool(fd), error == 0);
    return error;
  }
  UniqueFd root;
};

TEST_F(BelowRootTest, NoStrategyFollowsALinkOutOfTheDrive) {
  for (bool openat2 : {true, false}) {
    SCOPED_TRACE(openat2 ? "openat2" : "name by name");
    if (open(openat2, {}) == -1) GTEST_SKIP() << "this kernel has no openat2";
    EXPECT_EQ(open(openat2, {}, O_PATH | O_DIRECTORY), 0) << "the root itself";
    EXPECT_EQ(open(openat2, {"lib", "a.py"}), 0);
    for (auto flags : {O_RDONLY, O_WRONLY | O_CREAT | O_TRUNC, O_PATH}) {
      EXPECT_NE(open(openat2, {"outlink"}, flags), 0);
      EXPECT_NE(open(openat2, {"abslink"}, flags), 0);
      EXPECT_NE(open(openat2, {"outdir", "victim"}, flags), 0);
      EXPECT_NE(open(openat2, {"outdir", "new"}, flags), 0);
    }
    // The name-by-name walk gives ENOTDIR for any link on the way, even one that stays on the
    // board, while openat2 resolves it inside the root.
    EXPECT_EQ(open(openat2, {"inlink", "a.py"}), openat2 ? 0 : ENOTDIR) << "a link that stays on the board";
  }
  expectOutsideUntouched();
  // The write with O_CREAT through outdir must not have created a file outside.
  EXPECT_FALSE(fs::exists(tmp.path() / "outer/outside/new"));
}

// The error from openRaw must say that a symbolic link was the reason.
TEST_F(BelowRootTest, ReportsALinkOutAsSuch) {
  try {
    platform::openRaw("e:\\outlink", platform::RawFile::Mode::write);
    FAIL() << "opened";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("symbolic link"), std::string::npos) << e.what();
  }
  expectOutsideUntouched();
}

}  // namespace
