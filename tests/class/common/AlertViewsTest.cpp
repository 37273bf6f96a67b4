// The application's own alert, the earlier plain alert, and Utility's alerts, notices and factories.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/common/Kuv_Two_Alert.h"
#include "class/common/TqAlertView.h"
#include "class/common/UIImageColorful.h"
#include "class/common/Utility.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/sdk/SdkReset.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/BackGesture.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/StatusBarNotice.h"
#include "platform/uikit/TextMeasure.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "tests/class/common/StateTestSupport.h"

using namespace platform;

namespace {

// Records what an alert's delegate hears, and whether the alert was in a view at that moment.
class Listener : public TqAlertViewDelegate {
public:
    std::vector<std::string> events;
    // The tag is stored beside the index, so one string shows which alert was answered as well as
    // which button. A first button on an alert tagged 0 gives "click 0 tag 0".
    void alertView_clickedButtonAtIndex(TqAlertView& alert, long index) override {
        events.push_back("click " + std::to_string(index) + " tag " + std::to_string(alert.tag()));
    }
    void alertViewWillShow(TqAlertView& alert) override {
        // The superview tells whether the card was attached when the call came. A card announced
        // before it is added gives "willShow", and one announced before it is removed gives
        // "willDismiss shown", so the strings fix the order of callback and view change.
        events.push_back(alert.superview() ? "willShow shown" : "willShow");
    }
    void alertViewWillDismiss(TqAlertView& alert) override {
        events.push_back(alert.superview() ? "willDismiss shown" : "willDismiss");
    }
};

// Hears only the clicks (the other operations keep their empty defaults).
class ClickOnly : public TqAlertViewDelegate {
public:
    std::vector<long> clicks;
    void alertView_clickedButtonAtIndex(TqAlertView&, long index) override { clicks.push_back(index); }
};

// The platform's AlertView has a delegate type of its own, so the TqAlertView listeners above
// cannot serve it. This one keeps the chosen indexes in order, and an empty vector means that no
// answer was reported.
class CoinListener : public AlertViewDelegate {
public:
    std::vector<long> clicks;
    void alertView_clickedButtonAtIndex(AlertView&, long index) override { clicks.push_back(index); }
};

// Gives each test a key window whose root controller has an otherwise empty view. Alerts are
// placed directly in that view, so its subview count measures what an alert added or left behind:
// two for a card with its backdrop, zero once both are gone.
class AlertViewsTest : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        RunLoop::main().bindToCurrentThread();
        RunLoop::main().reset();
        Screen::mainScreen().reset();
        // The shared platform state is cleared before the new window is made. Clearing the windows
        // after that would throw away the one the tests depend on.
        Window::resetAll();
        AlertView::dismissAll();
        StatusBarNotice::shared()->reset();
        resetSdkStandIns();
        window = Window::create();
        root = ViewController::create();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        AlertView::dismissAll();
        StatusBarNotice::shared()->reset();
        Window::resetAll();
        // Tests that switch to the manual clock do not switch back themselves. Without this line
        // the stopped clock would carry over into whichever test runs next.
        RunLoop::main().useRealClock();
        RunLoop::main().reset();
        StateTest::TearDown();
    }
    // The TqAlertViews and backdrops directly in a view.
    static std::vector<std::shared_ptr<TqAlertView>> alertsIn(const std::shared_ptr<View>& view) {
        std::vector<std::shared_ptr<TqAlertView>> found;
        // Direct subviews are looked at, without going deeper, and the cast passes over the
        // backdrop because it is not a TqAlertView. An empty result therefore says nothing about a
        // backdrop left behind, which is why tests also check the subview count or
        // backImageView().
        for (auto& s : view->subviews())
            if (auto a = std::dynamic_pointer_cast<TqAlertView>(s)) found.push_back(a);
        return found;
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
};

