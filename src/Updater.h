// The utility's one window and the state of the update workflow. Every
// member runs on the GUI thread; nothing here is shared with the tone thread.
#pragma once

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/DriveTable.h"
#include "platform/FileView.h"
#include "platform/KeepFolder.h"
#include "platform/SerialPort.h"
#include "rulesUpdate.h"

class Updater : public wxFrame {
 public:
  Updater(wxWindow* parent, const wxString& title);
  ~Updater() override;

  // Window, Updater.cpp
  void termprint(const wxString& s);

  // The terminal keeps the newest text up to these bounds, its writers
  // calling this after they wrote; UpdaterTerminal.cpp.
  static constexpr long terminalMaxChars = 256 * 1024;
  static constexpr long terminalMaxLines = 5000;
  void keepTerminalBounded();
  void onClose(wxCloseEvent& event);
  void onDestroy(wxWindowDestroyEvent& event);

  // The 10 ms tick and the work lists, UpdaterTick.cpp
  void on_timer(wxTimerEvent& event);

  // Hide and Show, UpdaterView.cpp
  void onbuttonHide(wxCommandEvent& event);
  void onbuttonShow(wxCommandEvent& event);

  // The device's serial console, UpdaterConsole.cpp. The tick calls the
  // handlers with no event.
  void onbuttonStop(wxCommandEvent* event = nullptr);
  void onbuttonStart(wxCommandEvent* event = nullptr);
  void getComPort();
  void openComPort();
  void checkComPort();

  // Update control and button labels, UpdaterLabels.cpp
  void UpdateButtonLabel();
  void nextButtonLabel();
  void onButtonUpdate(wxCommandEvent& event);
  void onButtonCancel(wxCommandEvent& event);

  // List builders, UpdaterDeleteList.cpp and UpdaterCopyList.cpp
  void onbuttonDelete(wxCommandEvent* event = nullptr);
  void onbuttonCopy(wxCommandEvent* event = nullptr);

  // Attributes in the order the constructor sets them.
  wxPanel* panel;
  wxString UpdateLabel;
  wxStaticText* text0;
  wxButton* buttonUpdate;
  wxButton* buttonCancel;
  int xpos;
  wxButton* buttonStop;
  wxButton* buttonStart;
  wxButton* buttonDelete;
  wxButton* buttonCopy;
  wxButton* buttonHide;
  wxButton* buttonShow;
  wxTextCtrl* terminal;
  long tics;
  wxTimer timer;
  std::optional<platform::PortInfo> orvikport;
  std::unique_ptr<platform::SerialPort> serialport;
  std::vector<std::string> deletelist;
  std::vector<std::pair<std::string, std::string>> copylist;
  std::vector<std::string> dirlist;
  int inctone;
  int thetone;
  int updating;
  int actions;
  // The volumes the lists were built for: `deletelist`, and `dirlist` with
  // `copylist`. An item is carried out only while its drive letter still
  // leads to that volume, for a letter is only a name.
  std::optional<platform::Drive> deletevolume;
  std::optional<platform::Drive> copyvolume;
  // What the running update has done, summed up at its end.
  rules::UpdateTally tally;

  // What the running update keeps of the board and changes on it, from its
  // check before the first deletion until it has completed or put the board
  // back; UpdaterKeep.cpp.
  //
  // Paths are compared exactly: on a volume that tells names apart by case,
  // two names that differ only in case are two files, each kept and put
  // back; on FAT a written name that matches a kept one only in case is
  // removed before the kept one goes back, which restores its spelling.
  struct BoardBackup {
    std::unique_ptr<platform::KeepFolder> folder;
    platform::Drive board;
    std::vector<std::string> kept;     // drive paths whose files the folder holds
    std::set<std::string> keptPaths;   // the same, for lookups
    std::set<std::string> changed;     // paths deleted or written, or about to be
    std::vector<std::string> made;     // folders created, those on the way included
    std::vector<std::string> written;  // files copied or being copied, in that order
    // The copy checked before the first deletion: what step 30 queues must
    // be exactly this.
    std::vector<rules::PlannedFile> plan;
    // Putting the board back, one item a tick, taken from the end.
    struct Item {
      enum class Kind { removeFile, removeFolder, putBack } kind;
      std::string path;
    };
    bool puttingBack = false;
    std::vector<Item> todo;
    int notBack = 0;
    int waitedTicks = 0;  // for the volume to come back
  };
  // 10 s of ticks.
  static constexpr int volumeWaitTicks = 1000;
  std::optional<BoardBackup> backup;

