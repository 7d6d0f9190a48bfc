#include <wx/wupdlock.h>

#include <set>

#include "OrvikStuff.h"
#include "Updater.h"
#include "UpdaterPathText.h"
#include "platform/Diagnostic.h"
#include "platform/FileView.h"
#include "rules.h"

void Updater::onbuttonCopy(wxCommandEvent*) {
  platform::diag("onbuttonCopy");
  if (!serialport) return;
  // Thousands of lines go to the terminal: it redraws once, at the end.
  wxWindowUpdateLocker oneRedraw(terminal);
  termprint("onbuttonCopy");
  std::optional<std::string> root = OrvikStuff::get_CP_drive();
  if (!root) {
    platform::diag("bad drive");
    return;
  }
  if (root->size() < 3 || (*root)[1] != ':' || (*root)[2] != '\\') {
    platform::diag("bad drive", *root);
    return;
  }
  const std::string destpath = root->substr(0, 2);
  termprint("destpath:" + pathText(destpath));

  std::string file_path;
  try {
    file_path = platform::absolutePath(".");
  } catch (const std::exception& e) {
    termprint("error file_path:" + pathText(e.what()));
    return;
  } catch (...) {
    termprint("error file_path:unknown failure");
    return;
  }
  termprint("file_path:" + pathText(file_path));
  termprint(pathText(rules::lastCharacters(file_path, 4)));
  const std::string filespath = rules::joinPath(file_path, "files");
  termprint("filespath:" + pathText(filespath));

  std::vector<std::string> copysrclist;
  platform::walk(
      filespath,
      [&](const platform::WalkStep& step) {
        for (const auto& name : step.files) {
          copysrclist.push_back(rules::joinPath(step.folder, name));
          termprint("   file:" + pathText(copysrclist.back()));
        }
      },
      [this](const platform::FileError& refused) { termprint(pathText(refused.what())); });

  const std::string prefix = rules::commonPath(copysrclist);
  termprint("prefix:" + pathText(prefix));
  const std::size_t cutchars = prefix.size();

  std::vector<std::pair<std::string, std::string>> pairs;
  std::set<std::string> paths;  // unique, and ascending by code points as UTF-8 bytes compare
  for (const auto& source : copysrclist) {
    std::string destination = destpath + source.substr(cutchars);
    std::string folder = rules::folderText(destination);
    if (folder.size() > 2) paths.insert(folder);
    platform::diag(folder, destination);
    pairs.emplace_back(source, std::move(destination));
  }

  dirlist = std::vector<std::string>(paths.begin(), paths.end());
  platform::diag("=====");
  for (const auto& folder : dirlist) platform::diag(folder);
  copylist = std::move(pairs);

  termprint("------");
  for (std::size_t i = 0; i < copylist.size(); ++i)
    termprint(std::to_string(i + 1) + " " + pathText(copylist[i].first) + "->" + pathText(copylist[i].second));

  if (!copylist.empty()) {
    inctone = rules::toneStep(copylist.size());
    thetone = 400;
  }
}
