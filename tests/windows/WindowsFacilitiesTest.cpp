/*
 * Smoke-tests the Windows facilities: it installs the system's own clock, speaker, drive table and
 * serial ports, plays a short tone through the speaker, and checks that a thread's new name is the
 * one the system reports.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "WineDrives.h"
#include "platform/Facilities.h"
#include "platform/ThreadName.h"
#include "platform/windows/WindowsSpeaker.h"

namespace {

TEST(WindowsFacilities, InstallsTheSystemsOwn) {
  platform::installSystemFacilities();
  EXPECT_NO_THROW(platform::clock());
  EXPECT_NO_THROW(platform::speaker());
  EXPECT_TRUE(platform::driveTable().drive('c'));
  EXPECT_NO_THROW(platform::serialPorts().list());
}

TEST(WindowsSpeaker, PlaysThroughBeep) {
  platform::WindowsSpeaker speaker;
  EXPECT_TRUE(speaker.tone(880, 20));
}

TEST(ThreadName, NamesTheCallingThread) {
  using ReadName = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // Looked up at run time rather than linked, so a system without GetThreadDescription skips
  // instead of failing to load.
  const auto readName = reinterpret_cast<ReadName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (!readName) GTEST_SKIP() << "this system names no threads";
  std::wstring name;
  // The name is read inside the thread that set it, because nameThisThread names only the calling
  // thread; the system allocates the returned text, and LocalFree releases it.
  std::thread([&] {
    platform::nameThisThread("beeper_worker");
    PWSTR description = nullptr;
    if (SUCCEEDED(readName(GetCurrentThread(), &description))) {
      name = description;
      LocalFree(description);
    }
  }).join();
  EXPECT_EQ(name, L"beeper_worker");
}

}  // namespace