TEST_F(AlertViewsTest, OneButtonAlertShowsSureAndReportsZero) {
    auto listener = std::make_shared<Listener>();
    // This shorter factory takes no button titles and no tag. The checks below show what it fills
    // in: one button titled "确定", held as the right button, and tag 0.
    auto alert = Utility::requestAlertMessage_withTtle_withDelegate("网络不给力", "提示", listener);
    ASSERT_EQ(alertsIn(root->view()).size(), 1u);
    EXPECT_FALSE(alert->coupleButton());
    EXPECT_EQ(alert->leftBtn(), nullptr);
    ASSERT_NE(alert->rightBtn(), nullptr);
    EXPECT_EQ(alert->rightBtn()->titleForState(kControlStateNormal), "确定");
    // The single button spans the card's whole width of 245. Its top at 115 plus its height of 45
    // ends at 160, the bottom edge of a card of normal height.
    EXPECT_EQ(alert->rightBtn()->frame(), Rect(0, 115, 245, 45));
    EXPECT_EQ(alert->alertTitleLabel()->text(), "提示");
    EXPECT_EQ(alert->alertContentLabel()->text(), "网络不给力");
    EXPECT_EQ(alert->alertContentLabel()->font(), Font::systemFont(15));
    EXPECT_EQ(alert->tag(), 0);

    alert->rightBtn()->simulateTap();
    // The order matters to delegates: the click is reported before the dismissal begins, and
    // willDismiss comes while the card is still in its view. The view is checked for being empty
    // only after all three calls.
    EXPECT_EQ(listener->events,
              (std::vector<std::string>{"willShow", "click 0 tag 0", "willDismiss shown"}));
    EXPECT_TRUE(alertsIn(root->view()).empty());
    EXPECT_EQ(alert->backImageView(), nullptr);
    EXPECT_EQ(root->view()->subviews().size(), 0u);  // the backdrop went with the card
}

// An alert or a notice with nothing to say looks as if nothing happened: in debug builds it stops the
// program, so a page that shows a reply's words without a fallback fails its tests.
TEST(EmptyNoticeDeathTest, AnAlertOrANoticeWithoutTextStopsADebugBuild) {
    // The threadsafe style runs the death test in a freshly started copy of the test program
    // instead of continuing straight from a fork, which matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The second value holds only a space, a newline and a tab, so text made of white space has to
    // count as empty just as a zero-length string does.
    for (const std::string blank : {"", " \n\t"}) {
        SCOPED_TRACE("[" + blank + "]");
        // EXPECT_DEBUG_DEATH demands the death only where NDEBUG is not defined. In a build with
        // NDEBUG the statement is simply run, and neither the stop nor its message is expected.
        EXPECT_DEBUG_DEATH(TqAlertView::initWithTitle_contentText_leftButtonTitle_rightButtonTitle(
                               std::string("提示"), blank, std::nullopt, std::string("确定")),
                           "an alert with an empty text");
        EXPECT_DEBUG_DEATH(Utility::noticeWithStatusBarWithString(blank), "a notice with an empty text");
    }
}

TEST_F(AlertViewsTest, TwoButtonAlertIndexesAndContentFontByTag) {
    struct Case {
        long tag;
        bool tapRight;
        double fontSize;
        long index;
    };
    // Two separate rules are crossed here. The side tapped decides the index, 0 for left and 1 for
    // right, while the tag decides the content font: 13 for ordinary tags and 12 for
    // kLongNoticeAlertTag. Both sides are tapped with the long-notice tag to show that the smaller
    // font leaves the indexes alone.
    const Case cases[] = {
        {0, false, 13, 0},
        {7, true, 13, 1},
        {Utility::kLongNoticeAlertTag, true, 12, 1},
        {Utility::kLongNoticeAlertTag, false, 12, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        auto listener = std::make_shared<ClickOnly>();
        auto alert = Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
            "确定要删除吗?", "友情提示", c.tag, "取消", "删除", listener);
        EXPECT_TRUE(alert->coupleButton());
        ASSERT_NE(alert->leftBtn(), nullptr);
        // Two buttons share the card's width equally: 245 / 2 = 122.5, so the right one starts
        // where the left one ends.
        EXPECT_EQ(alert->leftBtn()->frame(), Rect(0, 115, 122.5, 45));
        EXPECT_EQ(alert->rightBtn()->frame(), Rect(122.5, 115, 122.5, 45));
        EXPECT_EQ(alert->leftBtn()->titleForState(kControlStateNormal), "取消");
        EXPECT_EQ(alert->rightBtn()->titleForState(kControlStateNormal), "删除");
        EXPECT_EQ(alert->tag(), c.tag);
        EXPECT_EQ(alert->alertContentLabel()->font(), Font::systemFont(c.fontSize));
        (c.tapRight ? alert->rightBtn() : alert->leftBtn())->simulateTap();
        // The braces build a vector with one element, the expected index, and not a vector of that
        // length. Comparing whole vectors also catches a tap that is reported twice.
        EXPECT_EQ(listener->clicks, std::vector<long>{c.index});
        EXPECT_TRUE(alertsIn(root->view()).empty());
    }
}

