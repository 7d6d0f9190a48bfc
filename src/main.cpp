// Start-up order: the platform's facilities, then the tone thread, and only
// then the GUI toolkit, so that the tone player runs before any window.
#include <wx/init.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "App.h"
#include "MyBeeps.h"
#include "Updater.h"
#include "platform/Diagnostic.h"
#include "platform/Facilities.h"

namespace {

int runWindow(char* programName) {
  // The program takes no command-line options: the toolkit sees only its name.
  int argc = 1;
  char* argv[] = {programName, nullptr};
  wxApp::SetInstance(new App);
  if (!wxEntryStart(argc, argv)) {
    platform::reportError("orvik-utility", "the GUI toolkit could not be started (is there a display?)");
    return 1;
  }
  struct Cleanup {
    ~Cleanup() { wxEntryCleanup(); }
  } cleanup;
  wxTheApp->CallOnInit();
  auto* ex = new Updater(nullptr, "Orvik Utility");  // owned by wx, destroyed on close
  ex->nameLeftKeptFolders();
  ex->Show();
  wxTheApp->OnRun();
  return 0;
}

}  // namespace

int main(int, char** argv) {
  int exitCode = 1;
  try {
    platform::installSystemFacilities();
    MyBeeps::startWorker();
    exitCode = runWindow(argv[0]);
  } catch (const std::exception& e) {
    platform::reportError("orvik-utility", e.what());
  } catch (...) {
    platform::reportError("orvik-utility", "unknown failure");
  }
  // The tone thread is never stopped and may be in the middle of a tone or a
  // pause: it still uses the speaker, the clock and the output writer, so the
  // process ends here rather than destroy those objects under it. What is
  // still queued for standard output ("In OnDestroy" among it) gets a short
  // while to reach its reader; a reader that takes nothing cannot hold the
  // end longer.
  platform::flushOutput(std::chrono::seconds(1));
  std::fflush(nullptr);
  std::_Exit(exitCode);
}
