#include <gtest/gtest.h>

#include "MyBeeps.h"
#include "TestFacilities.h"

TEST(Beeper, Placeholder) {
  testing_support::RecordingSpeaker speaker;
  testing_support::FakeClock clock;
  MyBeeps::Beeper b(speaker, clock);
}