TEST_F(AlertViewsTest, EscapeIsTheCancelButtonTheLeftOfTwoOrTheOnlyOne) {
    // The alert lies in the root screen's view: going back beneath it would leave it over other pages.
    // The way back of the window's Escape answers through the alert, each time once.
    struct Case {
        const char* name;
        std::optional<std::string> left, right;
        long escaped;  // the button Escape answers with
    };
    // The first two rows show that the title "取消" picks the button, not its side: on the left it
    // answers 0, on the right 1. In the last two rows there is a single button, whichever title
    // was left out, and it answers 0.
    const Case cases[] = {{"two buttons", "取消", "登录", 0},
                          {"取消 on the right, going on on the left", "确定", "取消", 1},
                          {"only a right button", std::nullopt, "知道啦", 0},
                          {"only a left button", "知道啦", std::nullopt, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto listener = std::make_shared<ClickOnly>();
        auto alert = Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
            "本章节为付费章节,蓝蛟币不足,请充值后阅读*^_^*", "提示", 7, c.left, c.right, listener);
        ASSERT_EQ(alertsIn(root->view()).size(), 1u);
        // True means that the alert took the step back. The checks after it show that it was
        // answered like a tap: one click for the delegate, then card and backdrop gone.
        EXPECT_TRUE(goBackOnTopScreen());
        EXPECT_EQ(listener->clicks, std::vector<long>{c.escaped});
        EXPECT_TRUE(alertsIn(root->view()).empty());
        EXPECT_FALSE(alert->backImageView());
    }
    // Utility's plain notice (its one button "确定"), as a refused login shows it.
    auto listener = std::make_shared<ClickOnly>();
    Utility::requestAlertMessage_withTtle_withDelegate("用户名或密码错误", "提示", listener);
    EXPECT_TRUE(goBackOnTopScreen());
    EXPECT_EQ(listener->clicks, std::vector<long>{0});
    EXPECT_TRUE(alertsIn(root->view()).empty());
}

TEST_F(AlertViewsTest, EscapeOnThePlatformsAlertIsItsCancelOrItsOnlyButton) {
    struct Case {
        const char* name;
        std::string cancel;
        std::vector<std::string> others;
        long escaped;  // the index Escape chooses; -1: the alert waits for its answer
    };
    // An empty cancel title means that the alert has no cancel button. A lone button then stands
    // in for it and answers 0, but with two equal choices there is nothing neutral to pick, so
    // Escape must not decide for the person.
    const Case cases[] = {{"cancel and another", "取消", {"确定"}, 0},
                          {"a single button made as another", "", {"好"}, 0},
                          {"two without a cancel", "", {"重试", "确定"}, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto listener = std::make_shared<CoinListener>();
        auto alert = AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
            "提示", "网络不给力", listener, c.cancel, c.others);
        alert->show();
        // The alert is waited for on the run loop, with a limit of 5, and not assumed to be up as
        // soon as show() returns. Going back before it is visible would test the screen beneath it
        // instead.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return AlertView::visibleAlert() == alert; }, 5));
        // This holds for the waiting alert too: the step back is used up although no button is
        // chosen, so the screen beneath does not react to it.
        EXPECT_TRUE(goBackOnTopScreen());
        if (c.escaped < 0) {
            EXPECT_TRUE(listener->clicks.empty());
            EXPECT_EQ(AlertView::visibleAlert(), alert);
            // The unanswered alert is still up, so it is removed by hand, and the checks meant for
            // an answered alert are skipped.
            AlertView::dismissAll();
            continue;
        }
        EXPECT_EQ(listener->clicks, std::vector<long>{c.escaped});
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return AlertView::visibleAlert() == nullptr; }, 5));
    }
}

