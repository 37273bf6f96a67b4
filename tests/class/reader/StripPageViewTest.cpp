// The strip page view: the strip page height rule and Utility::checkRect as tables, the page view's
// layout with and without the gap, and its tap zones on the manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "PageViewsTestSupport.h"
#include "class/common/Utility.h"
#include "class/model/Page1.h"
#include "class/reader/ComicViewScrollView.h"
#include "class/reader/VerticalImageView.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"

using namespace platform;
using pagetest::bandedPagePicture;
using pagetest::NotificationLog;

namespace {

std::shared_ptr<Page1> stripPage(int64_t w, int64_t h, int64_t index = 0) {
    auto p = Page1::init();
    p->setWidth(w);
    p->setHeight(h);
    p->setIndex(index);
    p->setPageId("p" + std::to_string(index));
    return p;
}

class StripPageViewTest : public pagetest::PageViewsTest {};

struct StripHeightCase {
    int64_t width, height;
    double stripWidth;
    bool portrait;
    std::optional<double> k;  // the page view's height, or no page view
};

TEST_F(StripPageViewTest, StripPageHeightRule) {
    const double H = 568;  // portrait minimum: 568 / 3 + 20, in single precision 209.3333282470703
    const std::vector<StripHeightCase> cases = {
        {800, 1200, 320, true, 480},
        {800, 200, 320, true, 209.3333282470703},     // raised to the portrait minimum
        {800, 200, 568, false, 142},                  // no minimum in landscape
        {1080, 4000, 320, true, 1185.1851806640625},  // rounded to single precision
        {7, 10, 320, true, 457.1428527832031},
        {3, 1000, 320, true, 106666.6640625},
        {640, 1136, 320, false, 568},
        {0, 1200, 320, true, std::nullopt},  // no size to divide by: no page view
        {800, 0, 320, true, 209.3333282470703},
        {800, 0, 320, false, std::nullopt},      // an empty rectangle
        {-800, 1200, 320, false, std::nullopt},  // a negative stored size: no page view
        {-800, 1200, 320, true, std::nullopt},
        {800, -1200, 320, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " at " << c.stripWidth
                                          << (c.portrait ? " portrait" : " landscape"));
        auto frame =
            VerticalImageView::stripFrameForPage(*stripPage(c.width, c.height), c.stripWidth, c.portrait, H);
        ASSERT_EQ(frame.has_value(), c.k.has_value());
        if (!frame) continue;
        EXPECT_EQ(frame->x(), 0);
        EXPECT_EQ(frame->y(), 0);
        EXPECT_EQ(frame->width(), c.stripWidth);
        EXPECT_EQ(frame->height(), *c.k);
    }
}

TEST_F(StripPageViewTest, CheckRectRefusesEmptyInfiniteAndNotANumber) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::pair<Rect, bool>> cases = {
        {Rect(0, 0, 320, 480), true},   {Rect(0, 0, 320, 0), false},  {Rect(0, 0, 0, 480), false},
        {Rect(0, 0, 0, 0), false},      {Rect(10, -5, 1, 1), true},   {Rect(0, 0, 320, nan), false},
        {Rect(nan, 0, 320, 480), false}, {Rect(0, 0, inf, 480), false}, {Rect(inf, inf, 0, 0), false},
        {Rect(0, 0, 320, -480), true},
    };
    for (const auto& [rect, ok] : cases) {
        SCOPED_TRACE(::testing::Message() << rect.x() << "," << rect.y() << "," << rect.width() << "," << rect.height());
        EXPECT_EQ(Utility::checkRect(rect), ok);
    }
}

TEST_F(StripPageViewTest, APageShowsItsNumberUntilThePictureCoversIt) {
    auto view = VerticalImageView::initWithFrame_totalIndex_page1_verticalComic(
        Rect(0, 0, 320, 480), 12, stripPage(800, 1200, 2), false);
    EXPECT_EQ(view->totalIndex(), 12);
    EXPECT_EQ(view->containView()->tag(), 257);
    EXPECT_EQ(view->containView()->backgroundColor(), Color::black());
    EXPECT_EQ(view->indexLabel()->text(), "3");
    EXPECT_EQ(view->indexLabel()->font(), Font::named("Helvetica-Bold", 60));
    EXPECT_EQ(view->indexLabel()->frame(), Rect(0, 0, 320, 470));
    EXPECT_EQ(view->comicImage()->frame(), Rect(0, 0, 320, 470));  // 1200 × 320 / 800 − 10
    // The picture lies above the label.
    const auto& subs = view->containView()->subviews();
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(subs[1], view->comicImage());

    auto picture = bandedPagePicture(600, 900);
    view->setPhoto(picture);
    EXPECT_EQ(view->comicImage()->image(), picture);
    EXPECT_EQ(view->tucaoNumPerPage(), 12);
    view->setPhoto(bandedPagePicture(300, 450));  // every call replaces the picture
    EXPECT_EQ(view->tucaoNumPerPage(), 3);

    view->setFrame(Rect(0, 0, 320, 600));
    view->layoutScrollViewAnimated(true);
    EXPECT_EQ(view->containView()->frame(), Rect(0, 0, 320, 600));
    EXPECT_EQ(view->comicImage()->frame(), Rect(0, 0, 320, 590));
}

