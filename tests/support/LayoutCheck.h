#pragma once
// One line in a screen test: EXPECT_LAYOUT_OK(view) fails with the layout check's report (every visible
// control without size, off screen, covered, or a button without title and picture).
#include <gtest/gtest.h>

#include "platform/uikit/LayoutCheck.h"
#include "platform/uikit/View.h"

#define EXPECT_LAYOUT_OK(view) EXPECT_EQ(::platform::LayoutCheck::report(*(view)), "") << "layout of " #view
