// What is changed on the board's volume is changed there alone: never
// through a link, never in another file system mounted below it, and a copy
// that fails leaves the old file as it was and no part of the new one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "FileViewFixture.h"
#include "PrivateMounts.h"
#include "platform/FileView.h"
#include "platform/linux/BeneathOpen.h"

namespace {

using file_view_support::VolumeTest;
using platform::FileError;
using testing_support::inPrivateNamespace;
using testing_support::readFile;
namespace fs = std::filesystem;

// Sorted because directory order is not fixed, so a listing can be compared as one text.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Space-separated, so a whole listing fits in one comparison and in a failure message.
std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

// What a child finds wrong, one line each; empty when all is well.
struct Findings {
  // The checks run in the callback given to inPrivateNamespace, and the string it returns is the
  // only result the test reads, so each finding goes into this text.
  std::string text;
  void expect(bool holds, const std::string& what) {
    if (!holds) text += what + "\n";
  }
  // Passes only if FileError is thrown; any other exception escapes, and a normal return is
  // recorded as not refused.
  template <typename Operation>
  void expectRefused(Operation operation, const std::string& what) {
    try {
      operation();
      text += what + ": not refused\n";
    } catch (const FileError&) {
    }
  }
};

// A report that starts with SKIP gives its reason after the first five characters. Any other
// report comes back empty here and is then checked as findings.
std::string skipOr(const std::string& report) { return report.starts_with("SKIP") ? report.substr(5) : ""; }

using VolumeSafetyTest = VolumeTest;

TEST_F(VolumeSafetyTest, LinksOnTheVolumeAreReplacedOrRemovedNeverWrittenThrough) {
  tmp.write("outer/board/user_name.txt", "user");
  tmp.write("outer/board/mylib/keep.bin", "keep");
  tmp.write("outer/board/fonts/other.bin", "font");
  fs::create_symlink("../user_name.txt", board / "fonts/keep.bin");
  fs::create_symlink("../user_name.txt", board / "fonts/gone.bin");
  fs::create_symlink("mylib", board / "assets");
  tmp.write("c/upd/files/fonts/keep.bin", "new font");
  tmp.write("c/upd/files/assets/keep.bin", "new asset");

  platform::copyFile("C:\\upd\\files\\fonts\\keep.bin", "e:\\fonts\\keep.bin");
  EXPECT_EQ(readFile(board / "fonts/keep.bin"), "new font");
  // symlink_status looks at the entry itself, so a link that had been written through would fail
  // here.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(board / "fonts/keep.bin")));
  platform::removeFile("e:\\fonts\\gone.bin");
  EXPECT_THROW(platform::copyFile("C:\\upd\\files\\assets\\keep.bin", "e:\\assets\\keep.bin"), FileError);
  EXPECT_THROW(platform::removeFile("e:\\assets\\keep.bin"), FileError);
  EXPECT_THROW(platform::makeFolder("e:\\assets\\sub"), FileError);
  EXPECT_THROW(platform::makeFolders("e:\\assets\\sub\\deeper"), FileError);

  // The files the links point at keep their content and their folder listing: nothing went through
  // any link.
  EXPECT_EQ(readFile(board / "user_name.txt"), "user");
  EXPECT_EQ(readFile(board / "mylib/keep.bin"), "keep");
  EXPECT_EQ(namesIn(board / "mylib"), std::vector<std::string>{"keep.bin"});
  EXPECT_EQ(joined(namesIn(board / "fonts")), "keep.bin other.bin");
  EXPECT_TRUE(fs::is_symlink(board / "assets"));
  expectOutsideUntouched();
}

TEST_F(VolumeSafetyTest, ACopyThatFailsOnAFullVolumeLeavesTheOldFileByteExactAndNoOtherFile) {
  std::string old(3000, '\0');
  // A byte pattern rather than a constant, so any partial overwrite of the old file shows in the
  // comparison.
  for (std::size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>(i * 7);
  // A million bytes cannot fit on the 64k tmpfs mounted over board, so both copies have to be
  // refused.
  tmp.write("c/upd/files/lib/a.mpy", std::string(1000000, 'n'));
  std::string report = inPrivateNamespace([&] {
    // A problem from mounting is returned as the report; skipOr turns one that begins with SKIP
    // into a skipped test.
    if (auto problem = testing_support::mountTmpfs(board, "64k"); !problem.empty()) return problem;
    // Written after the mount, so the old file lives on the tmpfs and not on the folder below it.
    tmp.write("outer/board/lib/a.mpy", old);
    Findings f;
    f.expectRefused([] { platform::copyFile("C:\\upd\\files\\lib\\a.mpy", "e:\\lib\\a.mpy"); }, "copy");
    f.expectRefused([] { platform::copyFile("C:\\upd\\files\\lib\\a.mpy", "e:\\lib\\b.mpy"); }, "new copy");
    f.expect(readFile(board / "lib/a.mpy") == old, "the old file changed");
    // Only a.mpy may remain in lib: no temporary file and no part of b.mpy.
    f.expect(joined(namesIn(board / "lib")) == "a.mpy", "left in lib: " + joined(namesIn(board / "lib")));
    return f.text;
  });
  if (auto skip = skipOr(report); !skip.empty()) GTEST_SKIP() << skip;
  EXPECT_EQ(report, "");
}

TEST_F(VolumeSafetyTest, AFileSystemMountedBelowTheVolumeIsNeitherWalkedNorChanged) {
  tmp.write("outer/board/lib/a.py", "a");
  fs::create_directories(board / "lib/sub");
  tmp.write("c/upd/files/victim.py", "new");
  std::string report = inPrivateNamespace([&] {
    // lib/sub is made on the volume first, then a different file system is mounted over it.
    if (auto problem = testing_support::mountTmpfs(board / "lib/sub", "1m"); !problem.empty()) return problem;
    tmp.write("outer/board/lib/sub/victim.py", "mounted");
    Findings f;
    std::vector<std::string> walked;
    platform::walk("e:\\", [&](const platform::WalkStep& step) { walked.push_back(step.folder); });
    f.expect(joined(walked) == "e:\\ e:\\lib", "walked: " + joined(walked));
    const std::string victim = "e:\\lib\\sub\\victim.py";
    f.expectRefused([&] { platform::removeFile(victim); }, "remove");
    f.expectRefused([&] { platform::copyFile("C:\\upd\\files\\victim.py", victim); }, "copy");
    f.expectRefused([&] { platform::copyFile("C:\\upd\\files\\victim.py", "e:\\lib\\sub"); }, "copy into");
    f.expectRefused([&] { platform::makeFolder("e:\\lib\\sub\\new"); }, "make folder");
    f.expectRefused([&] { platform::makeFolders("e:\\lib\\sub\\new\\er"); }, "make folders");
    // Refusal alone is not enough; the message must say the path crosses into another file system.
    try {
      platform::removeFile(victim);
    } catch (const FileError& e) {
      f.expect(std::string(e.what()).find("another file system") != std::string::npos, e.what());
    }
    // Both ways of resolving, openat2's and the name-by-name one where the
    // kernel has none, stop at the mount.
    using namespace platform::linuxpaths;
    UniqueFd root(::open(board.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::vector<std::string> names = {"lib", "sub", "victim.py"};
    // Only the openat2 route may answer ENOSYS, where the kernel lacks the call; the name-by-name
    // route has to find the mount itself and answer EXDEV.
    for (bool byNames : {false, true}) {
      UniqueFd fd;
      int error = byNames ? openBelowByNames(root.get(), names, 3, O_RDONLY, 0, fd, Resolve::onVolume)
                          : openBelowWithOpenat2(root.get(), names, 3, O_RDONLY, 0, fd, Resolve::onVolume);
      f.expect(error == EXDEV || (!byNames && error == ENOSYS), "resolution " + std::to_string(byNames));
    }
    f.expect(readFile(board / "lib/sub/victim.py") == "mounted", "the mounted file changed");
    f.expect(joined(namesIn(board / "lib/sub")) == "victim.py", "in the mount: " + joined(namesIn(board / "lib/sub")));
    return f.text;
  });
  if (auto skip = skipOr(report); !skip.empty()) GTEST_SKIP() << skip;
  EXPECT_EQ(report, "");
}

// A FAT volume has no permission bits to keep (through FUSE, changing them
// fails with ENOSYS): the copies count all the same, whole or not at all.
TEST_F(VolumeSafetyTest, CopiesOntoAFatVolumeAreWholeOrNotThere) {
  auto source = tmp.write("c/upd/files/code.py", "print('new')\n");
  ::chmod(source.c_str(), 0751);
  // big.bin is meant not to fit on the image, so its copy must be refused and the old big.bin
  // kept.
  tmp.write("c/upd/files/big.bin", std::string(300000, 'b'));
  std::string report = inPrivateNamespace([&] {
    testing_support::FatVolume fat(tmp.path() / "fat.img", board, "CIRCUITPY", 200);
    if (!fat.problem().empty()) return fat.problem();
    tmp.write("outer/board/code.py", "print('old')\n");
    tmp.write("outer/board/big.bin", "old big");
    // fusefat shows the volume label's entry as a file as well.
    const std::string before = joined(namesIn(board));
    Findings f;
    // A failed copy of code.py is recorded with fat.kind() and the error text instead of ending
    // the callback, so the report says which kind of volume refused.
    try {
      platform::copyFile("C:\\upd\\files\\code.py", "e:\\code.py");
    } catch (const FileError& e) {
      f.expect(false, std::string("copy onto ") + fat.kind() + ": " + e.what());
    }
    f.expect(readFile(board / "code.py") == "print('new')\n", "code.py not replaced");
    f.expectRefused([] { platform::copyFile("C:\\upd\\files\\big.bin", "e:\\big.bin"); }, "copy onto a full volume");
    f.expect(readFile(board / "big.bin") == "old big", "the old big.bin changed");
    // Comparing with the names listed before the copies shows that no temporary copy was left
    // behind.
    f.expect(joined(namesIn(board)) == before, "on the volume: " + joined(namesIn(board)) + " instead of " + before);
    return f.text;
  });
  if (auto skip = skipOr(report); !skip.empty()) GTEST_SKIP() << skip;
  EXPECT_EQ(report, "");
}

}  // namespace