  // The folder `files` as the user names it and as it is reached, through
  // whatever symbolic links lead to it; the copy list names its sources as
  // the user does, and the copy reads them where they are.
  struct SourceFolder {
    std::string named;
    std::string followed;
    std::string reach(const std::string& source) const;
  };
  SourceFolder copysources;

  // Start-up: names each folder of kept board files that an update which did
  // not finish left in the temporary folder; UpdaterKeep.cpp.
  void nameLeftKeptFolders();

 private:
  static constexpr int panelWidth = 600;
  static constexpr int panelHeight = 400;
  int x();

  // Safety of the work lists, UpdaterSafety.cpp
  using CopyPairs = std::vector<std::pair<std::string, std::string>>;
  bool onListedVolume(const std::string& path, std::optional<platform::Drive>& listed, const wxString& undone);
  // The text of the failure being handled; call only inside a catch.
  static std::string currentFailure();
  // Shows the failure being handled in the terminal and counts it; the
  // caller lets it go on to the error output.
  void itemFailed(const wxString& undone);
  // The update's steps 20, 30 and 40 around the builders and the console.
  void deleteStep();
  void copyStep();
  void restartStep();
  void checkBeforeDeleting();
  // Why the update's files cannot replace the board's, or empty when they
  // can; fills the plan it checked and the folder it came from.
  std::string copyProblem(const platform::Drive& board, CopyPairs& pairs, std::vector<std::uint64_t>& sizes,
                          SourceFolder& sources);
  // The board's serial port failed between the stop and the restart: a board
  // that resets may be running again, so the copy does not complete.
  void portWentAway(const std::string& why);
  // The size of every source as it opens for reading; FileError naming one
  // that does not.
  static std::vector<std::uint64_t> sourceSizes(const CopyPairs& pairs, const SourceFolder& sources);
  std::optional<std::string> roomShortage(const platform::Drive& board, const std::vector<std::string>& deletions,
                                          const CopyPairs& pairs, const std::vector<std::uint64_t>& sourceBytes,
                                          std::size_t newFolders);
  // Delete and Copy wait for no update: a click while one runs only says so.
  bool refusedWhileUpdating(const wxCommandEvent* event, const char* button);

  // Builds dirlist and copylist; when it does not, why, and whether it
  // said so in the terminal already. UpdaterCopyList.cpp.
  struct NotListed {
    std::string why;
    bool shown = false;
  };
  std::optional<NotListed> listCopies();

  // The backup, UpdaterKeep.cpp. Keeps the files the plan deletes or
  // replaces; the reason when it cannot.
  std::string keepBoard(const platform::Drive& board, const CopyPairs& pairs, const std::vector<std::uint64_t>& sizes,
                        const SourceFolder& sources);
  // Keeps what the copy list replaces and was not kept yet; false when one cannot be kept.
  bool keepReplaced();
  // Drops the work left and queues what puts the board back as it was.
  void beginPuttingBack();
  void putBackOne();
  void finishPuttingBack(const std::string& notBack);
  // Called at the restart: a complete update no longer needs its backup.
  bool backupDone();
  void noteWritten(const std::string& target);
  // Makes a folder and those missing on the way to it, noting each it makes.
  void makeFolderNoted(const std::string& folder);
  // The CIRCUITPY volume at a root the lookup found, or no value when the
  // letter has come to lead elsewhere since.
  static std::optional<platform::Drive> boardAt(const std::string& root);

  // The copy plan, UpdaterCopyList.cpp: every file below `files` in walk
  // order, named below the folder as the user names it, and each one's
  // destination below destpath.
  static std::vector<std::string> sourceFiles(const SourceFolder& filespath,
                                              const std::function<void(const std::string&)>& found = {},
                                              const std::function<void(const platform::FileError&)>& refused = {});
  static CopyPairs copyPairs(const std::string& destpath, const std::vector<std::string>& sources,
                             std::size_t cutchars);
  // The folders that directly hold a destination, each once, ascending.
  static std::vector<std::string> destinationFolders(const CopyPairs& pairs);
  // Where a copy lands: a bare drive receives the file under its own name.
  static std::string copyTarget(const std::string& source, const std::string& destination);
  // Sets a button's label only when its text differs: wxGTK relayouts even
  // for an unchanged label, and the tick relabels 100 times a second.
  static void setLabelIfChanged(wxButton* button, const wxString& label);
};
