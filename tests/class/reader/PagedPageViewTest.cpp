// The paged page view: fitting, the fade-in of a picture, zoom limits, the tap zones and the
// "turnToNextPage" notification, on the manual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "PageViewsTestSupport.h"
#include "class/reader/PictureImageView.h"
#include "class/reader/PictureScrollView.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/ImageView.h"

using namespace platform;
using pagetest::bandedPagePicture;
using pagetest::NotificationLog;
using pagetest::placeholders;

namespace {

class PagedPageViewTest : public pagetest::PageViewsTest {
protected:
    // A page view over the screen that took the picture (a tall one fills the screen, so every tap
    // lands on its zoom scroll view).
    static std::shared_ptr<PictureImageView> pageWith(std::shared_ptr<const Image> picture) {
        auto view = PictureImageView::initWithFrame(Rect(0, 0, 320, 568));
        view->setPhoto_withNoncePageIndex(nullptr, 4);
        view->setPhoto_withNoncePageIndex(picture, 0);
        return view;
    }
};

TEST_F(PagedPageViewTest, WaitsWithTheNumberedPlaceholderThenTakesOnePicture) {
    auto view = PictureImageView::initWithFrame(Rect(0, 0, 320, 568));
    EXPECT_EQ(view->imageView()->tag(), PictureImageView::kImageViewTag);
    EXPECT_EQ(view->containView()->tag(), TucaoPlaybackView::kContainViewTag);
    EXPECT_EQ(view->scrollView()->maximumZoomScale(), 1.64);
    EXPECT_EQ(view->scrollView()->minimumZoomScale(), 0.6);

    view->setPhoto_withNoncePageIndex(nullptr, 7);
    EXPECT_TRUE(view->singleFlag());
    ASSERT_EQ(placeholders(view).size(), 1u);
    EXPECT_EQ(placeholders(view)[0]->index(), 7);
    EXPECT_EQ(placeholders(view)[0]->content(), "正在加载中...");
    // A second failure renumbers the placeholder rather than stacking another.
    view->setPhoto_withNoncePageIndex(nullptr, 8);
    ASSERT_EQ(placeholders(view).size(), 1u);
    EXPECT_EQ(placeholders(view)[0]->index(), 8);

    auto first = bandedPagePicture(600, 900);
    view->setPhoto_withNoncePageIndex(first, 0);
    EXPECT_FALSE(view->singleFlag());
    EXPECT_TRUE(placeholders(view).empty());
    EXPECT_EQ(view->imageView()->image(), first);
    EXPECT_EQ(view->tucaoNumPerPage(), 12);

    // Delivered again without the flag: the first picture and its comment count stay.
    view->setPhoto_withNoncePageIndex(bandedPagePicture(300, 450), 0);
    EXPECT_EQ(view->imageView()->image(), first);
    EXPECT_EQ(view->tucaoNumPerPage(), 12);
    // With the flag set by the scroller it is taken.
    auto second = bandedPagePicture(300, 450);
    view->setSingleFlag(true);
    view->setPhoto_withNoncePageIndex(second, 0);
    EXPECT_EQ(view->imageView()->image(), second);
    EXPECT_EQ(view->tucaoNumPerPage(), 3);
}

TEST_F(PagedPageViewTest, APictureFadesInOverAThirdOfASecond) {
    auto view = PictureImageView::initWithFrame(Rect(0, 0, 320, 568));
    view->setPhoto_withNoncePageIndex(nullptr, 1);
    EXPECT_EQ(view->layer().animationForKey("opacity"), nullptr);
    view->setPhoto_withNoncePageIndex(bandedPagePicture(600, 900), 0);
    auto fade = std::dynamic_pointer_cast<BasicAnimation>(view->layer().animationForKey("opacity"));
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->keyPath, "opacity");
    EXPECT_EQ(std::get<double>(fade->fromValue), 0.0);
    EXPECT_EQ(std::get<double>(fade->toValue), 1.0);
    EXPECT_EQ(fade->duration, 0.3);
    EXPECT_EQ(fade->timingFunction, AnimationCurve::EaseOut);
    advance(0.31);
    EXPECT_EQ(view->layer().animationForKey("opacity"), nullptr);  // done and removed
    EXPECT_EQ(view->alpha(), 1.0);
}

