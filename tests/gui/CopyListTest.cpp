#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "CapturedErrors.h"
#include "ListBuilderFixture.h"

namespace {

using gui_support::BuilderTest;
using testing_support::CapturedErrors;
using testing_support::CapturedOutput;
using Pairs = std::vector<std::pair<std::string, std::string>>;
using Lines = std::vector<std::string>;

// Concatenates the groups in the order given, so an expected output can wrap the fixture's
// lookupLines() in literal lines.
Lines joined(std::initializer_list<Lines> parts) {
  Lines all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

using CopyListTest = BuilderTest;

TEST_F(CopyListTest, MirrorsTheTreeBelowFilesOntoTheBoard) {
  for (auto name : {"a.txt", "lib/b.txt", "lib/sub/c.txt"}) source(name);
  CapturedOutput out;
  window->onbuttonCopy();

  EXPECT_EQ(terminalLines(), (Lines{
                                 "onbuttonCopy",
                                 "destpath:e:",
                                 "file_path:C:\\upd",
                                 "\\upd",
                                 "filespath:C:\\upd\\files",
                                 "   file:C:\\upd\\files\\a.txt",
                                 "   file:C:\\upd\\files\\lib\\b.txt",
                                 "   file:C:\\upd\\files\\lib\\sub\\c.txt",
                                 "prefix:C:\\upd\\files",
                                 "------",
                                 "1 C:\\upd\\files\\a.txt->e:\\a.txt",
                                 "2 C:\\upd\\files\\lib\\b.txt->e:\\lib\\b.txt",
                                 "3 C:\\upd\\files\\lib\\sub\\c.txt->e:\\lib\\sub\\c.txt",
                             }));
  // After the lookup, standard output holds one line per file (destination folder, then target), a
  // separator, and then the folders to create.
  EXPECT_EQ(out.lines(), joined({{"onbuttonCopy"},
                                 lookupLines(),
                                 {"e: e:\\a.txt", "e:\\lib e:\\lib\\b.txt", "e:\\lib\\sub e:\\lib\\sub\\c.txt",
                                  "=====", "e:\\lib", "e:\\lib\\sub"}}));
  // Only folders below the prefix that hold a file are listed; e: itself, though it receives
  // a.txt, is not.
  EXPECT_EQ(window->dirlist, (Lines{"e:\\lib", "e:\\lib\\sub"}));
  EXPECT_EQ(window->copylist, (Pairs{{"C:\\upd\\files\\a.txt", "e:\\a.txt"},
                                     {"C:\\upd\\files\\lib\\b.txt", "e:\\lib\\b.txt"},
                                     {"C:\\upd\\files\\lib\\sub\\c.txt", "e:\\lib\\sub\\c.txt"}}));
  // The step is 520 divided by the file count in integer arithmetic: 520 / 3 = 173.
  EXPECT_EQ(window->inctone, 173);
  EXPECT_EQ(window->thetone, 400);
}

// Cases whose walk order within a folder is the file system's: checked as
// sets, and the lists against the walk's own order on the terminal.
struct MirrorCase {
  // Passed to SCOPED_TRACE, so a failure names its case.
  const char* name;
  Lines sources;
  // The common prefix the terminal must report on its "prefix:" line.
  std::string prefix;
  Pairs pairs;  // relative to files, and the destination
  // Compared in order, unlike pairs.
  Lines dirlist;
  // Defaults to empty, so only the case that needs links has to name them.
  Pairs links = {};  // symbolic links below files, and where they lead
};

TEST_F(CopyListTest, CutsTheCommonFolderOffEveryDestination) {
  const MirrorCase cases[] = {
      {"one sub-folder",
       {"lib/a.txt", "lib/b.txt"},
       "C:\\upd\\files\\lib",
       {{"lib\\a.txt", "e:\\a.txt"}, {"lib\\b.txt", "e:\\b.txt"}},
       {}},
      {"folders that share a beginning",
       {"ab/x.txt", "abc/y.txt"},
       "C:\\upd\\files",
       {{"ab\\x.txt", "e:\\ab\\x.txt"}, {"abc\\y.txt", "e:\\abc\\y.txt"}},
       {"e:\\ab", "e:\\abc"}},
      {"only folders that hold a file",
       {"c.txt", "a/b/d.txt"},
       "C:\\upd\\files",
       {{"c.txt", "e:\\c.txt"}, {"a\\b\\d.txt", "e:\\a\\b\\d.txt"}},
       {"e:\\a\\b"}},
      {"sorted by code points",
       {"lib2/x", "lib/sub/y"},
       "C:\\upd\\files",
       {{"lib2\\x", "e:\\lib2\\x"}, {"lib\\sub\\y", "e:\\lib\\sub\\y"}},
       {"e:\\lib2", "e:\\lib\\sub"}},
      {"names as they are",
       {"my dir/\xc3\xa4 b.TXT", "Lib2/x", "lib/y"},
       "C:\\upd\\files",
       {{"my dir\\\xc3\xa4 b.TXT", "e:\\my dir\\\xc3\xa4 b.TXT"}, {"Lib2\\x", "e:\\Lib2\\x"}, {"lib\\y", "e:\\lib\\y"}},
       {"e:\\Lib2", "e:\\lib", "e:\\my dir"}},
      {"a link to a folder left out",
       {"lib/a.txt", "b.txt"},
       "C:\\upd\\files",
       {{"lib\\a.txt", "e:\\lib\\a.txt"}, {"b.txt", "e:\\b.txt"}},
       {"e:\\lib"},
       {{"inlink", "lib"}, {"outlink", "../.."}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case's tree would still be there, so it is removed before this case writes its
    // own sources.
    std::filesystem::remove_all(cDrive / "upd/files");
    for (const auto& s : c.sources) source(s);
    // create_symlink takes the target first; the targets are relative to the files folder.
    for (const auto& [link, target] : c.links) std::filesystem::create_symlink(target, cDrive / "upd/files" / link);
    // Cleared so that the lines read below come only from this case's run.
    window->terminal->Clear();
    window->onbuttonCopy();

    Lines lines = terminalLines();
    Lines walked;
    // substr(8) drops the eight-character "   file:" marker and keeps the walked path.
    for (const auto& line : lines)
      if (line.starts_with("   file:")) walked.push_back(line.substr(8));
    // Stops the case here, so walked is never indexed past its end in the loop below.
    ASSERT_EQ(walked.size(), c.pairs.size());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "prefix:" + c.prefix), lines.end());

    Pairs expected;
    for (const auto& [relative, destination] : c.pairs)
      expected.emplace_back("C:\\upd\\files\\" + relative, destination);
    Pairs got = window->copylist;
    // However the file system orders the walk, the copy list must follow that same order.
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].first, walked[i]) << "walk order";
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(window->dirlist, c.dirlist);
    // For example, two pairs give 520 / 2 = 260.
    EXPECT_EQ(window->inctone, 520 / static_cast<int>(c.pairs.size()));
  }
}