TEST_F(AlertViewsTest, MissingTitleGivesOneFullWidthButtonWithTheOtherTitle) {
    // Each round leaves out one of the two titles. The remaining one must end up on the right
    // button over the full width, and its tap reports 0, although a right button reports 1 when
    // there are two. A delegate must therefore not read index 0 as a refusal without knowing how
    // many buttons were shown.
    for (bool missingSure : {true, false}) {
        auto listener = std::make_shared<ClickOnly>();
        auto alert = Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
            "已加入书架", "提示", 3, missingSure ? std::optional<std::string>("知道了") : std::nullopt,
            missingSure ? std::nullopt : std::optional<std::string>("好的"), listener);
        EXPECT_FALSE(alert->coupleButton());
        EXPECT_EQ(alert->leftBtn(), nullptr);
        EXPECT_EQ(alert->rightBtn()->frame(), Rect(0, 115, 245, 45));
        EXPECT_EQ(alert->rightBtn()->titleForState(kControlStateNormal), missingSure ? "知道了" : "好的");
        alert->rightBtn()->simulateTap();
        EXPECT_EQ(listener->clicks, std::vector<long>{0});
    }
}

TEST_F(AlertViewsTest, DropsInTiltedFromAboveToTheCentreOverABackdrop) {
    RunLoop::main().useManualClock();
    auto alert = TqAlertView::initWithTitle_contentText_leftButtonTitle_rightButtonTitle("标题", "内容", "左", "右");
    alert->show();
    const Rect bounds = root->view()->bounds();
    // Animations apply their end state at once.
    EXPECT_TRUE(alert->transform().isIdentity());
    // The card is centred by halving the space left over. In a view of 320 by 568, for example, it
    // would start at x = (320 - 245) / 2 = 37.5 and y = (568 - 160) / 2 = 204.
    EXPECT_EQ(alert->frame(), Rect((bounds.width() - 245) / 2, (bounds.height() - 160) / 2, 245, 160));
    auto back = alert->backImageView();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->superview(), root->view());
    EXPECT_EQ(back->bounds().size, bounds.size);
    EXPECT_DOUBLE_EQ(back->alpha(), 0.6);
    EXPECT_EQ(back->backgroundColor(), Color::black());
    // The card lies above its backdrop.
    auto& subs = root->view()->subviews();
    ASSERT_EQ(subs.size(), 2u);
    // Later subviews are drawn over earlier ones, so the backdrop has to be added first. In the
    // other order it would dim the card and lie over its buttons.
    EXPECT_EQ(subs[0], back);
    EXPECT_EQ(subs[1], alert);
    EXPECT_EQ(alert->layer().cornerRadius, 5);
    EXPECT_TRUE(alert->clipsToBounds());
    // The clock is moved just past the end of the drop, so that anything set to run when the
    // animation finishes has had its turn before the card is checked again.
    RunLoop::main().advance(TqAlertView::kDropSeconds + 0.1);
    EXPECT_EQ(alert->superview(), root->view());  // nothing closes it but a button
}

// A content longer than the card's three lines makes the card taller, buttons below the whole text, so
// that the end of the question ("余额不足,请充值!") is read; a short one keeps the card's own size.
TEST_F(AlertViewsTest, ALongContentGrowsTheCardAndShowsWhole) {
    RunLoop::main().useManualClock();
    const std::string longText =
        "该章节为付费章节哦!请购买后进行阅读!阅读本章节需要消费60个蓝蛟币,您目前的蓝蛟币余额为50,余额不足,请充值!";
    // The short question covers the lower limit of the height. The long text is tried with both
    // button layouts, and doubled to show that the card goes on growing instead of stopping at one
    // larger size. With one button the second title is left out, so "取消" becomes the only button.
    for (const auto& [text, buttons] : std::vector<std::pair<std::string, int>>{
             {"确定要删除吗?", 2}, {longText, 2}, {longText, 1}, {longText + longText, 2}}) {
        SCOPED_TRACE(text.substr(0, 30) + " " + std::to_string(buttons));
        auto alert = Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
            text, "提示", 7, "取消", buttons == 2 ? std::optional<std::string>("充值") : std::nullopt, {});
        RunLoop::main().advance(TqAlertView::kDropSeconds + 0.1);
        const Rect bounds = root->view()->bounds();
        const Rect card = alert->frame();
        auto content = alert->alertContentLabel();
        // The height needed is measured apart from the alert, using the label's own font and
        // width. A change of font or margin therefore moves the expected value with it, while text
        // that is cut off still fails.
        TextLayoutParams whole;
        whole.text = text;
        whole.font = content->font();
        whole.maxWidth = content->frame().width();
        const double needed = TextMeasure::sizeOf(whole).height;
        // The half point allows for rounding between the measured text and the label's frame.
        EXPECT_GE(content->frame().height() + 0.5, needed);
        EXPECT_EQ(content->frame().minY(), 40);
        EXPECT_EQ(card.width(), 245);
        // A normal card of 160 leaves 60 for the content, so only the height beyond 60 is added.
        // Text needing 90 gives 160 + 90 - 60 = 190, while text needing 20 would give 120 and is
        // held at 160.
        EXPECT_EQ(card.height(), std::max(160.0, 160 + needed - 60));
        EXPECT_TRUE(bounds.contains(card));
        EXPECT_NEAR(card.midY(), bounds.midY(), 0.5);
        for (const auto& b : {alert->leftBtn(), alert->rightBtn()}) {
            if (!b) continue;
            // The gap of 15 explains the normal layout: content from 40 to 100, then 15, puts the
            // buttons at 115. With content 90 high they start at 145 and end at 190, the bottom of
            // the grown card. The tiny subtraction absorbs floating-point error.
            EXPECT_GE(b->frame().minY(), content->frame().maxY() + 15 - 1e-9);
            EXPECT_EQ(b->frame().maxY(), card.height());
        }
        // Guards the test itself: if the sample text ever fitted the normal card, the height check
        // above would still pass without showing any growth.
        if (text == longText) EXPECT_GT(card.height(), 160);
        alert->dismissAlert();
    }
}

