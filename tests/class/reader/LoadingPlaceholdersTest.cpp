// The page placeholder and the mascot loading overlay: states, tags, layout and the menu tap.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ReaderViewsTestSupport.h"
#include "class/common/Utility.h"
#include "class/reader/LoadingView.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/ActivityIndicatorView.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/ProgressView.h"

using namespace platform;

namespace {

// Shows, hides and replaces both views through Utility's static calls on a parent view, then finds
// them again by tag and checks them. While a hold from holdMascotLoadingFrames() is out, the
// mascot's frames come in two steps, a read on a worker and a hand-over on the main run loop, so
// such a test calls framesRead() before it expects them. Without a hold the tests expect the
// frames as soon as the overlay is shown. The resource path and the named image cache are shared
// by the tests, so both are put back after each one.
class LoadingPlaceholdersTest : public readertest::ReaderViewsTest {
protected:
    void TearDown() override {
        // The path goes back before the cache is emptied, so a name looked up next is read from
        // the restored directory and not answered with a picture from a swapped one.
        Bundle::setResourcesPath(savedResources_);
        Image::clearNamedCache();
        readertest::ReaderViewsTest::TearDown();
    }
    // Counts direct subviews. viewWithTag() gives back a single view and so cannot tell one tagged
    // view from two.
    size_t countTagged(const std::shared_ptr<View>& parent, long tag) {
        size_t n = 0;
        for (auto& v : parent->subviews())
            if (v->tag() == tag) ++n;
        return n;
    }
    // The frames' read on the worker ended and its answer handed to the main thread.
    static void framesRead() {
        // The order matters: the answer is queued for the main thread by the worker, so running
        // the main loop before the pool is idle could find nothing to run. A failed ASSERT leaves
        // this helper only; the calling test goes on.
        ASSERT_TRUE(waitForPoolIdle(30));
        RunLoop::main().runPending();
    }
    // Gives the first image view directly inside the overlay, or null when the parent has no
    // overlay or the overlay has no image view.
    static std::shared_ptr<ImageView> mascotIn(const std::shared_ptr<View>& parent) {
        auto overlay = parent->viewWithTag(Utility::kMascotLoadingViewTag);
        if (overlay)
            for (auto& v : overlay->subviews())
                if (auto iv = std::dynamic_pointer_cast<ImageView>(v)) return iv;
        return nullptr;
    }
    // Set when the fixture is constructed, before a test body can change the path.
    std::string savedResources_ = Bundle::resourcesPath();
};

TEST_F(LoadingPlaceholdersTest, PlaceholderCoversThePageAndShowsItsNumber) {
    auto page = View::create(Rect(0, 0, 320, 480));
    Utility::showLoadingViewWithParentView_content_withNoncePageIndex(page, "正在加载中...", 7);
    auto placeholder = page->viewWithTagAs<LoadingView>(Utility::kPageLoadingViewTag);
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(page->subviews().back(), placeholder);  // on top
    EXPECT_EQ(placeholder->frame(), page->bounds());
    EXPECT_EQ(placeholder->content(), "正在加载中...");
    EXPECT_EQ(placeholder->index(), 7);
    EXPECT_EQ(placeholder->backgroundColor(), Color(0.96, 0.96, 0.96, 1));
    EXPECT_FALSE(placeholder->isUserInteractionEnabled());
    EXPECT_EQ(placeholder->loadingView(), nullptr);

    placeholder->layoutIfNeeded();
    // The page's centre is (160, 240). The indicator's centre is (165, 220) and the label's (164,
    // 300), so neither sits exactly in the middle.
    EXPECT_EQ(placeholder->indicator()->frame(), Rect(145, 200, 40, 40));
    EXPECT_TRUE(placeholder->indicator()->isAnimating());
    EXPECT_EQ(placeholder->indicator()->style(), ActivityIndicatorViewStyle::WhiteLarge);
    EXPECT_EQ(placeholder->indexLabel()->frame(), Rect(144, 280, 40, 40));
    // The index is shown as it was given, without adding one: 7 reads "7".
    EXPECT_EQ(placeholder->indexLabel()->text(), "7");
    EXPECT_EQ(placeholder->indexLabel()->font().pointSize, 30);

    placeholder->setIndex(12);
    placeholder->layoutIfNeeded();
    EXPECT_EQ(placeholder->indexLabel()->text(), "12");
}

// The mascot's frames (33 MB of pixels) are read once for the reader that holds them, found again by the
// overlay shown anew at a chapter change, and go once the overlay is gone and the reader lets them go.
TEST_F(LoadingPlaceholdersTest, TheMascotFramesStayWhileHeldAndGoWithTheirLastHolder) {
    auto parent = View::create(Rect(0, 0, 320, 568));
    // Returns a weak pointer so that looking at a frame does not keep it alive. With no overlay or
    // no frames the pointer is empty, which counts as expired, so one check covers both.
    auto firstFrame = [&]() -> std::weak_ptr<const Image> {
        auto overlay = parent->viewWithTag(Utility::kMascotLoadingViewTag);
        if (!overlay) return {};
        for (auto& v : overlay->subviews())
            if (auto iv = std::dynamic_pointer_cast<ImageView>(v); iv && !iv->animationImages().empty())
                return iv->animationImages().front();
        return {};
    };
    std::shared_ptr<const void> hold = holdMascotLoadingFrames();
    Utility::editLirraNiangLoadingViewInParent_andIsAdd(parent, true);
    framesRead();
    std::weak_ptr<const Image> frame = firstFrame();
    ASSERT_FALSE(frame.expired()) << "the overlay shows no frames";
    Utility::editLirraNiangLoadingViewInParent_andIsAdd(parent, false);
    // The overlay is off the parent here, which leaves the hold as what keeps the frames.
    EXPECT_FALSE(frame.expired()) << "the reader's hold lost the frames";
    Utility::editLirraNiangLoadingViewInParent_andIsAdd(parent, true);
    EXPECT_EQ(firstFrame().lock(), frame.lock()) << "the frames were read anew while held";
    Utility::editLirraNiangLoadingViewInParent_andIsAdd(parent, false);
    hold.reset();
    EXPECT_TRUE(frame.expired()) << "the frames outlive the overlay and the reader";
}

// A reader's opening does not wait for the 50 frames: the overlay is in place at once and its mascot
// plays them once the worker has read them, as does an overlay shown again meanwhile; one taken away
// before is left alone, and frames nobody holds any more are not kept.
TEST_F(LoadingPlaceholdersTest, TheMascotFramesAreReadOffTheOpeningAndPlayOnceRead) {
    auto parent = View::create(Rect(0, 0, 320, 568));
    std::shared_ptr<const void> hold = holdMascotLoadingFrames();
    Utility::editLirraNiangLoadingViewInParent_andIsAdd(parent, true);
    // Kept by a strong pointer so that the mascot can still be examined after its overlay has been
    // replaced.
    auto gone = mascotIn(parent);
    ASSERT_TRUE(gone);
    EXPECT_TRUE(gone->animationImages().empty()) << "the opening read the frames itself";
    EXPECT_FALSE(gone->isAnimating());
    ImagePtr still = gone->image();
    ASSERT_TRUE(still) << "the mascot shows nothing until the frames are read";
    EXPECT_EQ(still, Image::named("1"));
    // Two mascots have now been shown during one read. Its end must start the one still in place
    // and leave the first alone.
    Utility::editLirraNiangLoadingViewInParent_andIsAdd(parent, true);  // shown anew before the read ends
    auto mascot = mascotIn(parent);
    ASSERT_TRUE(mascot);
    ASSERT_NE(mascot, gone);
    // The same handle comes back, so a second holder shares the read already under way.
    EXPECT_EQ(holdMascotLoadingFrames(), hold) << "a second holder reads the frames again";
    framesRead();
    EXPECT_EQ(mascot->animationImages().size(), 50u);
    EXPECT_EQ(mascot->animationImages().front(), still) << "the still first frame was read twice";
    EXPECT_TRUE(mascot->isAnimating());
    EXPECT_TRUE(gone->animationImages().empty()) << "a mascot taken away was started";
    EXPECT_FALSE(gone->isAnimating());
    std::weak_ptr<const Image> frame = mascot->animationImages().front();

    // Shown again once read: the same frames at once.
    Utility::editLirraNiangLoadingViewInParent_andIsAdd(parent, true);
    ASSERT_TRUE(mascotIn(parent));
    // No framesRead() in between: frames already read must be there when the call returns.
    EXPECT_EQ(mascotIn(parent)->animationImages().size(), 50u);
    EXPECT_EQ(mascotIn(parent)->animationImages().front(), frame.lock());
    EXPECT_TRUE(mascotIn(parent)->isAnimating());

    // Let go while a new read goes on: nothing is kept, nothing started.
    Utility::editLirraNiangLoadingViewInParent_andIsAdd(parent, false);
    // Every strong reference in the test has to go before the frame can expire: the mascots show
    // the first frame, still points at it, and hold keeps the set. The lookup by name made earlier
    // must not keep it alive either.
    mascot.reset();
    gone.reset();
    still.reset();
    hold.reset();
    EXPECT_TRUE(frame.expired());
    // The old frames are gone, so this hold starts a new read, and the overlay is shown and
    // removed before its end.
    hold = holdMascotLoadingFrames();
    Utility::editLirraNiangLoadingViewInParent_andIsAdd(parent, true);
    auto late = mascotIn(parent);
    Utility::editLirraNiangLoadingViewInParent_andIsAdd(parent, false);
    // Shows that the read still running does not own the handle: it expires as soon as the test
    // lets go.
    std::weak_ptr<const void> weakHold = hold;
    hold.reset();
    EXPECT_TRUE(weakHold.expired());
    framesRead();
    EXPECT_TRUE(late->animationImages().empty());
}

TEST_F(LoadingPlaceholdersTest, TwoShowsLeaveTwoAndOneHideRemovesOne) {
    auto page = View::create(Rect(0, 0, 320, 480));
    Utility::showLoadingViewWithParentView_content_withNoncePageIndex(page, "a", 1);
    // Placeholders pile up where the mascot overlay replaces itself, so each show needs a hide of
    // its own.
    Utility::showLoadingViewWithParentView_content_withNoncePageIndex(page, "b", 2);
    EXPECT_EQ(countTagged(page, Utility::kPageLoadingViewTag), 2u);
    Utility::hideLoadingViewWithParentView(page);
    EXPECT_EQ(countTagged(page, Utility::kPageLoadingViewTag), 1u);
    Utility::hideLoadingViewWithParentView(page);
    Utility::hideLoadingViewWithParentView(page);  // none left: nothing happens
    EXPECT_EQ(countTagged(page, Utility::kPageLoadingViewTag), 0u);
    // A null parent must be accepted by both calls; there is nothing to check beyond their return.
    Utility::hideLoadingViewWithParentView(nullptr);
    Utility::showLoadingViewWithParentView_content_withNoncePageIndex(nullptr, "x", 1);
}

TEST_F(LoadingPlaceholdersTest, MascotOverlaySizeFollowsTheReadingOrientation) {
    struct Case {
        bool vertical;
        Size overlay;
        // Centred, with 26% of the overlay's area: 0.26 x 320 x 568 is about 47258, close to 180.4
        // x 262.0. Upright, x is (320 - 180.4) / 2 = 69.8 and y (568 - 262) / 2 = 153; turned,
        // they are 193.8 and 29.
        Rect mascot;
    } cases[] = {
        {true, Size(320, 568), Rect(69.8, 153.0, 180.4, 262.0)},
        {false, Size(568, 320), Rect(193.8, 29.0, 180.4, 262.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vertical);
        UserConfig::shareUserConfigInstance()->setIsVerticalScreen(c.vertical);
        // The parent is the same square in both cases, so the overlay's size can only follow the
        // setting and not the parent's shape.
        auto parent = View::create(Rect(0, 0, 568, 568));
        Utility::editLirraNiangLoadingViewInParent_andIsAdd(parent, true);
        auto overlay = parent->viewWithTag(Utility::kMascotLoadingViewTag);
        ASSERT_TRUE(overlay);
        EXPECT_EQ(overlay->frame(), Rect(Point(0, 0), c.overlay));
        EXPECT_EQ(overlay->backgroundColor(), Color::rgb255(245, 245, 245));
        EXPECT_TRUE(overlay->isUserInteractionEnabled());
        std::shared_ptr<ImageView> mascot;
        std::shared_ptr<Label> label;
        for (auto& v : overlay->subviews()) {
            if (auto iv = std::dynamic_pointer_cast<ImageView>(v)) mascot = iv;
            if (auto l = std::dynamic_pointer_cast<Label>(v)) label = l;
        }
        ASSERT_TRUE(mascot);
        Rect m = mascot->frame();
        EXPECT_NEAR(m.x(), c.mascot.x(), 0.05);
        EXPECT_NEAR(m.y(), c.mascot.y(), 0.05);
        EXPECT_NEAR(m.width(), c.mascot.width(), 0.05);
        EXPECT_NEAR(m.height(), c.mascot.height(), 0.05);
        EXPECT_NEAR(m.width() * m.height(), 0.26 * c.overlay.width * c.overlay.height, 1.0);
        EXPECT_TRUE(mascot->isAnimating());
        EXPECT_EQ(mascot->animationDuration(), 4.0);
        EXPECT_EQ(mascot->contentMode(), ContentMode::ScaleAspectFit);

        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), "玩命加载中.....");
        // Upright, the mascot ends at y 415: the label runs from 375 to 405 and the bar's centre
        // lies at 406, just below it.
        EXPECT_EQ(label->frame(), Rect(m.x(), m.maxY() - 40, m.width(), 30));

        // The tag is looked up from the parent although the bar sits inside the overlay, so the
        // search has to go deeper than direct subviews.
        auto bar = std::dynamic_pointer_cast<ProgressView>(parent->viewWithTag(Utility::kMascotProgressTag));
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->superview(), overlay);
        EXPECT_EQ(bar->progress(), 0);
        EXPECT_EQ(bar->progressViewStyle(), ProgressViewStyle::Bar);
        EXPECT_EQ(bar->transform(), AffineTransform::makeScale(1, 2));
        EXPECT_EQ(bar->center().y, m.maxY() - 10 + 1);
        EXPECT_EQ(bar->progressTintColor(), Color(0.26, 0.45, 0.26, 1));
    }
}

