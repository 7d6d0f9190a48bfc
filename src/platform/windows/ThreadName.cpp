#include "platform/ThreadName.h"

#include <windows.h>

#include "platform/windows/SystemText.h"

namespace platform {

void nameThisThread(const char* name) {
  // SetThreadDescription exists from Windows 10 on; looked up at run time so
  // that the program still starts on older systems, where threads stay
  // unnamed.
  using Describe = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto describe = reinterpret_cast<Describe>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  auto wide = win::toWide(name);
  if (describe && wide) describe(GetCurrentThread(), wide->c_str());
}

}  // namespace platform
