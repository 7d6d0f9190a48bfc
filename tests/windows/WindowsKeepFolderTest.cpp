/*
 * Tests, under Wine, the folder of kept copies made in the computer's temporary folder: it copies
 * a board's files there, puts them back with their contents, write time and read-only mark, and
 * refuses what it cannot keep or put back. Further tests ask which volume and which folders it
 * lies on, compare a board file with its copy, and check that it is still the folder it made. The
 * fixture's board is a fresh folder on E:, named by path() in the UTF-8 backslash form the
 * platform calls take. Holder starts a second process that holds its own kept folder, so
 * leftKeepFolders can tell held folders from left ones.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "TemporaryFolderAt.h"
#include "TestFacilities.h"
#include "WineDrives.h"
#include "platform/FileView.h"
#include "platform/KeepFolder.h"
#include "platform/windows/SystemText.h"

namespace {

using testing::HasSubstr;
using testing::StartsWith;
using testing_support::everythingBelow;
using testing_support::readFile;
using testing_support::TempDir;
using wine_support::TemporaryFolderAt;
using wine_support::text;
namespace fs = std::filesystem;

// On failure this records a test failure and returns the zeroed time from data{}, so the caller's
// comparison fails as well.
FILETIME lastWrite(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  EXPECT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) << path;
  return data.ftLastWriteTime;
}

void setLastWrite(const fs::path& path, FILETIME time) {
  HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &time));
  CloseHandle(h);
}

// A missing path yields INVALID_FILE_ATTRIBUTES, whose bits are all set, so it also counts as
// read-only here.
bool readOnly(const fs::path& path) { return GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY; }

std::string ordinaryTemporaryFolder() {
  wchar_t temp[MAX_PATH + 1];
  // The returned length excludes the terminating null but includes the trailing backslash, which n
  // - 1 drops: "C:\T\" with n = 5 gives "C:\T"; a failed call (n = 0) gives an empty string.
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  return platform::win::toUtf8Shown(std::wstring_view(temp, n > 0 ? n - 1 : 0));
}

// The board is a folder on E:, the Wine drive labelled CIRCUITPY; the
// computer's temporary folder is on C:.
class WindowsKeepFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_WINE_VOLUMES();
    board = std::make_unique<TempDir>(fs::path(L"E:\\"));
  }
  std::string path(const std::string& relative) const { return text(board->path()) + "\\" + relative; }
  fs::path native(const std::string& relative) const { return board->path() / relative; }
  std::unique_ptr<TempDir> board;
};

TEST_F(WindowsKeepFolderTest, PutsBackWhatWasKeptAReadOnlyFileIncluded) {
  board->write("lib/a.py", "alpha");
  board->write("top.txt", "top");
  // An old time, so a put-back file that took the time of its copying would not compare equal.
  const FILETIME old{0x2E7F0000, 0x01C9A5B6};  // early 2009
  setLastWrite(native("lib/a.py"), old);
  ASSERT_TRUE(SetFileAttributesW(native("top.txt").c_str(), FILE_ATTRIBUTE_READONLY));

  auto kept = platform::makeKeepFolder();
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  // temp ends in a backslash, so its parent_path is the temporary folder itself: the kept folder
  // must lie directly inside it.
  EXPECT_EQ(fs::path(kept->shown()).parent_path(), fs::path(temp).parent_path());
  EXPECT_THAT(text(fs::path(kept->shown()).filename()), testing::StartsWith("orvik-kept-"));
  kept->keep(path("lib\\a.py"));
  kept->keep(path("top.txt"));
  // Below the folder as below the drive's root.
  const fs::path mirror = fs::path(kept->shown()) / board->path().relative_path();
  EXPECT_EQ(readFile(mirror / "lib" / "a.py"), "alpha");

  // The update deletes and replaces; the board's read-only file is replaced
  // by a read-only one.
  fs::remove_all(native("lib"));
  // The read-only mark must go before the write can replace the file, and comes back after it, so
  // putBack has to overwrite a read-only file.
  SetFileAttributesW(native("top.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
  board->write("top.txt", "new");
  SetFileAttributesW(native("top.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  kept->putBack(path("lib\\a.py"));
  kept->putBack(path("top.txt"));

  EXPECT_EQ(readFile(native("lib/a.py")), "alpha");
  FILETIME back = lastWrite(native("lib/a.py"));
  EXPECT_EQ(CompareFileTime(&old, &back), 0);
  EXPECT_EQ(readFile(native("top.txt")), "top");
  EXPECT_TRUE(readOnly(native("top.txt")));
  EXPECT_FALSE(readOnly(native("lib/a.py")));
  // Names are relative to the board and use backslashes; any copy putBack placed beside the target
  // would show up here.
  EXPECT_EQ(everythingBelow(board->path()), (std::vector<std::string>{"lib", "lib\\a.py", "top.txt"}))
      << "no temporary copy stays behind";

  kept->remove();
  EXPECT_FALSE(fs::exists(kept->shown()));
  SetFileAttributesW(native("top.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(WindowsKeepFolderTest, RefusesWhatItCannotKeepOrPutBack) {
  board->write("folder/a.txt", "a");
  TempDir onTheComputersDrive;
  onTheComputersDrive.write("c.txt", "c");
  auto kept = platform::makeKeepFolder();
  for (const std::string& refused : {path("missing.txt"), path("folder"), path("folder\\..\\x"), std::string("e:\\"),
                                     text(onTheComputersDrive.path() / "c.txt")})
    EXPECT_THROW(kept->keep(refused), platform::FileError) << refused;
  EXPECT_TRUE(everythingBelow(kept->shown()).empty());
  try {
    kept->putBack(path("never.txt"));
    ADD_FAILURE() << "put back what was never kept";
  } catch (const platform::FileError& e) {
    EXPECT_THAT(e.what(), HasSubstr("nothing of it is kept"));
  }
  EXPECT_FALSE(fs::exists(native("never.txt")));
  kept->remove();
}

TEST_F(WindowsKeepFolderTest, ReadableSizeAndRemoveFolder) {
  board->write("a.txt", "12345");
  board->write("full/b.txt", "b");
  fs::create_directories(native("empty"));
  // The size is the file's byte count; a folder throws just as a missing file does.
  EXPECT_EQ(platform::readableSize(path("a.txt")), 5u);
  for (auto unreadable : {"missing.txt", "full"})
    EXPECT_THROW(platform::readableSize(path(unreadable)), platform::FileError) << unreadable;

  // Only an empty folder is removed; a full folder, a file or a missing name throws, and the full
  // folder's file is left untouched.
  platform::removeFolder(path("empty"));
  EXPECT_FALSE(fs::exists(native("empty")));
  for (auto kept : {"full", "a.txt", "missing"})
    EXPECT_THROW(platform::removeFolder(path(kept)), platform::FileError) << kept;
  EXPECT_EQ(readFile(native("full/b.txt")), "b");
}

// Whatever spelling of the temporary folder leads to D:'s volume, the folder
// lies on D:, and D:'s files are refused for keeping there.
TEST_F(WindowsKeepFolderTest, LiesOnTheVolumeThatItsTemporaryFolderLeadsTo) {
  const auto again = wine_support::secondLetterForD();
  if (!again) GTEST_SKIP() << "no second letter for D: is prepared (ORVIK_WINE_D_AGAIN)";
  TempDir onD(fs::path(L"D:\\"));
  const std::string folderOnD = text(onD.path());
  onD.write("d.txt", "d");
  struct Case {
    std::string temporaryFolder;
    bool onD;
  };
  const std::vector<Case> cases = {
      {"\\\\?\\" + folderOnD, true},
      {*again + folderOnD.substr(2), true},
      {ordinaryTemporaryFolder(), false},
  };
  for (const auto& c : cases) {
    TemporaryFolderAt temporary(c.temporaryFolder);
    auto kept = platform::makeKeepFolder();
    EXPECT_THAT(kept->shown(), StartsWith(c.temporaryFolder));
    // The answer follows the volume, not the letter: D: and its second letter must answer alike.
    EXPECT_EQ(kept->liesOn("d:\\"), c.onD) << c.temporaryFolder;
    EXPECT_EQ(kept->liesOn(*again + "\\"), c.onD) << c.temporaryFolder;
    EXPECT_FALSE(kept->liesOn("e:\\")) << c.temporaryFolder;
    if (c.onD) {
      try {
        kept->keep(folderOnD + "\\d.txt");
        ADD_FAILURE() << "kept a file of D: in " << kept->shown();
      } catch (const platform::FileError& e) {
        EXPECT_THAT(e.what(), HasSubstr("lies on that drive"));
      }
    } else {
      EXPECT_NO_THROW(kept->keep(folderOnD + "\\d.txt"));
    }
    kept->remove();
  }
  // I: is not mapped, so the question has no volume to compare and throws.
  EXPECT_THROW(platform::makeKeepFolder()->liesOn("i:\\"), platform::FileError) << "I: leads nowhere";
}

TEST_F(WindowsKeepFolderTest, LiesInTheFoldersAboveItHoweverTheyAreReached) {
  TempDir onD(fs::path(L"D:\\"));
  const std::string home = text(onD.path());
  // "tm" is a name that begins the same as "tmp" but is no folder above it, so it must answer
  // false.
  for (auto name : {"tmp", "tm"}) fs::create_directory(onD.path() / name);
  TemporaryFolderAt temporary(home + "\\tmp");
  auto kept = platform::makeKeepFolder();
  struct Case {
    std::string folder;
    bool in;
  };
  std::vector<Case> cases = {
      {kept->shown(), true}, {home + "\\tmp", true}, {home + "\\TMP", true},
      {home, true},          {"D:\\", true},         {home + "\\tm", false},
      {"E:\\", false},       {"C:\\", false},        {home + "\\missing", false},
  };
  if (const auto again = wine_support::secondLetterForD()) cases.push_back({*again + home.substr(2) + "\\tmp", true});
  constexpr DWORD directoryLink = 0x1, unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_*
  // Wine 8 answers CreateSymbolicLinkW with success and makes nothing.
  const bool linked =
      CreateSymbolicLinkW((onD.path() / "link").c_str(), (onD.path() / "tmp").c_str(), directoryLink | unprivileged);
  // The link case is added only when a reparse point really exists, since the call's success alone
  // proves nothing.
  const DWORD a = GetFileAttributesW((onD.path() / "link").c_str());
  if (linked && a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT))
    cases.push_back({home + "\\link", true});
  for (const auto& c : cases) EXPECT_EQ(kept->liesIn(c.folder), c.in) << c.folder;
  kept->remove();
}

TEST_F(WindowsKeepFolderTest, SameAsKeptComparesTheBoardsFileWithItsKeptCopy) {
  board->write("lib/a.py", "alpha");
  board->write("b.py", "beta");
  board->write("c.py", "gamma");
  board->write("never.py", "never kept");
  auto kept = platform::makeKeepFolder();
  for (auto name : {"lib\\a.py", "b.py", "c.py"}) kept->keep(path(name));
  EXPECT_TRUE(kept->sameAsKept(path("lib\\a.py")));

  // The changes are a same-length change of one byte, a longer content and a removed file; a file
  // never kept also compares as not the same.
  board->write("lib/a.py", "alphA");
  board->write("b.py", "beta, longer");
  fs::remove(native("c.py"));
  for (auto name : {"lib\\a.py", "b.py", "c.py", "never.py"}) EXPECT_FALSE(kept->sameAsKept(path(name))) << name;

  kept->putBack(path("lib\\a.py"));
  EXPECT_TRUE(kept->sameAsKept(path("lib\\a.py")));
  // Held by another that lets nobody read it.
  HANDLE held = CreateFileW(native("lib/a.py").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // With sharing 0 the board file cannot be opened for reading, and that is reported as an error,
  // not as a difference.
  EXPECT_THROW(kept->sameAsKept(path("lib\\a.py")), platform::FileError);
  CloseHandle(held);
  kept->remove();
}

TEST_F(WindowsKeepFolderTest, IntactWhileItsOwnFolderIsWhereItWasMade) {
  auto kept = platform::makeKeepFolder();
  const fs::path folder = kept->shown();
  const fs::path aside = folder.parent_path() / (folder.filename().wstring() + L"-aside");
  EXPECT_TRUE(kept->intact());
  fs::rename(folder, aside);
  EXPECT_FALSE(kept->intact()) << "moved away";
  // A new folder at the same path does not count: intact checks the folder it made, not its name.
  fs::create_directory(folder);
  EXPECT_FALSE(kept->intact()) << "another folder in its place";
  fs::remove(folder);
  fs::rename(aside, folder);
  EXPECT_TRUE(kept->intact()) << "back where it was made";
  kept->remove();
  EXPECT_FALSE(kept->intact()) << "removed";
}

// The other program: keep_folder_holder, which makes a folder of kept copies
// in the temporary folder it inherits and holds it until its standard input
// ends.
class Holder {
 public:
  Holder() {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, inRead = nullptr;
    if (!CreatePipe(&outRead, &outWrite, &inherited, 0) || !CreatePipe(&inRead, &input_, &inherited, 0))
      throw std::runtime_error("no pipes for the holder");
    // The parent's ends are made non-inheritable, so that only the child holds the write end of
    // its output and the parent alone holds the write end of its input; otherwise the child's
    // input would never end.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = outWrite;
    std::string exe = KEEP_FOLDER_HOLDER_BIN;
    if (exe.starts_with("/")) exe = "Z:" + exe;  // where Wine shows the Linux root
    std::replace(exe.begin(), exe.end(), '/', '\\');
    std::wstring commandLine = L"\"" + *platform::win::toWide(exe) + L"\"";
    const bool started =
        CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process_);
    // With the parent's copies of the child's ends closed, reading outRead ends once the child has
    // exited.
    CloseHandle(outWrite);
    CloseHandle(inRead);
    if (!started) throw std::runtime_error("cannot start " + exe + ": " + platform::win::errorText(GetLastError()));
    // Blocks until the holder has made its folder and named it.
    char c = 0;
    DWORD got = 0;
    while (ReadFile(outRead, &c, 1, &got, nullptr) && got == 1 && c != '\n') folder_ += c;
    CloseHandle(outRead);
    // std::endl in the child's text-mode output ends the line with CR LF; the CR is dropped.
    if (!folder_.empty() && folder_.back() == '\r') folder_.pop_back();
  }
  ~Holder() {
    // Closing the input ends the child's getline loop so it exits; the wait then returns. After
    // kill() it returns at once.
    CloseHandle(input_);
    WaitForSingleObject(process_.hProcess, INFINITE);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  const std::string& folder() const { return folder_; }
  void kill() {
    TerminateProcess(process_.hProcess, 9);
    WaitForSingleObject(process_.hProcess, INFINITE);
  }

 private:
  PROCESS_INFORMATION process_{};
  HANDLE input_ = nullptr;
  std::string folder_;
};

TEST(WindowsLeftKeepFoldersTest, NamesInNameOrderTheFoldersThatNoRunningProgramHolds) {
  TempDir temporaryFolder;
  const std::string parent = text(temporaryFolder.path());
  TemporaryFolderAt temporary(parent);
  // Decoys: two folders with the prefix that nobody holds, one folder without it, and a file with
  // it, which must not count because it is no folder.
  for (auto name : {"orvik-kept-b", "orvik-kept-a", "other"}) fs::create_directory(temporaryFolder.path() / name);
  temporaryFolder.write("orvik-kept-file", "not a folder");
  auto ours = platform::makeKeepFolder();
  Holder other;
  ASSERT_THAT(other.folder(), StartsWith(parent + "\\orvik-kept-"));
  ASSERT_TRUE(fs::is_directory(other.folder()));

  std::vector<std::string> left = {parent + "\\orvik-kept-a", parent + "\\orvik-kept-b"};
  // Our own folder and the running holder's are held and left out; the rest comes sorted by name.
  EXPECT_EQ(platform::leftKeepFolders(), left);
  // The system lets go of what a killed program held.
  other.kill();
  left.push_back(other.folder());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(platform::leftKeepFolders(), left);
  // Dropped, a folder stays where it is, no longer held.
  left.push_back(ours->shown());
  // Dropping the keep folder without remove() leaves its folder in place, now unheld.
  ours.reset();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(platform::leftKeepFolders(), left);
  for (const auto& folder : left) EXPECT_TRUE(fs::is_directory(folder)) << folder;
}

}  // namespace
