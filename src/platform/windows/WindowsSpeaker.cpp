#include "platform/windows/WindowsSpeaker.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/Diagnostic.h"
#include "platform/windows/SystemText.h"

namespace platform {

bool WindowsSpeaker::tone(int hertz, int milliseconds) {
  // Beep refuses frequencies outside 37..32767 Hz and says so through its result.
  if (Beep(static_cast<DWORD>(std::max(hertz, 0)), static_cast<DWORD>(std::max(milliseconds, 0)))) return true;
  const DWORD code = GetLastError();
  reportError("speaker", "cannot play a tone of " + std::to_string(hertz) + " Hz: " + win::errorText(code));
  return false;
}

}  // namespace platform
