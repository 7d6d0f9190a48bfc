// The operating system's facilities as the program reaches them. Production
// installs the real ones at start-up; tests install their own. Using one that
// was never installed throws.
#pragma once

#include "platform/Clock.h"
#include "platform/DriveTable.h"
#include "platform/SerialPort.h"
#include "platform/Speaker.h"

namespace platform {

Clock& clock();
Speaker& speaker();
DriveTable& driveTable();
SerialPorts& serialPorts();

void install(Clock& c);
void install(Speaker& s);
void install(DriveTable& d);
void install(SerialPorts& p);

// Installs this operating system's real facilities (one source per system).
void installSystemFacilities();

}  // namespace platform
