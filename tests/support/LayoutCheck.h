#pragma once
// One line in a screen test: EXPECT_LAYOUT_OK(view) fails with the layout check's report (every visible
// control without size, off screen, covered, or a button without title and picture, and text drawn
// over other text).
#include <gtest/gtest.h>

#include "platform/uikit/LayoutCheck.h"
#include "platform/uikit/View.h"

#define EXPECT_LAYOUT_OK(view) EXPECT_EQ(::platform::LayoutCheck::report(*(view)), "") << "layout of " #view

#include "platform/render/Snapshot.h"

// A screen shown by a test: its layout must pass the check, and with $KUV_SNAPSHOT_DIR set a picture of
// the whole screen is left there as "<name>.png" for a person to look at.
#define EXPECT_SCREEN_OK(view, name)                                                             \
    do {                                                                                         \
        EXPECT_LAYOUT_OK(view);                                                                  \
        ::platform::Snapshot::writeScreenIfRequested(name);                                      \
    } while (0)
