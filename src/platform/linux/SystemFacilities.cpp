/*
 * Builds the Linux clock, speaker, drive table and serial port facilities and installs each of
 * them.
 */
#include "platform/Facilities.h"
#include "platform/linux/AlsaSpeaker.h"
#include "platform/linux/LinuxSerialPorts.h"
#include "platform/linux/MountDriveTable.h"

namespace platform {

void installSystemFacilities() {
  // These statics are built on the first call only and live until the program ends, so later calls
  // install the same objects.
  static SystemClock clock;
  static AlsaSpeaker speaker;
  static MountDriveTable drives;
  static LinuxSerialPorts ports;
  install(clock);
  install(speaker);
  install(drives);
  install(ports);
}

}  // namespace platform
