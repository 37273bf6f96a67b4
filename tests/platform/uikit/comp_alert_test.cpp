/*
 * Drives alerts and action sheets through their public calls and checks button numbering, delegate
 * messages, queueing and the handover of the key window. A Recorder turns delegate calls into
 * strings, so a test can compare content and order together. Buttons are pressed by a simulated
 * tap or by index and the click is reported at once, while closing finishes later, when the test
 * advances the main run loop by hand. Alerts, sheets and windows are reached through static calls,
 * so the fixture dismisses leftovers around each test.
 */
#include "core_support.h"

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/ActionSheet.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Window.h"

using namespace platform;

namespace {

// One object serves as delegate for both kinds. The strings are compared literally by the tests,
// so a change of wording here breaks them.
struct Recorder : AlertViewDelegate, ActionSheetDelegate {
    std::vector<std::string> events;
    void alertView_clickedButtonAtIndex(AlertView& a, long i) override {
        events.push_back("click " + std::to_string(i) + " tag " + std::to_string(a.tag()));
    }
    void willPresentAlertView(AlertView&) override { events.push_back("willPresent"); }
    void alertView_willDismissWithButtonIndex(AlertView&, long i) override {
        events.push_back("willDismiss " + std::to_string(i));
    }
    void alertView_didDismissWithButtonIndex(AlertView&, long i) override {
        events.push_back("didDismiss " + std::to_string(i));
    }
    void actionSheet_clickedButtonAtIndex(ActionSheet& s, long i) override {
        // The title is read during the callback, so the sheet must still know its buttons while it
        // reports the click.
        events.push_back("sheet " + std::to_string(i) + " " + s.buttonTitleAtIndex(i));
    }
};

class AlertViewTest : public uitest::UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        // The alert and sheet state is static and outlives a test; an alert left showing would
        // make the next one wait in the queue.
        AlertView::dismissAll();
        ActionSheet::dismissAll();
        // A key window has to exist first, or there would be nothing for a closing alert or sheet
        // to give the key status back to.
        main = Window::create();
        main->makeKeyAndVisible();
    }
    void TearDown() override {
        AlertView::dismissAll();
        ActionSheet::dismissAll();
        UITest::TearDown();
    }
    std::shared_ptr<Window> main;
};

TEST_F(AlertViewTest, ButtonIndexesFollowTheTitlesGiven) {
    struct Case {
        std::string cancel;
        std::vector<std::string> others;
        long tapped;
        std::string title;
    };
    // An empty cancel title means no cancel button. With one, cancel takes 0 and the others
    // follow: in the third row 2 is the second of the others.
    std::vector<Case> cases = {
        {"确定", {}, 0, "确定"},
        {"取消", {"确定"}, 1, "确定"},
        {"取消", {"购买此章节", "购买本书"}, 2, "购买本书"},
        {"取消", {"购买此章节", "购买本书"}, 0, "取消"},
        {"", {"好的"}, 0, "好的"},  // no cancel button: the first other button is 0
    };
    for (const auto& c : cases) {
        auto rec = std::make_shared<Recorder>();
        auto alert = AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles("提示", "消息", rec,
                                                                                                   c.cancel, c.others);
        alert->setTag(5000);
        alert->show();
        ASSERT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->numberOfButtons(), long(c.others.size() + (c.cancel.empty() ? 0 : 1)));
        EXPECT_EQ(alert->buttonTitleAtIndex(c.tapped), c.title);
        auto button = alert->buttonAtIndex(c.tapped);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->currentTitle(), c.title);
        button->simulateTap();  // a finger on the card's button
        ASSERT_FALSE(rec->events.empty()) << c.title;
        // Entry 0 is the willPresent message, so the click is entry 1.
        EXPECT_EQ(rec->events[1], "click " + std::to_string(c.tapped) + " tag 5000");
        // Lets the dismissal finish. Without it the next case's alert would queue behind this one
        // and its isVisible check would fail.
        RunLoop::main().advance(1);
        EXPECT_FALSE(alert->isVisible());
        EXPECT_EQ(AlertView::visibleAlert(), nullptr);
    }
}

