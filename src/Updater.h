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
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/DriveTable.h"
#include "platform/FileView.h"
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
  void deleteStep();
  void checkBeforeDeleting();
  std::optional<std::string> roomShortage(const platform::Drive& board, const std::vector<std::string>& deletions,
                                          const CopyPairs& pairs, std::size_t newFolders);
  // The CIRCUITPY volume at a root the lookup found, or no value when the
  // letter has come to lead elsewhere since.
  static std::optional<platform::Drive> boardAt(const std::string& root);

  // The copy plan, UpdaterCopyList.cpp: every file below `files` in walk
  // order, and each one's destination below destpath.
  static std::vector<std::string> sourceFiles(const std::string& filespath,
                                              const std::function<void(const std::string&)>& found = {},
                                              const std::function<void(const platform::FileError&)>& refused = {});
  static CopyPairs copyPairs(const std::string& destpath, const std::vector<std::string>& sources,
                             std::size_t cutchars);
  // The folders that directly hold a destination, each once, ascending.
  static std::vector<std::string> destinationFolders(const CopyPairs& pairs);
  // Sets a button's label only when its text differs: wxGTK relayouts even
  // for an unchanged label, and the tick relabels 100 times a second.
  static void setLabelIfChanged(wxButton* button, const wxString& label);
};
