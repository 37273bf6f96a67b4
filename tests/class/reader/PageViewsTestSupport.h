#pragma once
// Shared pieces of the page view, page scroller, strip and chapter panel tests: stand-in reading
// controllers that record what the views ask of them, a recorder of the reader's notifications, and
// page pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/common/Notices.h"
#include "ReaderViewsTestSupport.h"
#include "class/common/UserConfig.h"
#include "class/reader/LoadingView.h"
#include "class/reader/ReaderHosts.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/Image.h"
#include "platform/uikit/ViewController.h"

namespace pagetest {

class FakePagedReader : public platform::ViewController, public PagedReaderHost {
public:
    static std::shared_ptr<FakePagedReader> init() { return std::make_shared<FakePagedReader>(); }
    std::vector<int64_t> requests;
    int reloads = 0;
    int backs = 0;
    std::vector<bool> menus;
    std::vector<std::optional<std::string>> skips;
    int state = 0;

    void requestPageWithIndex(int64_t slot) override { requests.push_back(slot); }
    void loadingCurrentPage() override { ++reloads; }
    void backPreviousPage() override { ++backs; }
    void showMenuView(bool hidden) override { menus.push_back(hidden); }
    int getCurrentScreenState() const override { return state; }
    void skipeToChapterWithChapterId(const std::optional<std::string>& id) override { skips.push_back(id); }
};

class FakeStripReader : public platform::ViewController, public StripReaderHost {
public:
    static std::shared_ptr<FakeStripReader> init() { return std::make_shared<FakeStripReader>(); }
    std::vector<std::optional<std::string>> skips;
    int logins = 0;
    void skipeToChapterWithChapterId(const std::optional<std::string>& id) override { skips.push_back(id); }
    void loginMethod() override { ++logins; }
};

// Every post of the reader's notifications, in order; "turnToNextPage" is written with its direction
// ("turnToNextPage:left").
class NotificationLog {
public:
    NotificationLog() {
        tokens_.push_back(kTurnToNextPage.observe(
            [this](const std::string& direct) { posts.push_back(kTurnToNextPage.name() + ":" + direct); }));
        for (const Notice<>* notice : {&kPictureViewToolBar, &kUpdateData, &kCheckFirstPageOrNetWork})
            tokens_.push_back(notice->observe([this, notice] { posts.push_back(notice->name()); }));
    }
    ~NotificationLog() {
        for (auto t : tokens_) platform::NotificationCenter::defaultCenter().removeToken(t);
    }
    NotificationLog(const NotificationLog&) = delete;
    NotificationLog& operator=(const NotificationLog&) = delete;
    std::vector<std::string> posts;

private:
    std::vector<uint64_t> tokens_;
};

// A page-like picture: light paper with dark panel borders and a coloured band, so a snapshot shows
// where it lies.
inline std::shared_ptr<const platform::Image> bandedPagePicture(int w, int h,
                                                                platform::Color8 band = {90, 140, 220, 255}) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            platform::Color8 c{245, 240, 225, 255};
            const bool border = x < 8 || x >= w - 8 || y < 8 || y >= h - 8 || (y % (h / 3) < 6);
            if (border) c = {40, 40, 40, 255};
            else if (y > h / 3 + 20 && y < h / 3 + 60) c = band;
            uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = c.a;
        }
    return platform::Image::fromRGBA(w, h, px.data(), px.size());
}

// The page placeholders lying on a view, topmost last.
inline std::vector<std::shared_ptr<LoadingView>> placeholders(const std::shared_ptr<platform::View>& view) {
    std::vector<std::shared_ptr<LoadingView>> out;
    if (!view) return out;
    for (const auto& sub : view->subviews())
        if (auto p = std::dynamic_pointer_cast<LoadingView>(sub)) out.push_back(p);
    return out;
}

// The reader views in portrait on a 320 × 568 screen, on the manual clock.
class PageViewsTest : public readertest::ReaderViewsTest {
protected:
    void SetUp() override {
        readertest::ReaderViewsTest::SetUp();
        UserConfig::shareUserConfigInstance()->setIsVerticalScreen(true);
    }
};

}  // namespace pagetest
