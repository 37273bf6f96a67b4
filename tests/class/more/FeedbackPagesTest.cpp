// The feedback form and the conversation against the feedback SDK's stand-in: the checks, the stored
// contact, posts that fail, the time lines and the staff's replies.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "class/common/AppGlobalData.h"
#include "class/common/Drafts.h"
#include "class/common/Utility.h"
#include "class/model/User.h"
#include "class/more/FeedbackChatViewController.h"
#include "class/more/MoreViewController.h"
#include "class/more/PostQuestionViewController.h"
#include "platform/sdk/FeedbackSdk.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Responder.h"
#include "platform/uikit/Screen.h"
#include "tests/class/pay/PayPagesTestSupport.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/LoginKeyForTests.h"
#include "tests/support/ViewSearch.h"
#include "tests/support/VisibleControls.h"

using namespace paytest;
using platform::Value;

namespace {

class FeedbackPagesTest : public PayPageTest {
protected:
    void SetUp() override {
        PayPageTest::SetUp();
        platform::FeedbackSdk::sharedInstance().reset();
        platform::FeedbackSdk::sharedInstance().updateUserInfo(Value());
    }
    std::shared_ptr<PostQuestionViewController> openForm() {
        auto more = MoreViewController::init();
        nav->pushViewController(more, false);
        more->view();
        more->viewWillAppear(false);
        more->tableView_didSelectRowAtIndexPath(*more->moreTableView(), platform::IndexPath::forRow_inSection(0, 2));
        auto form = std::dynamic_pointer_cast<PostQuestionViewController>(nav->viewControllers().back());
        if (form) form->view();
        return form;
    }
    Value contact() { return platform::FeedbackSdk::sharedInstance().getUserInfo()["contact"]; }
    // The conversation, opened from the form's history button as a person opens it; null if it did not open.
    std::shared_ptr<FeedbackChatViewController> openChat() {
        auto form = openForm();
        if (!form) return nullptr;
        form->showHistory();
        auto chat = std::dynamic_pointer_cast<FeedbackChatViewController>(nav->viewControllers().back());
        if (chat) chat->view();
        return chat;
    }
};

TEST_F(FeedbackPagesTest, TheFormChecksItsFieldsInOrder) {
    auto form = openForm();
    ASSERT_NE(form, nullptr);
    EXPECT_SCREEN_OK(form->view(), "more-feedback-form");
    struct Case {
        std::string content, contact, notice;
    } cases[] = {
        {"  \n ", "13800138000", "反馈内容不能为空"},
        {std::string(PostQuestionViewController::kPlaceholder) + "闪退", "13800138000", "反馈内容不能为空"},
        {std::string(2001, 'a'), "13800138000", "请您长话短说吧:-D"},
        {"闪退了", " ", "请填写您的联系，方便我们客服及时联系到您"},
    };
    for (const auto& c : cases) {
        form->feedbackContentTextView()->setText(c.content);
        form->contactInfoTextField()->setText(c.contact);
        EXPECT_FALSE(form->checkMessage()) << c.notice;
        EXPECT_TRUE(hudShows(c.notice)) << c.notice;
    }
    form->feedbackContentTextView()->setText(std::string(2000, 'a'));
    form->contactInfoTextField()->setText("12345");
    EXPECT_TRUE(form->checkMessage());
}

// A text longer than the box scrolls with what one types: the line typed on stays in sight, at the end
// and back at the start.
TEST_F(FeedbackPagesTest, TheFeedbackBoxKeepsTheLineTypedOnInSight) {
    auto form = openForm();
    ASSERT_NE(form, nullptr);
    auto box = form->feedbackContentTextView();
    ASSERT_TRUE(box->becomeFirstResponder());
    ASSERT_EQ(box->text(), "");
    std::string typed;
    for (int i = 0; i < 40; ++i) typed += "第" + std::to_string(i) + "次打开就闪退，";
    ASSERT_TRUE(box->simulateTyping(typed));
    const double height = box->bounds().height();
    ASSERT_GT(box->contentSize().height, 2 * height) << "the text is several boxes long";
    EXPECT_GT(box->contentOffset().y, 0);
    EXPECT_GE(box->contentOffset().y + height, box->contentSize().height - 1) << "the last line is out of sight";
    EXPECT_LE(box->contentOffset().y + height, box->contentSize().height + 1);

    box->setSelectedRange({0, 0});
    ASSERT_TRUE(box->simulateTyping("又"));
    EXPECT_EQ(box->contentOffset().y, 0) << "the first line, typed on, is out of sight";

    // Emptied (as a sent feedback empties it) while scrolled, the box is not left scrolled past its text.
    box->setSelectedRange({platform::AttributedString::utf16Length(box->text()), 0});
    ASSERT_TRUE(box->simulateTyping("。"));
    ASSERT_GT(box->contentOffset().y, 0);
    box->setText("");
    EXPECT_EQ(box->contentOffset().y, 0);
}

TEST_F(FeedbackPagesTest, APostedFeedbackStoresTheContactAndClearsTheBoxOnlyOnSuccess) {
    AppGlobalData::shareAppGlobalData()->user()->setKey(kuvtest::loginKey("K"));
    AppGlobalData::shareAppGlobalData()->user()->setUserId("77");
    auto form = openForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(contact()["uid"].stringValue(), "77");  // stored as the page opens

    platform::FeedbackSdk::sharedInstance().setNextPostError("offline");
    form->feedbackContentTextView()->setText("看不了第三话");
    form->contactInfoTextField()->setText("12345");
    form->postMessage();
    ASSERT_TRUE(runUntil([&] { return hudShows("反馈发送失败，请稍后再试"); }));
    EXPECT_EQ(form->feedbackContentTextView()->text(), "看不了第三话");
    EXPECT_EQ(contact()["qq"].stringValue(), "12345");

    // The stored QQ stands for the contact now; a mobile number joins it.
    form->contactInfoTextField()->setText("13800138000");
    form->postMessage();
    ASSERT_TRUE(runUntil([&] { return form->feedbackContentTextView()->text().empty(); }));
    EXPECT_TRUE(hudShows("反馈成功，感谢您的反馈！"));
    EXPECT_EQ(contact()["phone"].stringValue(), "13800138000");
    EXPECT_EQ(contact()["qq"].stringValue(), "12345");
}

TEST_F(FeedbackPagesTest, TheConversationShowsTimeLinesAndTheStaffReplies) {
    auto& sdk = platform::FeedbackSdk::sharedInstance();
    bool posted = false;
    sdk.post(Value::map({{"content", "怎么下载"}}), [&](const std::optional<std::string>&) { posted = true; });
    ASSERT_TRUE(runUntil([&] { return posted; }));
    sdk.addStaffReply("在详情页点下载即可");
    auto chat = openChat();
    ASSERT_NE(chat, nullptr);
    // Its top bar names the feedback, as the form's does.
    EXPECT_TRUE(kuvtest::findView<platform::Label>(chat->view(), [](const platform::Label& l) { return l.text() == "问题反馈"; }));
    ASSERT_TRUE(runUntil([&] { return chat->chatView()->frames().size() == 2; }));
    EXPECT_EQ(chat->chatView()->frames()[1].message.type, 1);
    EXPECT_TRUE(chat->chatView()->frames()[0].showTime);
    EXPECT_SCREEN_OK(chat->view(), "more-feedback-chat");

    // Blank text is neither sent nor shown.
    chat->chatView()->messageField()->setText("  ");
    chat->chatView()->sendMessage();
    EXPECT_EQ(chat->chatView()->frames().size(), 2u);
}

// The conversation in the window: a top bar of 50 points over the chat, the input bar's 50 points at
// the bottom, and its field and send button whole on screen, taking clicks through the window.
TEST_F(FeedbackPagesTest, TheConversationsBarsAreInPlaceAndItsFieldAndSendTakeClicks) {
    auto chat = openChat();
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(runUntil([&] { return !nav->isTransitioning(); }));
    window->layoutIfNeeded();
    const auto screen = platform::Screen::mainScreen().bounds().size;
    auto top = kuvtest::findView<TopBarView>(chat->view(), [](const TopBarView&) { return true; });
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->convertRect_toView(top->bounds(), window.get()), platform::Rect(0, 0, screen.width, 50));
    auto input = chat->chatView()->messageFieldBackgroundView();
    EXPECT_EQ(input->convertRect_toView(input->bounds(), window.get()), platform::Rect(0, screen.height - 50, screen.width, 50));
    EXPECT_EQ(kuvtest::hiddenControls(*window, *chat->view(), screen.height), "");
    auto send = chat->chatView()->messageFieldSendButton();
    EXPECT_TRUE(window->hitTest(send->convertRect_toView(send->bounds(), window.get()).center())->isDescendantOfView(send.get()));
}

