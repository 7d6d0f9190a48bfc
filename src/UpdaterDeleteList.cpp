/*
 * Builds the deletion list for the Delete button: walks every file on the CIRCUITPY volume, sorts
 * each into deletelist or a local keep list by the rules, binds the list to that volume in
 * deletevolume, and prints both lists in the terminal.
 */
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
  std::vector<std::string> keeplist;
  // The old list is replaced, not extended, so a second click does not queue a path twice.
  deletelist = {};
  deletevolume = board;

  platform::walk(
      *root,
      [&](const platform::WalkStep& step) {
        for (const auto& name : step.files) {
          std::string path = rules::joinPath(step.folder, name);
          // The program's own interrupted copies go, wherever they lie.
          const bool remove = rules::isLeftoverCopy(name) || rules::deletionVerdict(path) == rules::Verdict::remove;
          (remove ? deletelist : keeplist).push_back(std::move(path));
        }
      },
      [this](const platform::FileError& refused) { termprint(pathText(refused.what())); });

  termprint("delete:");
  for (const auto& path : deletelist) termprint("  -" + pathText(path));
  termprint("keep:");
  for (const auto& path : keeplist) termprint("  +" + pathText(path));

  if (!deletelist.empty()) {
    // As with the copy list, only a non-empty list starts the tone, with its step set from the
    // count.
    inctone = rules::toneStep(deletelist.size());
    thetone = 400;
  }
}