TEST_F(AlertViewTest, DelegateOrderAndKeyWindowComesBack) {
    auto rec = std::make_shared<Recorder>();
    auto alert = AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles("提示", "网络错误", rec,
                                                                                               "取消", {"重试"});
    alert->show();
    EXPECT_FALSE(main->isKeyWindow());  // the alert's window is key while it shows
    EXPECT_EQ(alert->titleLabel()->text(), "提示");
    EXPECT_EQ(alert->messageLabel()->text(), "网络错误");
    EXPECT_TRUE(alert->clickButtonAtIndex(1));
    EXPECT_FALSE(alert->clickButtonAtIndex(0));  // already closing
    // These three arrive before the run loop moves. The refused second click adds nothing, and
    // didDismiss waits for the closing to end.
    EXPECT_EQ(rec->events, (std::vector<std::string>{"willPresent", "click 1 tag 0", "willDismiss 1"}));
    RunLoop::main().advance(0.5);
    EXPECT_EQ(rec->events.back(), "didDismiss 1");
    EXPECT_TRUE(main->isKeyWindow());
    // The alert's own window is gone from the list and main alone is left.
    EXPECT_EQ(Window::windows().size(), 1u);
}

TEST_F(AlertViewTest, AlertsWaitTheirTurnAndAGoneDelegateHearsNothing) {
    auto rec = std::make_shared<Recorder>();
    auto first = AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles("一", "", rec, "确定");
    auto second = AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles("二", "", rec, "确定");
    {
        // The inner scope drops the test's only reference to this recorder before first is shown.
        // Replacing the delegate also leaves rec listening to second alone, so the entries checked
        // at the end come from that alert.
        auto gone = std::make_shared<Recorder>();
        first->setDelegate(gone);
    }
    first->show();
    second->show();
    EXPECT_EQ(AlertView::visibleAlert(), first);
    // The count covers waiting alerts and leaves out the visible one.
    EXPECT_EQ(AlertView::pendingAlertCount(), 1u);
    // A waiting alert refuses clicks until its turn comes.
    EXPECT_FALSE(second->clickButtonAtIndex(0));
    EXPECT_TRUE(first->clickButtonAtIndex(0));
    RunLoop::main().advance(0.5);
    EXPECT_EQ(AlertView::visibleAlert(), second);
    EXPECT_TRUE(second->clickButtonAtIndex(0));
    EXPECT_EQ(rec->events[0], "willPresent");
    EXPECT_EQ(rec->events[1], "click 0 tag 0");
}

TEST_F(AlertViewTest, AtMostThreeButtons) {
    auto alert = AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
        "", "", {}, "取消", {"一", "二", "三"});
    // Cancel plus three others would make four; the last title is dropped, and a later add is
    // refused with -1.
    EXPECT_EQ(alert->numberOfButtons(), 3);
    EXPECT_EQ(alert->addButtonWithTitle("四"), -1);
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
    // An index past the end answers an empty title.
    EXPECT_EQ(alert->buttonTitleAtIndex(7), "");
}

TEST_F(AlertViewTest, ActionSheetPutsCancelLast) {
    auto rec = std::make_shared<Recorder>();
    auto sheet = ActionSheet::initWithTitle_delegate_cancelButtonTitle_destructiveButtonTitle_otherButtonTitles(
        "", rec, "取消", "", {"拍摄图片", "从相册选择"});
    // Without a destructive title the two others take 0 and 1, which leaves 2 for cancel.
    EXPECT_EQ(sheet->cancelButtonIndex(), 2);
    sheet->showInView(main);
    ASSERT_TRUE(sheet->isVisible());
    auto b = sheet->buttonAtIndex(1);
    ASSERT_NE(b, nullptr);
    b->simulateTap();
    EXPECT_EQ(rec->events, (std::vector<std::string>{"sheet 1 从相册选择"}));
    RunLoop::main().advance(1);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(main->isKeyWindow());

    // Destructive first, others, cancel last; buttons added later go before the cancel button.
    auto full = ActionSheet::initWithTitle_delegate_cancelButtonTitle_destructiveButtonTitle_otherButtonTitles(
        "标题", rec, "取消", "删除", {"一", "二"});
    // The sheet starts as 删除 0, 一 1, 二 2, 取消 3. The added button takes 3 and pushes cancel to 4,
    // so a cancel index read before an add is stale afterwards.
    EXPECT_EQ(full->destructiveButtonIndex(), 0);
    EXPECT_EQ(full->firstOtherButtonIndex(), 1);
    EXPECT_EQ(full->addButtonWithTitle("三"), 3);
    EXPECT_EQ(full->cancelButtonIndex(), 4);
    EXPECT_EQ(full->buttonTitleAtIndex(4), "取消");
    full->showInView(main);
    EXPECT_TRUE(full->clickButtonAtIndex(4));
    EXPECT_EQ(rec->events.back(), "sheet 4 取消");
    EXPECT_FALSE(full->clickButtonAtIndex(-1));
    // Its slide-out ends on the run loop: the sheet's window goes and the main window is key again.
    RunLoop::main().advance(1);
    EXPECT_FALSE(full->isVisible());
    EXPECT_EQ(full->superview(), nullptr);
    EXPECT_TRUE(main->isKeyWindow());
}

}  // namespace