// A description and a contact typed and left with Back are there when the form opens again in the same
// login, and a conversation's message likewise; another login finds none of them.
TEST_F(FeedbackPagesTest, WhatIsTypedAndLeftWithBackIsThereWhenTheFormOpensAgainInTheSameLogin) {
    Drafts::resetForTests();
    auto form = openForm();
    ASSERT_NE(form, nullptr);
    auto box = form->feedbackContentTextView();
    ASSERT_TRUE(box->becomeFirstResponder());
    ASSERT_TRUE(box->simulateTyping("第5话打不开"));
    ASSERT_TRUE(form->contactInfoTextField()->becomeFirstResponder());
    form->contactInfoTextField()->simulateTyping("12345");
    form->backLastPage();
    ASSERT_TRUE(runUntil([&] { return !nav->isTransitioning(); }));
    auto again = openForm();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->feedbackContentTextView()->text(), "第5话打不开");
    EXPECT_EQ(again->contactInfoTextField()->text(), "12345");

    auto chat = openChat();
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(chat->chatView()->messageField()->becomeFirstResponder());
    chat->chatView()->messageField()->simulateTyping("还在吗");
    chat->backLastPage();
    ASSERT_TRUE(runUntil([&] { return !nav->isTransitioning(); }));
    chat = openChat();
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->chatView()->messageField()->text(), "还在吗");

    Utility::logoutCurrentUser();
    auto other = openForm();
    EXPECT_EQ(other->feedbackContentTextView()->text(), PostQuestionViewController::kPlaceholder);
    EXPECT_EQ(other->contactInfoTextField()->text(), "");
    chat = openChat();
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->chatView()->messageField()->text(), "");
}

