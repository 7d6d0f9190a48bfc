/*
 * Builds the copy plan for the Copy button and for the update: listCopies finds the CIRCUITPY
 * volume, walks the folder files below the working directory through sourceFiles, cuts the
 * sources' common prefix in copyPairs to name each destination on the board, and gathers the
 * folders those destinations need. It queues nothing unless the whole tree was read, every source
 * opens, the plan matches one an update checked, and the files fit. Only then are dirlist,
 * copylist, copyvolume and copysources set together.
 */
#include <wx/wupdlock.h>

#include <set>

#include "OrvikStuff.h"
#include "Updater.h"
#include "UpdaterPathText.h"
#include "platform/Diagnostic.h"
#include "platform/FileView.h"
#include "rules.h"

void Updater::onbuttonCopy(wxCommandEvent* event) {
  platform::diag("onbuttonCopy");
  if (refusedWhileUpdating(event, "Copy")) return;
  listCopies();
}

std::optional<Updater::NotListed> Updater::listCopies() {
  // Nothing is printed here: the reason comes back with shown false, for the caller to report.
  if (!serialport) return NotListed{"the board's serial port is gone."};
  // Thousands of lines go to the terminal: it redraws once, at the end.
  wxWindowUpdateLocker oneRedraw(terminal);
  termprint("onbuttonCopy");
  std::optional<std::string> root = OrvikStuff::get_CP_drive();
  const NotListed noBoard{"no drive is labelled CIRCUITPY."};
  if (!root) {
    platform::diag("bad drive");
    return noBoard;
  }
  if (root->size() < 3 || (*root)[1] != ':' || (*root)[2] != '\\') {
    platform::diag("bad drive", *root);
    return noBoard;
  }
  const std::optional<platform::Drive> board = boardAt(*root);
  if (!board) {
    platform::diag("bad drive", *root);
    return noBoard;
  }
  // Only the drive part stays, e.g. e: from e:\, and the cut source path supplies what follows it.
  const std::string destpath = root->substr(0, 2);
  termprint("destpath:" + pathText(destpath));

  std::string file_path;
  try {
    file_path = platform::absolutePath(".");
  } catch (const std::exception& e) {
    termprint("error file_path:" + pathText(e.what()));
    return NotListed{"the working directory is unknown."};
  } catch (...) {
    termprint("error file_path:unknown failure");
    return NotListed{"the working directory is unknown."};
  }
  termprint("file_path:" + pathText(file_path));
  termprint(pathText(rules::lastCharacters(file_path, 4)));
  const std::string filespath = rules::joinPath(file_path, "files");
  termprint("filespath:" + pathText(filespath));
  const SourceFolder sources{filespath, platform::followedPath(filespath)};

  std::string unlisted;
  const std::vector<std::string> copysrclist = sourceFiles(
      sources, [this](const std::string& file) { termprint("   file:" + pathText(file)); },
      [&](const platform::FileError& refused) {
        termprint(pathText(refused.what()));
        // Only the first refused path becomes the reason; later ones are shown in the terminal but
        // not kept.
        if (unlisted.empty()) unlisted = refused.what();
      });

  const std::string prefix = rules::commonPath(copysrclist);
  termprint("prefix:" + pathText(prefix));
  // Example: with a prefix of C:\work\files (13 characters), C:\work\files\lib\a.py goes to
  // e:\lib\a.py. A prefix equal to a source's whole path leaves the bare drive e:, which
  // copyTarget turns into the file's own name on the root.
  const std::size_t cutchars = prefix.size();

  CopyPairs pairs = copyPairs(destpath, copysrclist, cutchars);
  for (const auto& [source, destination] : pairs) platform::diag(rules::folderText(destination), destination);
  std::vector<std::string> folders = destinationFolders(pairs);
  platform::diag("=====");
  for (const auto& folder : folders) platform::diag(folder);

  termprint("------");
  for (std::size_t i = 0; i < pairs.size(); ++i)
    termprint(std::to_string(i + 1) + " " + pathText(pairs[i].first) + "->" + pathText(pairs[i].second));

  // Half a new version beside half the old one would be worse than either:
  // a tree that was not read whole, a file that cannot be read or does not
  // fit queues nothing.
  std::optional<std::string> refusal;
  if (!unlisted.empty()) refusal = unlisted + ".";
  std::vector<std::uint64_t> sizes;
  if (!refusal) {
    try {
      // sizes lines up with pairs by index, as both checks below need.
      sizes = sourceSizes(pairs, sources);
    } catch (const platform::FileError& unreadable) {
      refusal = std::string("a file to copy cannot be read (") + unreadable.what() + ").";
    }
  }
  // An update copies what it checked before its first deletion, or nothing:
  // a file added meanwhile was never checked, one gone would leave the new
  // version short.
  if (!refusal && backup) {
    std::vector<rules::PlannedFile> found;
    for (std::size_t i = 0; i < pairs.size(); ++i) found.push_back({pairs[i].first, pairs[i].second, sizes[i]});
    if (const std::string difference = rules::planDifference(backup->plan, found); !difference.empty())
      refusal = "the files to copy changed since the check: " + difference + ".";
  }
  if (!refusal) {
    // Deletions still queued for this volume are done before any copy.
    const bool deletesFirst = deletevolume && platform::sameVolume(*deletevolume, *board);
    const std::vector<std::string> noDeletions;
    refusal = roomShortage(*board, deletesFirst ? deletelist : noDeletions, pairs, sizes, folders.size());
  }
  if (refusal) {
    // Both lists are cleared, so nothing from an earlier plan runs on; shown is true because the
    // reason is already printed.
    dirlist = {};
    copylist = {};
    termprint("Nothing copied: " + pathText(*refusal));
    return NotListed{*refusal, true};
  }
  dirlist = std::move(folders);
  copylist = std::move(pairs);
  copyvolume = board;
  copysources = sources;

  if (!copylist.empty()) {
    // An empty plan succeeds without touching the tone.
    inctone = rules::toneStep(copylist.size());
    thetone = 400;
  }
  return std::nullopt;
}