TEST_F(AlertViewsTest, ASecondAlertReplacesTheFirstSilently) {
    auto first = std::make_shared<Listener>();
    auto second = std::make_shared<Listener>();
    auto a1 = Utility::requestAlertMessage_withTtle_withDelegate("一", "提示", first);
    // The backdrop is held here before the second alert appears, so it can still be examined after
    // the first alert has been replaced.
    auto back1 = a1->backImageView();
    auto a2 = Utility::requestAlertMessage_withTtle_withDelegate("二", "提示", second);
    auto alerts = alertsIn(root->view());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], a2);
    EXPECT_EQ(a1->superview(), nullptr);
    EXPECT_EQ(back1->superview(), nullptr);
    EXPECT_EQ(root->view()->subviews().size(), 2u);  // the second card and its backdrop
    // Being replaced is not an answer: the first delegate hears neither a click nor willDismiss.
    // Code that waits for one of these to go on will not be called when another alert takes the
    // place of its own.
    EXPECT_EQ(first->events, std::vector<std::string>{"willShow"});
}

TEST_F(AlertViewsTest, AGoneDelegateHearsNothingAndTheAlertStillCloses) {
    std::shared_ptr<TqAlertView> alert;
    {
        auto listener = std::make_shared<Listener>();
        alert = Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
            "内容", "提示", 5, "取消", "确定", listener);
    }
    // The listener's only owner ended with the block above, so a null delegate shows that the
    // alert does not keep its delegate alive. Callers must hold the delegate themselves for as
    // long as they want the answer.
    EXPECT_EQ(alert->delegate(), nullptr);
    alert->rightBtn()->simulateTap();
    EXPECT_TRUE(alertsIn(root->view()).empty());
}

TEST_F(AlertViewsTest, BlocksRunAroundTheDelegate) {
    auto listener = std::make_shared<Listener>();
    auto alert = TqAlertView::initWithTitle_contentText_leftButtonTitle_rightButtonTitle("t", "c", "l", "r");
    alert->setDelegate(listener);
    // Blocks and delegate write to the same list, which makes their order relative to each other
    // visible: the button's block, the click, willDismiss, and the dismissal block last. The
    // lambdas capture the local listener by reference, so it has to outlive the tap.
    alert->leftBlock = [&] { listener->events.push_back("leftBlock"); };
    alert->dismissBlock = [&] { listener->events.push_back("dismissBlock"); };
    alert->show();
    alert->leftBtn()->simulateTap();
    EXPECT_EQ(listener->events, (std::vector<std::string>{"willShow", "leftBlock", "click 0 tag 0",
                                                          "willDismiss shown", "dismissBlock"}));
}

