#include <wx/wupdlock.h>

#include "OrvikStuff.h"
#include "Updater.h"
#include "UpdaterPathText.h"
#include "platform/Diagnostic.h"
#include "platform/FileView.h"
#include "rules.h"
#include "rulesUpdate.h"

void Updater::onbuttonDelete(wxCommandEvent* event) {
  platform::diag("onbuttonDelete");
  if (refusedWhileUpdating(event, "Delete")) return;
  if (!serialport) return;
  std::optional<std::string> root = OrvikStuff::get_CP_drive();
  if (!root || root->size() < 2 || (*root)[1] != ':') {
    platform::diag("bad drive");
    return;
  }
  const std::optional<platform::Drive> board = boardAt(*root);
  if (!board) {
    platform::diag("bad drive");
    return;
  }
  // Thousands of lines go to the terminal: it redraws once, at the end.
  wxWindowUpdateLocker oneRedraw(terminal);
  std::vector<std::string> pathlist;
  std::vector<std::string> keeplist;
  deletelist = {};
  deletevolume = board;

  std::vector<bool> leftover;  // the program's own interrupted copies, wherever they lie
  platform::walk(
      *root,
      [&](const platform::WalkStep& step) {
        for (const auto& name : step.files) {
          pathlist.push_back(rules::joinPath(step.folder, name));
          leftover.push_back(rules::isLeftoverCopy(name));
        }
      },
      [this](const platform::FileError& refused) { termprint(pathText(refused.what())); });

  for (std::size_t i = 0; i < pathlist.size(); ++i) {
    const bool remove = leftover[i] || rules::deletionVerdict(pathlist[i]) == rules::Verdict::remove;
    (remove ? deletelist : keeplist).push_back(pathlist[i]);
  }

  termprint("delete:");
  for (const auto& path : deletelist) termprint("  -" + pathText(path));
  termprint("keep:");
  for (const auto& path : keeplist) termprint("  +" + pathText(path));

  if (!deletelist.empty()) {
    inctone = rules::toneStep(deletelist.size());
    thetone = 400;
  }
}
