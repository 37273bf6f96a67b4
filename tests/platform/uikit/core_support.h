#pragma once
// Shared set-up of the UI layer's tests: a fresh main loop on a manual clock, no windows, default screen.
#include <gtest/gtest.h>

#include <ostream>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/StatusBar.h"
#include "platform/uikit/View.h"
#include "platform/uikit/Window.h"

namespace platform {
inline std::ostream& operator<<(std::ostream& o, const Point& p) { return o << "(" << p.x << ", " << p.y << ")"; }
inline std::ostream& operator<<(std::ostream& o, const Size& s) { return o << "(" << s.width << " x " << s.height << ")"; }
inline std::ostream& operator<<(std::ostream& o, const Rect& r) {
    return o << "(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}
}  // namespace platform

namespace uitest {

class UITest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& loop = platform::RunLoop::main();
        loop.bindToCurrentThread();
        loop.reset();
        loop.useManualClock();
        platform::Window::resetAll();
        platform::Screen::mainScreen().reset();
        platform::StatusBar::shared().reset();
        platform::View::setAnimationsEnabled(true);
    }
    void TearDown() override {
        platform::Window::resetAll();
        auto& loop = platform::RunLoop::main();
        loop.reset();
        loop.useRealClock();
    }
    // Runs what is due now, then moves the manual clock on.
    static void advance(double seconds) {
        auto& loop = platform::RunLoop::main();
        loop.runPending();
        loop.advance(seconds);
        loop.runPending();
    }
};

}  // namespace uitest