TEST_F(LoadingPlaceholdersTest, MascotOverlayReplacesItselfAndGoes) {
    auto parent = View::create(Rect(0, 0, 320, 568));
    // An untagged neighbour: the single subview left at the end shows that removal takes the
    // overlay and nothing else.
    auto other = View::create(Rect(0, 0, 10, 10));
    parent->addSubview(other);
    Utility::editLirraNiangLoadingViewInParent_andIsAdd(parent, true);
    // Holding the first overlay keeps its address from being used again, so the comparison with
    // the new one is reliable, and its superview can still be asked for.
    auto first = parent->viewWithTag(Utility::kMascotLoadingViewTag);
    Utility::editLirraNiangLoadingViewInParent_andIsAdd(parent, true);
    EXPECT_EQ(countTagged(parent, Utility::kMascotLoadingViewTag), 1u);
    EXPECT_NE(parent->viewWithTag(Utility::kMascotLoadingViewTag), first);
    EXPECT_EQ(first->superview(), nullptr);
    EXPECT_EQ(parent->subviews().back()->tag(), Utility::kMascotLoadingViewTag);  // on top

    Utility::editLirraNiangLoadingViewInParent_andIsAdd(parent, false);
    EXPECT_EQ(countTagged(parent, Utility::kMascotLoadingViewTag), 0u);
    EXPECT_EQ(parent->subviews().size(), 1u);
    Utility::editLirraNiangLoadingViewInParent_andIsAdd(parent, false);  // nothing to remove
    Utility::editLirraNiangLoadingViewInParent_andIsAdd(nullptr, true);
}