TEST_F(AlertViewsTest, ShowsOverThePresentedController) {
    auto presented = ViewController::create();
    ASSERT_TRUE(root->presentViewController(presented, false));
    // The host is the controller presented on top, not the window's root. In the root's view the
    // alert would be hidden behind the presented screen.
    EXPECT_EQ(TqAlertView::appRootViewController(), presented);
    auto alert = Utility::requestAlertMessage_withTtle_withDelegate("m", "t", std::weak_ptr<TqAlertViewDelegate>());
    EXPECT_EQ(alert->superview(), presented->view());
    EXPECT_TRUE(alertsIn(root->view()).empty());
}

// An alert that comes while the screen on top slides away (a reply, a prompt as a reader closes) shows
// over what that screen leaves, not in the screen on its way out, where it would leave with it unseen.
TEST_F(AlertViewsTest, ShownWhileTheScreenOnTopLeavesItStaysOverWhatItLeaves) {
    auto presented = ViewController::create();
    ASSERT_TRUE(root->presentViewController(presented, false));
    // With the clock held still the animated dismissal stays unfinished, so the alert is certain
    // to be requested in the middle of it. With the real clock that moment would depend on timing.
    RunLoop::main().useManualClock();
    presented->dismissViewControllerAnimated(true, nullptr);
    ASSERT_TRUE(presented->isBeingDismissed());
    auto alert = Utility::requestAlertMessage_withTtle_withDelegate("m", "t", std::weak_ptr<TqAlertViewDelegate>());
    RunLoop::main().advance(2);
    RunLoop::main().runPending();
    // Confirms that the dismissal has run to its end. Before that, finding the alert in the root's
    // view would not show that it outlives the screen that left.
    ASSERT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(alert->superview(), root->view());
    EXPECT_EQ(alert->window(), window);
}

TEST_F(AlertViewsTest, WithoutAWindowNothingShows) {
    Window::resetAll();
    // With no window there is no view to host the alert. The factory still returns an object, so
    // callers can use the result without a null check, but it has neither a superview nor a
    // backdrop.
    auto alert = Utility::requestAlertMessage_withTtle_withDelegate("m", "t", std::weak_ptr<TqAlertViewDelegate>());
    EXPECT_EQ(alert->superview(), nullptr);
    EXPECT_EQ(alert->backImageView(), nullptr);
}

TEST_F(AlertViewsTest, CoinAlertButtonsInOrderWithIndexes) {
    auto listener = std::make_shared<CoinListener>();
    auto alert = Utility::requestCoinAlertMessage_withTtle_withTag_withDelegate("本章需要 30 蓝蛟币", "购买", 42,
                                                                             listener);
    // This alert offers two different purchases, and its delegate learns the choice by index
    // alone: 0 cancels, 1 is the chapter, 2 the whole book. Reordering the titles would change
    // what a click buys.
    ASSERT_EQ(alert->numberOfButtons(), 3);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "取消");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "购买此章节");
    EXPECT_EQ(alert->buttonTitleAtIndex(2), "购买本书");
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->tag(), 42);
    EXPECT_EQ(alert->title(), "购买");
    EXPECT_EQ(alert->message(), "本章需要 30 蓝蛟币");
    EXPECT_TRUE(alert->isVisible());
    EXPECT_TRUE(alert->clickButtonAtIndex(2));
    EXPECT_EQ(listener->clicks, std::vector<long>{2});
}

TEST_F(AlertViewsTest, StatusBarNoticeIsSilentDuringTheStoreReview) {
    RunLoop::main().useManualClock();
    auto status = AppGlobalData::shareAppGlobalData()->appStatus();
    // Only the value 1 silences the notice. The 2 is there to show that the test is for exactly 1
    // and not for any value other than zero.
    for (int64_t fromAppStore : {1, 0, 2}) {
        SCOPED_TRACE(fromAppStore);
        StatusBarNotice::shared()->reset();
        status->setFromAppStore(fromAppStore);
        Utility::noticeWithStatusBarWithString("下载完成");
        auto notice = StatusBarNotice::shared();
        if (fromAppStore == 1) {
            EXPECT_FALSE(notice->isVisible());
            // The suppressed message is dropped, not put off: nothing waits in the queue to appear
            // once the status changes.
            EXPECT_EQ(notice->queuedMessageCount(), 0u);
            continue;
        }
        EXPECT_TRUE(notice->isVisible());
        EXPECT_EQ(notice->currentMessage(), "下载完成");
        EXPECT_EQ(notice->animation(), 2);
        EXPECT_EQ(notice->detailViewMode(), 0);
        // The two steps enclose a display time of about two seconds: still visible at 1.9, and
        // gone by 2.1 plus the time of the closing animation.
        RunLoop::main().advance(1.9);
        EXPECT_TRUE(notice->isVisible());
        RunLoop::main().advance(0.2 + StatusBarNotice::kAnimationSeconds);
        EXPECT_FALSE(notice->isVisible());
    }
}

