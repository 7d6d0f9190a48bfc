#include <gtest/gtest.h>

#include "GuiFixture.h"

using gui_support::WindowTest;

TEST_F(WindowTest, Placeholder) { EXPECT_EQ(window->xpos, 565); }
