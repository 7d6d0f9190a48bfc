/*
 * Builds the clock, speaker, drive table and serial ports once, as function-local statics that
 * last until exit, and installs each.
 */
#include "platform/Facilities.h"
#include "platform/windows/WindowsDriveTable.h"
#include "platform/windows/WindowsSerialPorts.h"
#include "platform/windows/WindowsSpeaker.h"

namespace platform {

void installSystemFacilities() {
  static SystemClock clock;
  static WindowsSpeaker speaker;
  static WindowsDriveTable drives;
  static WindowsSerialPorts ports;
  install(clock);
  install(speaker);
  install(drives);
  install(ports);
}

}  // namespace platform