TEST_F(StripPageViewTest, StripComicsHaveNoGapAndShortPicturesAreCentred) {
    auto strip = VerticalImageView::initWithFrame_totalIndex_page1_verticalComic(Rect(0, 0, 320, 480), 0,
                                                                                 stripPage(800, 1200), true);
    EXPECT_EQ(strip->indexLabel()->frame(), Rect(0, 0, 320, 480));
    EXPECT_EQ(strip->comicImage()->frame(), Rect(0, 0, 320, 480));
    EXPECT_NE(strip->containView()->backgroundColor(), Color::black());

    // 800 × 200 at 320 is 70 high (less the gap): centred in its 209-point page view.
    auto shortPage = VerticalImageView::initWithFrame_totalIndex_page1_verticalComic(
        Rect(0, 0, 320, 209.3333282470703), 0, stripPage(800, 200), false);
    EXPECT_EQ(shortPage->comicImage()->frame().height(), 70);
    EXPECT_NEAR(shortPage->comicImage()->center().y, 209.3333282470703 / 2, 1e-9);

    // A zero width stands for the screen's; a page without a stored width is not divided.
    auto noWidth = VerticalImageView::initWithFrame_totalIndex_page1_verticalComic(Rect(0, 0, 0, 300), 0,
                                                                                   stripPage(0, 2), false);
    EXPECT_EQ(noWidth->frame().width(), 320);
    EXPECT_EQ(noWidth->comicImage()->frame().height(), 640);
    EXPECT_FALSE(noWidth->setTucaoDisplayFrameWithView(readertest::makeTucaoViews(1)[0]));  // no picture yet
}

class StripTapsTest : public StripPageViewTest {
protected:
    void SetUp() override {
        StripPageViewTest::SetUp();
        screen = View::create(Rect(0, 0, 320, 568));
        strip = ComicViewScrollView::initWithFrame(Rect(0, 0, 320, 568));
        screen->addSubview(strip);
        for (int i = 0; i < 3; ++i) {
            auto view = VerticalImageView::initWithFrame_totalIndex_page1_verticalComic(
                Rect(0, 0, 320, 480), i, stripPage(800, 1200, i), false);
            view->setFrame(Rect(0, 480.0 * i, 320, 480));
            strip->containView()->addSubview(view);
        }
        strip->containView()->setFrame(Rect(0, 0, 320, 1440));
        strip->setContentSize(Size(320, 1440));
    }
    double offset() const { return strip->contentOffset().y; }
    std::shared_ptr<View> screen;
    std::shared_ptr<ComicViewScrollView> strip;
};

TEST_F(StripTapsTest, TopQuarterScrollsUpAndReportsTheTop) {
    NotificationLog log;
    screen->simulateTap(Point(160, 100));
    EXPECT_EQ(log.posts, (std::vector<std::string>{"checkFirstPageOrNetWork", "UpdateData"}));
    EXPECT_EQ(offset(), 0);
    advance(1.0);
    strip->setContentOffset(Point(0, 600));
    log.posts.clear();
    screen->simulateTap(Point(300, 20));
    EXPECT_EQ(log.posts, std::vector<std::string>{"UpdateData"});
    advance(ScrollView::kScrollAnimationDuration);  // the tap's scroll is drawn on the way
    EXPECT_EQ(offset(), 316);
}

TEST_F(StripTapsTest, CentreTogglesTheMenusLaterAndADoubleTapNot) {
    NotificationLog log;
    screen->simulateTap(Point(160, 300));
    advance(0.29);
    EXPECT_TRUE(log.posts.empty());
    advance(0.01);
    EXPECT_EQ(log.posts, std::vector<std::string>{"PictureViewToolBar"});
    advance(1.0);
    log.posts.clear();
    screen->simulateTap(Point(160, 300), 2);
    advance(1.0);
    EXPECT_TRUE(log.posts.empty());
    EXPECT_EQ(offset(), 0);
}

TEST_F(StripTapsTest, BelowTheCentreBoxScrollsDownAndReportsTheBottom) {
    NotificationLog log;
    screen->simulateTap(Point(160, 400));  // between 0.65 H and 3H/4 in the middle column
    advance(ScrollView::kScrollAnimationDuration);  // the tap's scroll is drawn on the way
    EXPECT_EQ(offset(), 284);
    EXPECT_EQ(log.posts, std::vector<std::string>{"UpdateData"});
    advance(1.0);
    strip->setContentOffset(Point(0, 1440 - 568));  // the strip's bottom is on screen
    log.posts.clear();
    screen->simulateTap(Point(40, 500));
    EXPECT_EQ(log.posts, (std::vector<std::string>{"checkFirstPageOrNetWork", "UpdateData"}));
    advance(ScrollView::kScrollAnimationDuration);  // the tap's scroll is drawn on the way
    EXPECT_EQ(offset(), 872);

    // A double tap elsewhere scrolls once: the first tap acts at once.
    advance(1.0);
    strip->setContentOffset(Point(0, 0));
    screen->simulateTap(Point(40, 500), 2);
    advance(ScrollView::kScrollAnimationDuration);  // the tap's scroll is drawn on the way
    EXPECT_EQ(offset(), 284);
}

TEST_F(StripTapsTest, ANarrowerStripIsLaidOutForLandscape) {
    strip->setFrame(Rect(0, 0, 300, 568));
    strip->setContentOffset(Point(0, 400));
    NotificationLog log;
    screen->simulateTap(Point(280, 500));  // right quarter: back by half the short side
    advance(ScrollView::kScrollAnimationDuration);  // the tap's scroll is drawn on the way
    EXPECT_EQ(offset(), 240);
    advance(1.0);
    screen->simulateTap(Point(150, 280));  // the middle: menus
    advance(0.3);
    EXPECT_EQ(log.posts.back(), "PictureViewToolBar");
    advance(1.0);
    screen->simulateTap(Point(20, 20));  // elsewhere: forward by half the short side, no end notice
    advance(ScrollView::kScrollAnimationDuration);  // the tap's scroll is drawn on the way
    EXPECT_EQ(offset(), 400);
    EXPECT_EQ(std::count(log.posts.begin(), log.posts.end(), "checkFirstPageOrNetWork"), 0);
}

}  // namespace
