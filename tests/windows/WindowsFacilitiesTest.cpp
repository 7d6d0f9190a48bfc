#include <gtest/gtest.h>

#include "WineDrives.h"
#include "platform/Facilities.h"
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

}  // namespace
