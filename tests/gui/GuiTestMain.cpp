// The window tests run inside one real wx application under a virtual
// display. The tone thread gets a recording speaker and real time; the
// window's own pauses get the fake clock, so tests never wait for them.
#include <gmock/gmock.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>

#include "App.h"
#include "GuiFixture.h"
#include "MyBeeps.h"
#include "platform/Facilities.h"
#include "platform/linux/LinuxSerialPorts.h"

namespace gui_support {

testing_support::FakeClock& clock() {
  static testing_support::FakeClock c;
  return c;
}
testing_support::RecordingSpeaker& speaker() {
  static testing_support::RecordingSpeaker s;
  return s;
}
testing_support::FolderDriveTable& drives() {
  static testing_support::FolderDriveTable d;
  return d;
}

}  // namespace gui_support

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  static platform::SystemClock realTime;
  platform::install(realTime);
  platform::install(gui_support::speaker());
  MyBeeps::startWorker();
  platform::install(gui_support::clock());
  platform::install(gui_support::drives());
  // Every window's tick searches the serial ports; by default it finds none.
  static platform::LinuxSerialPorts noPorts(FIXTURES_DIR "/sysfs-empty");
  platform::install(noPorts);

  wxApp::SetInstance(new App);
  int wxArgc = 1;
  if (!wxEntryStart(wxArgc, argv)) {
    fprintf(stderr, "no display: run the window tests under xvfb-run\n");
    return 1;
  }
  int rc = RUN_ALL_TESTS();
  wxEntryCleanup();
  // The tone thread still runs on the clock and the speaker above; as in the
  // program, the process ends without destroying them under it.
  std::fflush(nullptr);
  std::_Exit(rc);
}
