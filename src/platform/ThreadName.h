#pragma once

namespace platform {

// Names the calling thread as the system's tools show it (ps, top, a
// debugger). Names longer than the system allows are cut; failing to name a
// thread is harmless and goes unreported.
void nameThisThread(const char* name);

}  // namespace platform