TEST_F(AlertViewsTest, LabelFactory) {
    auto parent = View::create({0, 0, 320, 100});
    auto left = Utility::createLabel_frame_parent_center_fontSize_tag_textColor("左对齐", {1, 2, 100, 20}, parent, false,
                                                                              14, 11, Color::red());
    auto centred = Utility::createLabel_frame_parent_center_fontSize_tag_textColor(std::nullopt, {0, 0, 10, 10},
                                                                                 parent, true, 9, 12, Color::blue());
    EXPECT_EQ(left->superview(), parent);
    EXPECT_EQ(left->text(), "左对齐");
    EXPECT_EQ(left->frame(), Rect(1, 2, 100, 20));
    EXPECT_EQ(left->textAlignment(), TextAlignment::Left);
    // Zero lines means no limit, as in UIKit, so text from this factory wraps as far as its frame
    // allows.
    EXPECT_EQ(left->numberOfLines(), 0);
    EXPECT_EQ(left->font(), Font::systemFont(14));
    EXPECT_EQ(left->tag(), 11);
    EXPECT_EQ(left->textColor(), Color::red());
    EXPECT_TRUE(left->backgroundColor().isClear());
    EXPECT_TRUE(left->isUserInteractionEnabled());
    EXPECT_EQ(centred->textAlignment(), TextAlignment::Center);
    // A missing text becomes an empty string, so code that reads the label back needs no separate
    // case for it.
    EXPECT_EQ(centred->text(), "");
    EXPECT_EQ(parent->viewWithTag(12), centred);
}

TEST_F(AlertViewsTest, ImageViewAndButtonFactories) {
    auto parent = View::create({0, 0, 320, 100});
    auto image = Utility::createImageView_frame_parent_tag("tabbar_comic_normal", {0, 0, 80, 49}, parent, 21);
    EXPECT_EQ(image->superview(), parent);
    EXPECT_EQ(image->tag(), 21);
    EXPECT_TRUE(image->isUserInteractionEnabled());
    ASSERT_NE(image->image(), nullptr);
    // Both optional parts are left out at once: without a picture name the view has no image, and
    // without a parent it is returned unattached, for the caller to place.
    auto bare = Utility::createImageView_frame_parent_tag(std::nullopt, {0, 0, 1, 1}, nullptr, 22);
    EXPECT_EQ(bare->image(), nullptr);
    EXPECT_EQ(bare->superview(), nullptr);

    auto target = std::make_shared<int>(0);
    auto button = Utility::createButton_frame_parent_fontSize_tag_bg_downbg_textColor_action_target(
        "阅读", {10, 10, 60, 30}, parent, 15, 31, "tabbar_comic_normal", "no_such_picture", Color::white(),
        [target](Control&) { ++*target; }, target);
    EXPECT_EQ(button->buttonType(), ButtonType::Custom);
    EXPECT_EQ(button->titleForState(kControlStateNormal), "阅读");
    EXPECT_EQ(button->titleLabel()->font(), Font::systemFont(15));
    EXPECT_EQ(button->titleColorForState(kControlStateNormal), Color::white());
    EXPECT_EQ(button->tag(), 31);
    EXPECT_NE(button->backgroundImageForState(kControlStateNormal), nullptr);
    // A name that names no picture leaves the highlighted background to the normal one.
    EXPECT_EQ(button->backgroundImageForState(kControlStateHighlighted),
              button->backgroundImageForState(kControlStateNormal));
    window->addSubview(parent);
    button->simulateTap();
    EXPECT_EQ(*target, 1);
}