TEST_F(PagedPageViewTest, ShortPicturesAreCentredAndTallOnesScrollKeepingTheirPlace) {
    auto shortPage = pageWith(bandedPagePicture(600, 900));  // 320 × 480 at the view's width
    EXPECT_EQ(shortPage->scrollView()->frame(), Rect(0, 44, 320, 480));
    EXPECT_EQ(shortPage->containView()->frame(), Rect(0, 0, 320, 480));

    auto tall = pageWith(bandedPagePicture(400, 1000));  // 320 × 800
    EXPECT_EQ(tall->scrollView()->frame(), Rect(0, 0, 320, 568));
    EXPECT_EQ(tall->scrollView()->contentSize(), Size(320, 800));
    tall->scrollView()->setContentOffset(Point(0, 150));
    tall->layoutScrollViewAnimated(false);
    EXPECT_EQ(tall->scrollView()->contentOffset(), Point(0, 150));
}

TEST_F(PagedPageViewTest, WithoutAPictureOfSomeSizeTheFitIsSkipped) {
    auto view = PictureImageView::initWithFrame(Rect(0, 0, 320, 568));
    const Rect before = view->scrollView()->frame();
    view->layoutScrollViewAnimated(false);  // no picture at all
    view->imageView()->setImage(Image::named("no-such-picture"));  // an empty picture: zero size
    view->layoutScrollViewAnimated(true);
    view->rotateToOrientation(1);
    EXPECT_EQ(view->scrollView()->frame(), before);
    const Rect overlay = view->containView()->frame();
    EXPECT_TRUE(std::isfinite(overlay.height()) && std::isfinite(overlay.y()));
}

TEST_F(PagedPageViewTest, CommentsWaitForThePagesOwnPicture) {
    // While the placeholder shows, the picture view holds a tiny transparent stand-in; scaling by it
    // would throw the comments far off the page.
    auto view = PictureImageView::initWithFrame(Rect(0, 0, 320, 568));
    view->setPhoto_withNoncePageIndex(nullptr, 2);
    ASSERT_NE(view->imageView()->image(), nullptr);
    view->setTucaoViewLists(readertest::makeTucaoViews(2));
    auto comment = view->tucaoViewLists()[1];
    comment->setFrame(Rect(1, 2, 3, 4));
    EXPECT_FALSE(view->setTucaoDisplayFrameWithView(comment));
    EXPECT_EQ(comment->frame(), Rect(1, 2, 3, 4));
    view->setTucao();
    advance(5.0);  // played, but left where it was
    EXPECT_EQ(comment->superview(), view->containView());
    EXPECT_EQ(comment->frame(), Rect(1, 2, 3, 4));

    view->setPhoto_withNoncePageIndex(bandedPagePicture(600, 900), 0);
    ASSERT_TRUE(view->setTucaoDisplayFrameWithView(comment));
    // (20, 30, 150, 40) in picture pixels at 1.875 pixels a point.
    EXPECT_NEAR(comment->frame().x(), 20 / 1.875, 1e-9);
    EXPECT_NEAR(comment->frame().y(), 30 / 1.875, 1e-9);
    EXPECT_TRUE(Rect(0, 0, 320, 480).contains(comment->frame()));
}

TEST_F(PagedPageViewTest, ZoomStaysBetweenItsLimits) {
    auto view = pageWith(bandedPagePicture(600, 900));
    auto sv = view->scrollView();
    sv->simulateZoom(3.0);
    EXPECT_DOUBLE_EQ(sv->zoomScale(), 1.64);
    view->killScrollViewZoom();
    EXPECT_DOUBLE_EQ(sv->zoomScale(), 1.0);

    sv->simulateZoom(0.3);
    EXPECT_DOUBLE_EQ(sv->zoomScale(), 0.6);
    // Pinched out, the picture stays centred in the page view.
    const Rect small = sv->frame();
    EXPECT_NEAR(small.midX(), 160, 1e-9);
    EXPECT_NEAR(small.midY(), 284, 1e-9);
    EXPECT_NEAR(small.width(), 320 * 0.6, 1e-9);

    sv->simulateZoom(0.8);
    EXPECT_DOUBLE_EQ(sv->zoomScale(), 0.8);  // ending below 1 leaves it there
    sv->simulateZoom(1.0);
    EXPECT_DOUBLE_EQ(sv->zoomScale(), 1.0);
    EXPECT_EQ(sv->frame(), Rect(0, 44, 320, 480));  // ending at 1 re-fits
}

struct PagedTapCase {
    Point at;
    std::vector<std::string> atOnce;  // posted as the tap ends
    double toggleAfter;               // delay of a menu toggle after the tap's decision (0.3 s), or -1
};