// A message whose post fails is not shown as sent: it leaves the list and goes back to the field (before
// what was typed since), says so, and goes when it is sent again.
TEST_F(FeedbackPagesTest, AConversationMessageWhosePostFailsIsKeptToBeSentAgain) {
    auto& sdk = platform::FeedbackSdk::sharedInstance();
    auto chat = openChat();
    ASSERT_NE(chat, nullptr);
    platform::RunLoop::main().runPending();
    auto chatView = chat->chatView();
    const size_t before = chatView->frames().size();

    sdk.setNextPostError("offline");
    chatView->messageField()->setText("第3话 & 第4话 打不开");
    chatView->sendMessage();
    EXPECT_EQ(chatView->frames().size(), before + 1);  // shown at once, as the send goes
    EXPECT_FALSE(chatView->frames().back().showTime);
    chatView->messageField()->setText("还有");  // typed meanwhile
    ASSERT_TRUE(runUntil([&] { return hudShows("留言发送失败，请稍后再试"); }));
    EXPECT_EQ(chatView->frames().size(), before);
    EXPECT_EQ(chatView->messageField()->text(), "第3话 & 第4话 打不开 还有");
    EXPECT_EQ(sdk.topicAndReplies().size(), before);

    chatView->sendMessage();
    ASSERT_EQ(chatView->frames().size(), before + 1);
    EXPECT_EQ(chatView->frames().back().message.content, "第3话 & 第4话 打不开 还有");
    EXPECT_EQ(chatView->messageField()->text(), "");
    ASSERT_TRUE(runUntil([&] { return sdk.topicAndReplies().size() == before + 1; }));
    platform::RunLoop::main().runPending();
    EXPECT_EQ(chatView->frames().size(), before + 1);
    EXPECT_EQ(chatView->messageField()->text(), "");
}