TEST_F(AlertViewsTest, AnalyticsEventCarriesTheCount) {
    // Before the SDK starts the event is lost silently.
    Utility::analyticsEvent_attributes_number("early", Value(), 1);
    AnalyticsSdk::startWithAppKey("5a086ed90e3dc6f721967650", 0, "Kuv");
    // Starting the SDK does not bring back the earlier event, so anything that has to be counted
    // must be sent after the start.
    EXPECT_TRUE(AnalyticsSdk::eventsNamed("early").empty());
    Utility::analyticsEvent_attributes_number("user_open_comic_update_push", Value::map({{"comicId", "12"}}), 1);
    Utility::analyticsEvent_attributes_number("search_page", Value(), 3);
    auto pushed = AnalyticsSdk::eventsNamed("user_open_comic_update_push");
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].attributes["comicId"].stringValue(), "12");
    // The count travels as one more attribute, "__ct__", beside the caller's own, and is read back
    // as text.
    EXPECT_EQ(pushed[0].attributes["__ct__"].stringValue(), "1");
    auto search = AnalyticsSdk::eventsNamed("search_page");
    ASSERT_EQ(search.size(), 1u);
    // An empty Value as attributes is accepted: the count is then the single entry.
    EXPECT_EQ(search[0].attributes.entries().size(), 1u);
    EXPECT_EQ(search[0].attributes["__ct__"].text(), "3");
}

class OneListener : public AlertOneDelegate {
public:
    std::vector<std::string> events;
    // This delegate is told which button was pressed by the method called, not by an index. Only
    // the confirming call carries the alert's tag, so a listener serving several alerts cannot
    // tell whose cancel it heard.
    void clickSuccess(long tag) override { events.push_back("success " + std::to_string(tag)); }
    void clickCancel() override { events.push_back("cancel"); }
};

TEST_F(AlertViewsTest, EarlierPlainAlertLayoutAndCallbacks) {
    auto listener = std::make_shared<OneListener>();
    auto both = Kuv_Two_Alert::initWithFrame_title_message_delegate_cancelButtonTitle_otherButtonTitles(
        {0, 0, 200, 100}, "标题", "消息", listener, "取消", "好");
    both->setTag(9);
    // The height is shared out in quarters: of 100, the title takes 25, the content 50 and the
    // buttons the last 25, starting at 75. Two buttons halve the width of 200.
    EXPECT_EQ(both->titleLabel()->frame(), Rect(0, 0, 200, 25));
    EXPECT_EQ(both->contentLabel()->frame(), Rect(0, 25, 200, 50));
    EXPECT_EQ(both->contentLabel()->numberOfLines(), 0);
    ASSERT_NE(both->cancelBtn(), nullptr);
    EXPECT_EQ(both->cancelBtn()->frame(), Rect(0, 75, 100, 25));
    EXPECT_EQ(both->successBtn()->frame(), Rect(100, 75, 100, 25));
    window->addSubview(both);
    both->cancelBtn()->simulateTap();
    both->successBtn()->simulateTap();
    // The tag was set after the alert was built and still arrives as 9, so it is read when the
    // button is tapped and not stored at creation.
    EXPECT_EQ(listener->events, (std::vector<std::string>{"cancel", "success 9"}));
    EXPECT_EQ(both->superview(), window);  // neither button removes it

    // Without a cancel title no cancel button is made at all, and the remaining one widens from
    // 100 to 200. Code that uses cancelBtn() must allow for null.
    auto single = Kuv_Two_Alert::initWithFrame_title_message_delegate_cancelButtonTitle_otherButtonTitles(
        {0, 0, 200, 100}, "t", "m", listener, std::nullopt, "好");
    EXPECT_EQ(single->cancelBtn(), nullptr);
    EXPECT_EQ(single->successBtn()->frame(), Rect(0, 75, 200, 25));
}

TEST_F(AlertViewsTest, OneColourPicture) {
    auto image = UIImage::imageWithColor(Color(1, 0, 0, 1));
    ASSERT_NE(image, nullptr);
    EXPECT_DOUBLE_EQ(image->width(), 1);
    EXPECT_DOUBLE_EQ(image->height(), 1);
    ASSERT_NE(image->data(), nullptr);
    // Colour components from 0 to 1 become bytes from 0 to 255, so full red gives 255 first and 0
    // for green. The byte at index 3 is the alpha, 255 for an opaque colour.
    EXPECT_EQ(image->data()[0], 255);
    EXPECT_EQ(image->data()[1], 0);
    EXPECT_EQ(image->data()[3], 255);
}

}  // namespace
