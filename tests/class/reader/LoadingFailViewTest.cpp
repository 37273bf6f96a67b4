// The loading-fail view on its own: the framed box centred on the screen as the view is turned, its two
// states, and its buttons sent only to a delegate that answers them; and the transparent help overlay.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "ReaderViewsTestSupport.h"
#include "class/reader/LoadingFailView.h"
#include "class/reader/fatherHelpView.h"
#include "platform/net/Reachability.h"
#include "platform/render/Snapshot.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/ActivityIndicatorView.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "tests/support/LayoutCheck.h"

using namespace platform;

namespace {

// Builds the views from a nib or an initializer, drives them by layout calls, state calls and
// button events, and reads the outcome from frames, hidden flags, texts and counters. The
// delegates record what is asked of them: one gives a fixed yes or no to both questions and counts
// the calls that follow, the other keeps the overlay it is handed and takes it off its superview.
// The fail view gets its delegate through the layout call, so layout has to come before a button
// event that should reach the delegate.
class CountingDelegate : public LoadingFailViewDelegate {
public:
    explicit CountingDelegate(bool answers) : answers_(answers) {}
    bool answersReloadCurrentPage() const override { return answers_; }
    void reloadCurrentPage() override { ++reloads; }
    bool answersCancelLoadCurrentPage() const override { return answers_; }
    void cancelLoadCurrentPage() override { ++cancels; }
    int reloads = 0, cancels = 0;

private:
    bool answers_;
};

class LoadingFailViewTest : public readertest::ReaderViewsTest {};

TEST_F(LoadingFailViewTest, TheBoxIsCentredOnTheScreenAsTheViewIsTurned) {
    struct Case {
        Rect viewFrame;
        // The 200 x 100 box in the middle: (320 - 200) / 2 = 60 and (568 - 100) / 2 = 234 upright,
        // (568 - 200) / 2 = 184 and (320 - 100) / 2 = 110 turned.
        Rect box;
    };
    // The screen's bounds stay 320 x 568; a view as wide as the screen is high stands turned.
    const Case cases[] = {{Rect(0, 0, 320, 568), Rect(60, 234, 200, 100)},
                          {Rect(0, 0, 568, 320), Rect(184, 110, 200, 100)}};
    for (const Case& c : cases) {
        auto fail = LoadingFailView::loadFromNib();
        ASSERT_TRUE(fail);
        fail->layoutSubviewsWithRect_withParentPoint(c.viewFrame, {});
        EXPECT_EQ(fail->frame(), c.viewFrame);
        EXPECT_EQ(fail->loadingView()->frame(), c.box);
        EXPECT_EQ(fail->loadingView()->layer().borderWidth, 2);
        EXPECT_EQ(fail->loadingView()->layer().cornerRadius, 15);
        EXPECT_EQ(fail->loadingView()->layer().borderColor, Color::black());
        // No state call has been made yet: the failure look is what a view shows straight after
        // its first layout.
        EXPECT_FALSE(fail->networkNotice()->isHidden());
        EXPECT_TRUE(fail->loadingIndicatorView()->isHidden());
    }
}

TEST_F(LoadingFailViewTest, FailureAndWaitingAlternateAndALayoutPassReturnsToTheFailureLook) {
    auto fail = LoadingFailView::loadFromNib();
    fail->layoutSubviewsWithRect_withParentPoint(Rect(0, 0, 320, 568), {});
    fail->loadingIndicatorViewAnimation();
    EXPECT_TRUE(fail->networkNotice()->isHidden());
    EXPECT_FALSE(fail->loadingIndicatorView()->isHidden());
    EXPECT_TRUE(fail->loadingIndicatorView()->isAnimating());

    // The network is named only while it is down.
    struct Case {
        int status;
        const char* notice;
    };
    // The text is chosen in two places, by loadingFail() on the view in use and by loadFromNib()
    // on a new one, so both are read while the status is forced.
    for (const Case& c : {Case{NotReachable, "网络不可用，请检查网络设置"}, Case{ReachableViaWiFi, "加载失败，请重新加载"}}) {
        Reachability::forceStatus(c.status);
        fail->loadingFail();
        EXPECT_EQ(fail->networkNotice()->text(), c.notice);
        EXPECT_EQ(LoadingFailView::loadFromNib()->networkNotice()->text(), c.notice);
    }
    // The forced status is set by a static call and not on this view. The loop uses EXPECT and no
    // ASSERT, so a wrong text still leads here and the status is cleared.
    Reachability::clearForcedStatus();
    EXPECT_FALSE(fail->networkNotice()->isHidden());
    EXPECT_TRUE(fail->loadingIndicatorView()->isHidden());
    EXPECT_FALSE(fail->loadingIndicatorView()->isAnimating());

    // Back to the waiting look first; otherwise the two checks below would already hold from
    // loadingFail() and say nothing about the layout pass.
    fail->loadingIndicatorViewAnimation();
    fail->layoutSubviews();
    EXPECT_FALSE(fail->networkNotice()->isHidden());
    EXPECT_TRUE(fail->loadingIndicatorView()->isHidden());
}

TEST_F(LoadingFailViewTest, ButtonsReachOnlyADelegateThatAnswersThem) {
    for (bool answers : {true, false}) {
        auto delegate = std::make_shared<CountingDelegate>(answers);
        auto fail = LoadingFailView::loadFromNib();
        fail->layoutSubviewsWithRect_withParentPoint(Rect(0, 0, 320, 568), delegate);
        fail->reloadBtn()->sendActionsForControlEvents(kControlEventTouchUpInside);
        // Cancel is sent twice and reload once, so the expected counts differ (2 and 1) and
        // buttons wired the wrong way round would show.
        fail->cancelBtn()->sendActionsForControlEvents(kControlEventTouchUpInside);
        fail->cancelBtn()->sendActionsForControlEvents(kControlEventTouchUpInside);
        EXPECT_EQ(delegate->reloads, answers ? 1 : 0);
        EXPECT_EQ(delegate->cancels, answers ? 2 : 0);
    }
    // A delegate that is gone: the buttons do nothing.
    auto fail = LoadingFailView::loadFromNib();
    {
        // This block holds the test's one strong reference. The check that delegate() is empty
        // afterwards passes only if the view does not keep its delegate alive.
        auto delegate = std::make_shared<CountingDelegate>(true);
        fail->layoutSubviewsWithRect_withParentPoint(Rect(0, 0, 320, 568), delegate);
    }
    fail->reloadPage();
    fail->cancelloadPage();
    EXPECT_FALSE(fail->delegate());
}

class RemovingDelegate : public fatherHelpViewDelegate {
public:
    void removeImageView(const std::shared_ptr<fatherHelpView>& overlay) override {
        // Keeping a list, and not just a flag, lets the test tell one request from two.
        asked.push_back(overlay);
        overlay->removeFromSuperview();
    }
    std::vector<std::shared_ptr<fatherHelpView>> asked;
};

TEST_F(LoadingFailViewTest, TheHelpOverlayCoversItsFrameAndItsTapAsksTheDelegateToTakeItAway) {
    for (bool animate : {false, true}) {
        auto host = std::make_shared<View>(Rect(0, 0, 320, 568));
        auto overlay = fatherHelpView::initWithFrame_animation(Rect(0, 20, 320, 548), animate);
        host->addSubview(overlay);
        EXPECT_EQ(overlay->frame(), Rect(0, 20, 320, 548));
        // The button's frame is in the overlay's own coordinates: the overlay starts at y 20, the
        // button at 0, with the same 320 x 548 size.
        EXPECT_EQ(overlay->buttonhelp()->frame(), Rect(0, 0, 320, 548));
        // The cast gives null when nothing is stored under the key, so the next line asks for a
        // transition exactly when animate is true.
        auto move = std::dynamic_pointer_cast<Transition>(overlay->layer().animationForKey("fatherhelp"));
        EXPECT_EQ(move != nullptr, animate);
        if (move) {
            EXPECT_EQ(move->type, "moveIn");
            EXPECT_EQ(move->subtype, "fromRight");
            EXPECT_DOUBLE_EQ(move->duration, 0.315);
            EXPECT_EQ(move->fillMode, FillMode::Forwards);
        }
        // Without a delegate a tap does nothing.
        overlay->buttonhelp()->sendActionsForControlEvents(kControlEventTouchUpInside);
        EXPECT_EQ(overlay->superview(), host);
        auto delegate = std::make_shared<RemovingDelegate>();
        // The delegate comes after the first tap, so a single entry in asked also shows that the
        // earlier tap was not delivered late.
        overlay->setDelegate(delegate);
        overlay->buttonhelp()->sendActionsForControlEvents(kControlEventTouchUpInside);
        ASSERT_EQ(delegate->asked.size(), 1u);
        EXPECT_EQ(delegate->asked[0], overlay);
        EXPECT_FALSE(overlay->superview());
    }
}

TEST_F(LoadingFailViewTest, SnapshotOfTheBoxOverABlackPageForAPersonToLookAt) {
    auto host = std::make_shared<View>(Rect(0, 0, 320, 568));
    host->setBackgroundColor(Color::black());
    auto fail = LoadingFailView::loadFromNib();
    fail->layoutSubviewsWithRect_withParentPoint(host->bounds(), {});
    host->addSubview(fail);
    // The buttons lie inside the box.
    for (const auto& b : {fail->reloadBtn(), fail->cancelBtn()}) {
        // With the box as superview, a button's frame is in the box's coordinates and can be
        // compared with kBoxHeight without conversion.
        EXPECT_EQ(b->superview(), fail->loadingView());
        EXPECT_LE(b->frame().origin.y + b->frame().height(), LoadingFailView::kBoxHeight);
    }
    EXPECT_LAYOUT_OK(host);
    const std::string dir = Sandbox::temporary() + "/fail-snapshots";
    files::makeDirectories(dir);
    EXPECT_TRUE(Snapshot::writePNG(host, dir + "/loading_fail.png"));
    // The copy in the temporary directory is removed at the end; a picture stays for viewing only
    // when this variable names a directory. An empty value counts as unset.
    if (const char* look = std::getenv("KUV_SNAPSHOT_DIR"); look && *look) {
        files::makeDirectories(look);
        EXPECT_TRUE(Snapshot::writePNG(host, std::string(look) + "/loading_fail.png"));
    }
    files::removeAll(dir);
}

}  // namespace