TEST_F(LoadingPlaceholdersTest, NightModeGreysTheOverlay) {
    // Set before the overlay is shown, since the test expects the new overlay to have the night
    // colour from the start.
    UserConfig::shareUserConfigInstance()->setIsNightModel(true);
    auto parent = View::create(Rect(0, 0, 320, 568));
    Utility::editLirraNiangLoadingViewInParent_andIsAdd(parent, true);
    EXPECT_EQ(parent->viewWithTag(Utility::kMascotLoadingViewTag)->backgroundColor(), Color::gray());
}

TEST_F(LoadingPlaceholdersTest, ATapOnTheOverlayTogglesTheMenusOnce) {
    int toggles = 0;
    NotificationCenter::defaultCenter().addObserver("PictureViewToolBar", [&](const Notification& n) {
        EXPECT_EQ(n.object, nullptr);
        EXPECT_TRUE(n.userInfo.empty());
        ++toggles;
    });
    auto window = Window::create(Rect(0, 0, 320, 568));
    Utility::editLirraNiangLoadingViewInParent_andIsAdd(window, true);
    // The point (20, 20) is outside the mascot in either orientation, whose corner is at (69.8,
    // 153.0) or (193.8, 29.0), so the tap lands on the overlay itself.
    window->simulateTap(Point(20, 20));
    // Lets time pass before counting, so that a second toggle arriving late would be noticed too.
    advance(0.5);
    EXPECT_EQ(toggles, 1);
}