// With one file, the common prefix is the file itself, so its destination is just e: and no folder
// is queued.
TEST_F(CopyListTest, SendsASingleFileToTheBoardsRoot) {
  source("lib/a.txt");
  CapturedOutput out;
  window->onbuttonCopy();
  Lines lines = terminalLines();
  ASSERT_GE(lines.size(), 3u);
  // The prefix line is third from last, followed only by the separator and the single numbered
  // pair.
  EXPECT_EQ(lines[lines.size() - 3], "prefix:C:\\upd\\files\\lib\\a.txt");
  EXPECT_EQ(lines.back(), "1 C:\\upd\\files\\lib\\a.txt->e:");
  EXPECT_EQ(window->copylist, (Pairs{{"C:\\upd\\files\\lib\\a.txt", "e:"}}));
  EXPECT_TRUE(window->dirlist.empty());
  EXPECT_EQ(window->inctone, 520);
  EXPECT_EQ(window->thetone, 400);
  Lines diagnostics = out.lines();
  // Only the last two lines are checked: the target line with an empty folder part, then the
  // separator with no folder lines after it.
  EXPECT_EQ(Lines(diagnostics.end() - 2, diagnostics.end()), (Lines{" e:", "====="}));
}

// At a drive's root files lies just below it; the line after file_path
// holds its last four characters, not bytes.
TEST_F(CopyListTest, ShowsTheWorkingFolderAndItsLastFourCharacters) {
  // Per case: the folder below C: that holds files, and the three terminal lines expected after
  // the "destpath" line.
  const struct {
    std::string folder;  // below the drive C:
    Lines lines;
  } cases[] = {
      {"", {"file_path:C:\\", "C:\\", "filespath:C:\\files"}},
      {"upd", {"file_path:C:\\upd", "\\upd", "filespath:C:\\upd\\files"}},
      {"Größe", {"file_path:C:\\Größe", "röße", "filespath:C:\\Größe\\files"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    tmp.write(std::filesystem::path("C") / c.folder / "files/a.txt");
    // The file_path line follows the current directory, which is set here to the case's folder.
    testing_support::WorkingDirectory here(cDrive / c.folder);
    window->terminal->Clear();
    window->onbuttonCopy();
    Lines lines = terminalLines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(Lines(lines.begin() + 2, lines.begin() + 5), c.lines);
  }
}

// The lists and tones start with marked values so the test can see they outlive the throw. The
// first round has a files folder holding only empty folders; the second has no files folder at
// all.
TEST_F(CopyListTest, WithoutSourceFilesFailsAtTheCommonPathAndChangesNothing) {
  window->dirlist = {"e:\\old"};
  window->copylist = {{"C:\\upd\\files\\old", "e:\\old"}};
  window->inctone = 7;
  window->thetone = 9;
  std::filesystem::create_directories(cDrive / "upd/files/only/folders");
  for (bool folderThere : {true, false}) {
    if (!folderThere) std::filesystem::remove_all(cDrive / "upd/files");
    window->terminal->Clear();
    EXPECT_THROW(window->onbuttonCopy(), std::invalid_argument);
    // The run stops after the filespath line, with no file lines and no prefix.
    EXPECT_EQ(terminalLines(),
              (Lines{"onbuttonCopy", "destpath:e:", "file_path:C:\\upd", "\\upd", "filespath:C:\\upd\\files"}));
    EXPECT_EQ(window->dirlist, Lines{"e:\\old"});
    EXPECT_EQ(window->copylist.size(), 1u);
    EXPECT_EQ(window->inctone, 7);
    EXPECT_EQ(window->thetone, 9);
  }
}

// Sent through the event system, the same failure is caught and reported with its message, and no
// exception leaves the click.
TEST_F(CopyListTest, ItsFailureFromTheButtonIsReportedAndTheProgramGoesOn) {
  window->copylist = {{"x", "y"}};
  wxCommandEvent click(wxEVT_BUTTON, window->buttonCopy->GetId());
  click.SetEventObject(window->buttonCopy);
  CapturedErrors errors;
  EXPECT_NO_THROW(window->buttonCopy->ProcessWindowEvent(click));
  EXPECT_EQ(errors.text(), "event handler failed: no paths, so no common path\n");
  EXPECT_EQ(window->copylist.size(), 1u);
}

// With the serial handle reset, the handler only prints its name: the terminal stays empty and the
// old copylist is kept.
TEST_F(CopyListTest, WithoutAHandleWritesItsNameAlone) {
  source("a.txt");
  window->serialport.reset();
  window->copylist = {{"x", "y"}};
  CapturedOutput out;
  window->onbuttonCopy();
  EXPECT_EQ(out.lines(), Lines{"onbuttonCopy"});
  EXPECT_TRUE(terminalLines().empty());
  EXPECT_EQ(window->copylist.size(), 1u);
}

// Removing e from the drive table makes the lookup fail, so "bad drive" follows the lookup lines
// and the terminal gets only the handler's name.
TEST_F(CopyListTest, WithoutABoardStopsAtTheLookup) {
  source("a.txt");
  gui_support::drives().remove('e');
  window->copylist = {{"x", "y"}};
  CapturedOutput out;
  window->onbuttonCopy();
  EXPECT_EQ(out.lines(), joined({{"onbuttonCopy"}, lookupLinesWithoutBoard(), {"bad drive"}}));
  EXPECT_EQ(terminalLines(), Lines{"onbuttonCopy"});
  EXPECT_EQ(window->copylist.size(), 1u);
}

// A tree that was not read whole would arrive in part: nothing is queued.
TEST_F(CopyListTest, ReportsANameItCannotShowAndCopiesNothing) {
  // This name with backslashes and parent steps sits beside an ordinary file. It must be named on
  // the terminal, neither file may be queued, and the last line must say nothing was copied.
  source("a\\..\\..\\x");
  source("good.txt");
  window->onbuttonCopy();
  Lines lines = terminalLines();
  auto refused = std::find_if(lines.begin(), lines.end(),
                              [](const std::string& l) { return l.find("\"a\\..\\..\\x\"") != std::string::npos; });
  EXPECT_NE(refused, lines.end()) << "a clear report on the terminal";
  EXPECT_TRUE(window->copylist.empty());
  // rfind with position 0 returns 0 only when the line starts with the given text.
  EXPECT_EQ(lines.back().rfind("Nothing copied: left out: the name ", 0), 0u) << lines.back();
}

}  // namespace