// The contact carries the user id only while someone is logged in: the account's ending takes it out (the
// phone and QQ stay), and the form opened logged out stores none, whatever was stored before.
TEST_F(FeedbackPagesTest, ALoggedOutContactCarriesNoUserId) {
    auto user = AppGlobalData::shareAppGlobalData()->user();
    user->setKey(kuvtest::loginKey("K"));
    user->setUserId("77");
    auto form = openForm();
    ASSERT_NE(form, nullptr);
    form->contactInfoTextField()->setText("12345");
    form->updateUserInfo();
    ASSERT_EQ(contact()["uid"].stringValue(), "77");

    Utility::logoutCurrentUser();
    EXPECT_TRUE(contact()["uid"].isMissing());
    EXPECT_EQ(contact()["qq"].stringValue(), "12345");

    // A contact an older version stored with the id: the form opened logged out leaves it out.
    platform::FeedbackSdk::sharedInstance().updateUserInfo(
        Value::map({{"contact", Value::map({{"uid", "77"}, {"phone", "13800138000"}})}}));
    nav->popToRootViewControllerAnimated(false);
    auto again = openForm();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(contact()["uid"].isMissing());
    EXPECT_EQ(contact()["phone"].stringValue(), "13800138000");
    platform::RunLoop::main().runPending();
}

// Typing lifts the input bar onto the keyboard, and the table as far as the last message needs: a
// full conversation keeps its latest message above the bar, a short one stays put.
TEST_F(FeedbackPagesTest, TheInputBarRisesAboveTheKeyboard) {
    auto& sdk = platform::FeedbackSdk::sharedInstance();
    int replies = 0;  // the conversation keeps what it fetched: each round adds up to i
    for (int i : {2, 30}) {
        for (; replies < i; ++replies) sdk.addStaffReply("回复 " + std::to_string(replies));
        auto chat = FeedbackChatViewController::init();
        nav->pushViewController(chat, false);
        chat->view();
        auto view = chat->chatView();
        ASSERT_TRUE(runUntil([&] { return view->frames().size() == static_cast<size_t>(i); })) << i;
        const auto bar = view->messageFieldBackgroundView();
        const auto table = view->chatTableView();
        const auto lastRow = [&] {
            const auto ip = platform::IndexPath::forRow_inSection(static_cast<long>(i) - 1, 0);
            return view->convertRect_fromView(table->rectForRowAtIndexPath(ip), table.get());
        };
        const platform::Rect barAtRest = bar->frame(), tableAtRest = table->frame();
        const double rowAtRest = lastRow().maxY();

        ASSERT_TRUE(view->messageField()->becomeFirstResponder());
        ASSERT_TRUE(runUntil([&] { return !table->isScrollAnimating(); }));  // the list slides to its end
        const double keyboardTop = view->convertRect_fromView(
            platform::Rect(0, platform::Screen::mainScreen().bounds().size.height - platform::kKeyboardHeight, 1, 1),
            nullptr).origin.y;
        EXPECT_DOUBLE_EQ(bar->frame().origin.y, barAtRest.origin.y - platform::kKeyboardHeight) << i;
        EXPECT_LE(bar->frame().maxY(), keyboardTop + 1e-6) << i;
        EXPECT_LE(lastRow().maxY(), bar->frame().origin.y + 1e-6) << i;
        if (rowAtRest <= bar->frame().origin.y) EXPECT_EQ(table->frame(), tableAtRest) << "a short conversation stays put";
        else EXPECT_GT(lastRow().maxY(), bar->frame().origin.y - 20) << "the latest message sits just above the bar";
        EXPECT_SCREEN_OK(chat->view(), "more-feedback-chat-typing");

        view->hidesKeyboard();
        EXPECT_EQ(bar->frame(), barAtRest) << i;
        EXPECT_EQ(table->frame(), tableAtRest) << i;
        nav->popViewControllerAnimated(false);
    }
}

TEST(FeedbackLayoutTest, TimeLinesFollowAMinuteAndLongTextWrapsAt180) {
    auto at = [](double seconds, const std::string& content) {
        Message m;
        m.setDict(Value::map({{"created_at", seconds * 1000}, {"content", content}, {"type", "user_reply"}}));
        return m;
    };
    auto view = ChatView::initWithFrame(platform::Rect(0, 0, 320, 500));
    view->setMessageArray({at(1000, "a"), at(1060, "b"), at(1121, "c")});
    ASSERT_EQ(view->frames().size(), 3u);
    EXPECT_TRUE(view->frames()[0].showTime);
    EXPECT_FALSE(view->frames()[1].showTime);
    EXPECT_TRUE(view->frames()[2].showTime);
    MessageFrame f;
    f.setMessage(at(0, std::string(300, 'x')));
    EXPECT_LE(f.contentF.size.width, 220.0 + 1e-6);
    EXPECT_GT(f.contentF.size.width, 200.0);
}

}  // namespace