TEST_F(LoadingPlaceholdersTest, MissingMascotFramesAreSkipped) {
    const std::string resources = dir_ + "/resources";
    files::makeDirectories(resources);
    auto frame = Image::solidColor(34, 49, Color8{80, 160, 80, 255});
    for (int i = 1; i <= 50; ++i) {
        // One number is left out in the middle, so reading has to go on past the gap: stopping
        // there would give 16 frames and not 49.
        if (i != 17) {
            ASSERT_TRUE(frame->writePNG(resources + "/" + std::to_string(i) + ".png"));
        }
    }
    Bundle::setResourcesPath(resources);
    // Pictures cached under the same names would otherwise be found again and hide the missing
    // file.
    Image::clearNamedCache();

    auto parent = View::create(Rect(0, 0, 320, 568));
    Utility::editLirraNiangLoadingViewInParent_andIsAdd(parent, true);
    std::shared_ptr<ImageView> mascot;
    for (auto& v : parent->viewWithTag(Utility::kMascotLoadingViewTag)->subviews())
        if (auto iv = std::dynamic_pointer_cast<ImageView>(v)) mascot = iv;
    ASSERT_TRUE(mascot);
    EXPECT_EQ(mascot->animationImages().size(), 49u);
    // The duration belongs to the whole round and not to a frame: 49 frames still take 4 seconds,
    // about 0.082 each where 50 take 0.08.
    EXPECT_EQ(mascot->animationDuration(), 4.0);
    EXPECT_TRUE(mascot->isAnimating());
}

}  // namespace