// Maps a path under named to the same place under followed. With named C:\w\files and followed
// D:\real, C:\w\files\a.py becomes D:\real\a.py, while C:\w\files2\b.py comes back as given
// because the character after the match is not a separator.
std::string Updater::SourceFolder::reach(const std::string& source) const {
  if (named == followed || !source.starts_with(named)) return source;
  if (source.size() > named.size() && source[named.size()] != '\\') return source;
  return followed + source.substr(named.size());
}

std::vector<std::string> Updater::sourceFiles(const SourceFolder& filespath,
                                              const std::function<void(const std::string&)>& found,
                                              const std::function<void(const platform::FileError&)>& refused) {
  std::vector<std::string> files;
  // Walked where it leads; named as the user names it.
  const std::size_t followedChars = filespath.followed.size();
  platform::walk(
      filespath.followed,
      [&](const platform::WalkStep& step) {
        // The walk reports folders under followed, e.g. D:\real\lib, and swapping that head for
        // named gives C:\w\files\lib. std::min keeps substr in range for a shorter folder.
        const std::string folder = filespath.named + step.folder.substr(std::min(followedChars, step.folder.size()));
        for (const auto& name : step.files) {
          files.push_back(rules::joinPath(folder, name));
          if (found) found(files.back());
        }
      },
      refused);
  return files;
}

Updater::CopyPairs Updater::copyPairs(const std::string& destpath, const std::vector<std::string>& sources,
                                      std::size_t cutchars) {
  CopyPairs pairs;
  for (const auto& source : sources) pairs.emplace_back(source, destpath + source.substr(cutchars));
  return pairs;
}

std::vector<std::string> Updater::destinationFolders(const CopyPairs& pairs) {
  std::set<std::string> paths;  // unique, and ascending by code points as UTF-8 bytes compare
  for (const auto& pair : pairs) {
    std::string folder = rules::folderText(pair.second);
    // The drive part alone, two characters, is left out, so only subfolders are made; the set
    // keeps a folder shared by several files just once.
    if (folder.size() > 2) paths.insert(std::move(folder));
  }
  return {paths.begin(), paths.end()};
}
