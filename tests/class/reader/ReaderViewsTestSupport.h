#pragma once
// Shared set-up of the reader view tests: a fresh sandbox (settings and the current user), a main loop on
// the manual clock, no windows, the default screen; and a page view that carries the comment playback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "class/comment/TucaoView.h"
#include "class/common/AppGlobalData.h"
#include "class/common/UserConfig.h"
#include "class/model/TucaoDTO.h"
#include "class/model/User.h"
#include "class/reader/TucaoPlaybackView.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Image.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/View.h"
#include "platform/uikit/Window.h"
#include "tests/support/LoginKeyForTests.h"

namespace readertest {

class ReaderViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kuv-reader-views-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        platform::Sandbox::setRoot(dir_ + "/home");
        platform::UserDefaults::standard().reloadForTests();
        AppGlobalData::resetForTests();
        UserConfig::resetForTests();
        auto& loop = platform::RunLoop::main();
        loop.bindToCurrentThread();
        loop.reset();
        loop.useManualClock();
        platform::Window::resetAll();
        platform::Screen::mainScreen().reset();
        platform::NotificationCenter::defaultCenter().reset();
    }
    void TearDown() override {
        platform::Window::resetAll();
        auto& loop = platform::RunLoop::main();
        loop.reset();
        loop.useRealClock();
        platform::NotificationCenter::defaultCenter().reset();
        platform::waitForPoolIdle();
        AppGlobalData::resetForTests();
        UserConfig::resetForTests();
        platform::files::removeAll(dir_);
    }
    // Runs what is due now, then moves the manual clock on (every timer fires at its own time).
    static void advance(double seconds) {
        auto& loop = platform::RunLoop::main();
        loop.runPending();
        loop.advance(seconds);
        loop.runPending();
    }
    static void logIn(const std::string& userId) {
        auto user = AppGlobalData::shareAppGlobalData()->user();
        user->setKey(kuvtest::loginKey(std::string("key-") + userId));
        user->setUserId(userId);
    }
    std::string dir_;
};

// A page view as the page views of the reader make it: an overlay tagged 257 over its bounds.
class TestPageView : public TucaoPlaybackView {
public:
    bool onScreen = true;
    bool takesOff = true;
    std::shared_ptr<const platform::Image> picture;

    explicit TestPageView(const platform::Rect& frame) : TucaoPlaybackView(frame) {}
    static std::shared_ptr<TestPageView> make(const platform::Rect& frame,
                                              std::shared_ptr<const platform::Image> picture) {
        auto view = std::make_shared<TestPageView>(frame);
        auto overlay = platform::View::create(view->bounds());
        overlay->setTag(kContainViewTag);
        overlay->setUserInteractionEnabled(false);
        view->addSubview(overlay);
        view->setContainView(overlay);
        view->picture = picture;
        view->setTucaoNumPerPage(tucaoNumPerPageForPicture(picture));
        return view;
    }
    bool isTucaoPageOnScreen() const override { return onScreen; }
    std::shared_ptr<const platform::Image> tucaoPicture() const override { return picture; }
    bool resetTakesCommentViewsOff() const override { return takesOff; }

    // Positions (in tucaoViewLists) of the comment views lying on the overlay, in list order.
    std::vector<int> shownPositions() const {
        std::vector<int> out;
        const auto& list = tucaoViewLists();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i]->superview() == containView()) out.push_back(int(i));
        return out;
    }
    size_t commentViewsOnOverlay() const {
        size_t n = 0;
        for (auto& v : containView()->subviews())
            if (std::dynamic_pointer_cast<TucaoView>(v)) ++n;
        return n;
    }
};

inline std::shared_ptr<TucaoDTO> makeTucao(int i, const std::string& userId = "7") {
    auto dto = TucaoDTO::init();
    dto->setTucaoId("t" + std::to_string(i));
    dto->setContent("吐槽" + std::to_string(i));
    dto->setUserId(userId);
    dto->setX(20 * (i % 20));
    dto->setY(30 * (i % 25));
    dto->setWidth(150);
    dto->setHeight(40);
    return dto;
}

inline TucaoPlaybackView::TucaoViews makeTucaoViews(int count) {
    TucaoPlaybackView::TucaoViews views;
    for (int i = 0; i < count; ++i) views.push_back(TucaoView::initWithTucao(makeTucao(i)));
    return views;
}

// A 600 × 900 picture: 12 comments per comment page.
inline std::shared_ptr<const platform::Image> pagePicture(int w = 600, int h = 900) {
    return platform::Image::solidColor(w, h, platform::Color8{200, 200, 200, 255});
}

}  // namespace readertest
