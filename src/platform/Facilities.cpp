/*
 * Keeps one atomic pointer per facility: install stores the address of the caller's object,
 * replacing any earlier one, and each accessor returns that object or throws std::logic_error
 * naming the missing facility. Only the address is kept, so the installed object must outlive
 * every use.
 */
#include "platform/Facilities.h"

#include <atomic>
#include <stdexcept>

namespace platform {
namespace {

// Atomic because the tone thread reaches its speaker while the GUI thread runs.
template <typename T>
struct Slot {
  std::atomic<T*> current{nullptr};
  // The pointer is loaded once, so an install racing a call yields either the old object or the
  // new one, never a half-updated pointer.
  T& get(const char* what) {
    if (T* p = current.load()) return *p;
    throw std::logic_error(std::string("no ") + what + " installed");
  }
};

Slot<Clock> clocks;
Slot<Speaker> speakers;
Slot<DriveTable> drives;
Slot<SerialPorts> ports;

}  // namespace

Clock& clock() { return clocks.get("clock"); }
Speaker& speaker() { return speakers.get("speaker"); }
DriveTable& driveTable() { return drives.get("drive table"); }
SerialPorts& serialPorts() { return ports.get("serial port facility"); }

void install(Clock& c) { clocks.current = &c; }
void install(Speaker& s) { speakers.current = &s; }
void install(DriveTable& d) { drives.current = &d; }
void install(SerialPorts& p) { ports.current = &p; }

}  // namespace platform
