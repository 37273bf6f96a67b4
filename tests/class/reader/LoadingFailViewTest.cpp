// The loading-fail view on its own: the framed box centred on the screen as the view is turned, its two
// states, and its buttons sent only to a delegate that answers them.
#include <gtest/gtest.h>

#include <memory>

#include "ReaderViewsTestSupport.h"
#include "class/reader/LoadingFailView.h"
#include "platform/uikit/ActivityIndicatorView.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"

using namespace platform;

namespace {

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

    fail->loadingFail();
    EXPECT_FALSE(fail->networkNotice()->isHidden());
    EXPECT_EQ(fail->networkNotice()->text(), "网络不可用，请检查网络设置");
    EXPECT_TRUE(fail->loadingIndicatorView()->isHidden());
    EXPECT_FALSE(fail->loadingIndicatorView()->isAnimating());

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
        fail->cancelBtn()->sendActionsForControlEvents(kControlEventTouchUpInside);
        fail->cancelBtn()->sendActionsForControlEvents(kControlEventTouchUpInside);
        EXPECT_EQ(delegate->reloads, answers ? 1 : 0);
        EXPECT_EQ(delegate->cancels, answers ? 2 : 0);
    }
    // A delegate that is gone: the buttons do nothing.
    auto fail = LoadingFailView::loadFromNib();
    {
        auto delegate = std::make_shared<CountingDelegate>(true);
        fail->layoutSubviewsWithRect_withParentPoint(Rect(0, 0, 320, 568), delegate);
    }
    fail->reloadPage();
    fail->cancelloadPage();
    EXPECT_FALSE(fail->delegate());
}

}  // namespace