TEST_F(PagedPageViewTest, PortraitTapZonesTurnBackToggleTheMenusOrTurnForward) {
    // W = 320, H = 568: the side columns end at x 80 and start at x 240; the centre box runs between
    // them from y 142 to y 426. All tests are strict. A turn comes as the tap ends; a toggle waits for
    // the tap's decision, so that a second tap can make it a double tap.
    const std::vector<PagedTapCase> cases = {
        {{40, 300}, {"turnToNextPage:left"}, -1},
        {{79, 20}, {"turnToNextPage:left"}, -1},
        {{300, 300}, {"turnToNextPage:right"}, -1},
        {{241, 560}, {"turnToNextPage:right"}, -1},
        {{160, 300}, {}, 0.3},
        {{80, 300}, {}, 0.1},  // x exactly W/4: not a side
        {{160, 100}, {}, 0.1},
        {{160, 500}, {}, 0.1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "tap at " << c.at.x << ", " << c.at.y);
        auto view = pageWith(bandedPagePicture(400, 1000));
        NotificationLog log;
        view->simulateTap(c.at);
        EXPECT_EQ(log.posts, c.atOnce);
        advance(1.0);
        if (c.toggleAfter < 0) {
            EXPECT_EQ(log.posts, c.atOnce);
            continue;
        }
        log.posts.clear();
        view->simulateTap(c.at);
        advance(0.3 + c.toggleAfter - 0.01);
        EXPECT_TRUE(log.posts.empty());
        advance(0.01);
        EXPECT_EQ(log.posts, std::vector<std::string>{"PictureViewToolBar"});
        advance(1.0);
        EXPECT_EQ(log.posts.size(), 1u);
    }
}

// Quick taps where a tap turns the page turn a page each, whatever their tap count: a double tap there
// is two turns, not a zoom. Taps on both sides right after each other turn each its own way.
TEST_F(PagedPageViewTest, EveryTapOfAQuickSeriesOnASideTurnsAPage) {
    for (const auto& [at, direct] : {std::pair{Point(300, 300), "turnToNextPage:right"},
                                     std::pair{Point(40, 300), "turnToNextPage:left"}}) {
        SCOPED_TRACE(direct);
        auto view = pageWith(bandedPagePicture(400, 1000));
        NotificationLog log;
        view->simulateTap(at, 10);  // tap counts 1 to 10
        EXPECT_EQ(log.posts, std::vector<std::string>(10, direct));
        advance(1.0);
        EXPECT_EQ(log.posts.size(), 10u);
        EXPECT_DOUBLE_EQ(view->scrollView()->zoomScale(), 1.0);
    }
    auto view = pageWith(bandedPagePicture(400, 1000));
    NotificationLog log;
    view->simulateTap(Point(300, 300));
    view->simulateTap(Point(40, 300));
    advance(1.0);
    EXPECT_EQ(log.posts, (std::vector<std::string>{"turnToNextPage:right", "turnToNextPage:left"}));
}

TEST_F(PagedPageViewTest, LandscapeLayoutReadsAWidePageDownBeforeTurning) {
    // A page view narrower than the screen is laid out for landscape.
    auto view = PictureImageView::initWithFrame(Rect(0, 0, 300, 568));
    view->setPhoto_withNoncePageIndex(nullptr, 1);
    view->setPhoto_withNoncePageIndex(bandedPagePicture(300, 1800), 0);  // 300 × 1800 points: 3 screens
    auto sv = view->scrollView();
    NotificationLog log;
    view->simulateTap(Point(40, 100));  // left column, upper four fifths: scroll down one screen
    advance(ScrollView::kScrollAnimationDuration);  // drawn on the way
    EXPECT_EQ(sv->contentOffset().y, 568);
    EXPECT_TRUE(log.posts.empty());
    advance(1.0);  // the next tap is a new single tap
    sv->setContentOffset(Point(0, 1800 - 568));
    view->simulateTap(Point(40, 100));  // already at the end: scrolls (nowhere) and turns forward
    EXPECT_EQ(log.posts, std::vector<std::string>{"turnToNextPage:right"});
    advance(1.0);
    sv->setContentOffset(Point(0, 0));
    view->simulateTap(Point(290, 100));  // right column at the top: turns back
    EXPECT_EQ(log.posts.back(), "turnToNextPage:left");
}

TEST_F(PagedPageViewTest, DoubleTapZoomsAroundTheTapAndBackWithoutTheSingleTapsEffect) {
    auto view = pageWith(bandedPagePicture(400, 1000));
    auto sv = view->scrollView();
    NotificationLog log;
    view->simulateTap(Point(160, 300), 2);
    advance(1.0);
    EXPECT_TRUE(log.posts.empty());  // the first tap's toggle was cancelled
    EXPECT_DOUBLE_EQ(sv->zoomScale(), 1.64);

    view->simulateTap(Point(160, 500), 2);  // at the bottom's toggle zone: back to the fitted scale
    advance(1.0);
    EXPECT_TRUE(log.posts.empty());
    EXPECT_DOUBLE_EQ(sv->zoomScale(), 1.0);
    EXPECT_EQ(sv->frame(), Rect(0, 0, 320, 568));
}

}  // namespace
