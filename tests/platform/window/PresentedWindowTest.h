#pragma once
// A key window with presentation on: what the window's own drawing sees (animations run, changes are
// marked) rather than the instant model the other screen tests use.
#include <memory>

#include "platform/uikit/Presentation.h"
#include "platform/uikit/Window.h"
#include "tests/platform/uikit/core_support.h"

namespace windowtest {

class PresentedWindowTest : public uitest::UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        platform::Presentation::reset();
        platform::Presentation::setEnabled(true);
        window = platform::Window::create();
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        platform::Presentation::setEnabled(false);
        platform::Presentation::reset();
        UITest::TearDown();
    }
    std::shared_ptr<platform::Window> window;
};

}  // namespace windowtest
