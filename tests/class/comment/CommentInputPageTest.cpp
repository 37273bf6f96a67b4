// The comment input page against the fake service: the counter, publishing a comment or a reply, the
// login screen when logged out, refusals, failures and missing ids.
#include <gtest/gtest.h>

#include "class/common/Drafts.h"
#include "class/common/Utility.h"

#include "class/account/SignInController.h"
#include "class/comment/ComicInputViewController.h"
#include "class/comment/CommentInfo1.h"
#include "class/common/LoadMore.h"
#include "class/common/ModalNavigationController.h"
#include "platform/uikit/StatusBarNotice.h"
#include "platform/window/ScreenInput.h"
#include "tests/class/comment/CommentTestSupport.h"

namespace {

using InputPage = ComicInputViewController;
using namespace commenttest;

class CommentInputPageTest : public CommentPageTest {
  protected:
    void openInput(bool reply, std::optional<std::string> comicId = std::string("77")) {
        auto info = CommentInfo1::init();
        info->commentThread_id = "3077";
        auto comment = CommentDetail1::init();
        comment->comment_id = "555";
        nav->pushViewController(platform::ViewController::create(), false);
        input = InputPage::initWithNibName_bundle(InputPage::kNibName);
        input->setIsReply(reply);
        input->setCommentInfo(info);
        input->setCommentDetail(comment);
        input->setComicID(std::move(comicId));
        nav->pushViewController(input, false);
    }
    std::shared_ptr<InputPage> input;
};

// What is typed and left with Back is there when the page opens again for the same comment, and only
// for it, in the same login; a logout and a login of the same account drop it, and a sent reply leaves
// no draft behind.
TEST_F(CommentInputPageTest, ATextLeftWithBackComesBackForTheSameCommentInTheSameLoginOnly) {
    Drafts::resetForTests();
    logIn();
    openInput(true);
    type(input->inputTextView, "没写完的回复");
    input->backLastPage();
    openInput(true);
    EXPECT_EQ(input->inputTextView->text(), "没写完的回复");
    EXPECT_EQ(input->countLabel->text(), "494/500");
    openInput(false);  // a new comment on the thread is another thing written to
    EXPECT_EQ(input->inputTextView->text(), "");
    input->backLastPage();

    // The same account out and in again, through the login's own road.
    Utility::logoutCurrentUser();
    Utility::saveUserWithReturnData_withPsd_withUserType_withSiteMark(
        platform::Value::map({{"key", "key-9"}, {"user", platform::Value::map({{"user_id", "9"}})}}), std::string(), 2,
        std::string("kuv"));
    openInput(true);
    EXPECT_EQ(input->inputTextView->text(), "") << "a draft of an earlier login shows under none other";

    type(input->inputTextView, "这次发出去");
    input->optionExecute();
    waitFor(kReplyPath, 1, input->comicCommentReplyService());
    openInput(true);
    EXPECT_EQ(input->inputTextView->text(), "") << "a sent reply is no draft";
}

TEST_F(CommentInputPageTest, TheCounterCountsDownBelowZeroAndTheLongTextIsStillSent) {
    logIn();
    openInput(false);
    EXPECT_EQ(input->topBarView->title()->text(), "写评论");
    EXPECT_EQ(input->topBarView->optionBtn()->titleForState(platform::kControlStateNormal), "发表");
    EXPECT_EQ(input->topBarView->tag(), InputPage::kTopBarTag);
    EXPECT_EQ(input->countLabel->text(), "500/500");
    type(input->inputTextView, "评论😀");
    EXPECT_EQ(input->countLabel->text(), "496/500");
    snapshot("comment-input");
    input->inputTextView->setText("");
    type(input->inputTextView, std::string(510, 'z'));
    EXPECT_EQ(input->countLabel->text(), "-10/500");
    EXPECT_EQ(input->residual_WordCount(), -10);

    input->optionExecute();
    waitFor(kAddPath, 1, input->comicCommentService());
    const auto sent = requestsTo(kAddPath).back();
    EXPECT_EQ(sent.formField("content").size(), 510u);
    EXPECT_EQ(sent.formField("thread_id"), "3077");
    EXPECT_EQ(sent.formField("object_id"), "77");
    EXPECT_EQ(platform::StatusBarNotice::shared()->currentMessage(), "评论发表成功");
    EXPECT_NE(nav->topViewController(), input) << "a posted comment leaves the page";
}

TEST_F(CommentInputPageTest, AnEmptyTextIsSentAsWell) {
    logIn();
    openInput(false);
    input->optionExecute();
    waitFor(kAddPath, 1, input->comicCommentService());
    EXPECT_EQ(requestsTo(kAddPath).back().formField("content"), "");
}

TEST_F(CommentInputPageTest, AReplyIsTitledSoAndSentToTheComment) {
    logIn();
    openInput(true);
    EXPECT_EQ(input->topBarView->title()->text(), "写回复");
    type(input->inputTextView, "回你一句");
    input->optionExecute();
    waitFor(kReplyPath, 1, input->comicCommentReplyService());
    const auto sent = requestsTo(kReplyPath).back();
    EXPECT_EQ(sent.formField("comment_id"), "555");
    EXPECT_EQ(sent.formField("thread_id"), "3077");
    EXPECT_EQ(sent.formField("object_id"), "77");
    EXPECT_EQ(sent.formField("content"), "回你一句");
    EXPECT_EQ(platform::StatusBarNotice::shared()->currentMessage(), "回复成功");
    EXPECT_NE(nav->topViewController(), input);
}

// A reply the service takes without a word is still told as posted, never with an empty notice.
TEST_F(CommentInputPageTest, AReplyTakenWithoutAWordIsToldAsPosted) {
    logIn();
    replyPostReply = kuvtest::Reply::json(R"({"code":1,"data":{"message":""}})");
    openInput(true);
    type(input->inputTextView, "回你一句");
    input->optionExecute();
    waitFor(kReplyPath, 1, input->comicCommentReplyService());
    EXPECT_EQ(platform::StatusBarNotice::shared()->currentMessage(), "评论发表成功");
    EXPECT_NE(nav->topViewController(), input);
}

// Logged out, 发表 presents the login screen; logged in there, the words typed are still on the page and
// go with the next 发表, under the new login's key. Clicked and typed as a person does, through the login
// screen's own request and reply.
TEST_F(CommentInputPageTest, LoggedOutPublishingPresentsTheLoginScreenThenSendsAfterLoggingIn) {
    service.on("GET", "/v3/app/ios/phone/member/login", [](const kuvtest::RecordedRequest&) {
        return kuvtest::Reply::json(
            R"({"code":1,"data":{"stateCode":1,"message":"","returnData":{"key":"KEY-7","user":)"
            R"({"user_id":"7","username":"reader7","nickname":"读者七","site":"kuv"}}}})");
    });
    platform::ScreenInput screen;
    const auto click = [&](const std::shared_ptr<platform::View>& v) {
        const platform::Point at = v->convertPointToRoot(v->bounds().center());
        screen.pointerDown(at);
        screen.pointerUp(at);
        advance(1);
    };
    openInput(false);
    click(input->inputTextView);
    ASSERT_TRUE(screen.commitText("登录后再发 & <b>"));
    click(input->topBarView->optionBtn());  // 发表
    auto presented =
        input->presentedViewController() ? input->presentedViewController() : nav->presentedViewController();
    auto modal = std::dynamic_pointer_cast<ModalNavigationController>(presented);
    ASSERT_TRUE(modal);
    EXPECT_TRUE(modal->isNavigationBarHidden());
    auto signIn = std::dynamic_pointer_cast<SignInController>(modal->topViewController());
    ASSERT_TRUE(signIn);
    EXPECT_EQ(signIn->signInControllerState(), 1);
    EXPECT_TRUE(requestsTo(kAddPath).empty());

    click(signIn->userNameField());
    ASSERT_TRUE(screen.commitText("reader7"));
    click(signIn->userPswField());
    ASSERT_TRUE(screen.commitText("secret7"));
    click(signIn->submitButton());
    ASSERT_TRUE(runUntil([&] { return comment::loggedIn(); }, 10.0))
        << requestsTo("/v3/app/ios/phone/member/login").size() << " " << signIn->userNameField()->text();
    advance(1);
    ASSERT_FALSE(nav->presentedViewController() || input->presentedViewController());
    ASSERT_EQ(nav->topViewController(), input);
    EXPECT_EQ(input->inputTextView->text(), "登录后再发 & <b>") << "the words typed go with the login";

    click(input->topBarView->optionBtn());
    waitFor(kAddPath, 1, input->comicCommentService());
    const auto sent = requestsTo(kAddPath).back();
    EXPECT_EQ(sent.formField("content"), "登录后再发 & <b>");
    EXPECT_EQ(sent.param("key"), "KEY-7");
}

TEST_F(CommentInputPageTest, ARefusalShowsTheServersTextAndAFailureKeepsThePage) {
    logIn();
    openInput(true);
    type(input->inputTextView, "太长了");
    replyPostReply = kuvtest::Reply::json(R"({"code":0,"msg":"评论不能超过500字"})");
    input->optionExecute();
    waitFor(kReplyPath, 1, input->comicCommentReplyService());
    EXPECT_EQ(lastAlertText(), "评论不能超过500字");
    EXPECT_EQ(lastAlertTitle(), "友情提示");
    EXPECT_EQ(nav->topViewController(), input);
    EXPECT_EQ(input->inputTextView->text(), "太长了");
    dismissAlerts();

    // A lost transfer, or an answer that is no reply at all, is told too; the text stays.
    for (const kuvtest::Reply& failed : {kuvtest::Reply::dropConnection(), kuvtest::Reply::text("<html>502</html>")}) {
        replyPostReply = failed;
        const size_t sent = requestsTo(kReplyPath).size();
        input->optionExecute();
        waitFor(kReplyPath, sent + 1, input->comicCommentReplyService());
        EXPECT_EQ(lastAlertText(), LoadMore::kServerFailedText);
        EXPECT_EQ(lastAlertTitle(), "友情提示");
        EXPECT_EQ(nav->topViewController(), input);
        EXPECT_EQ(input->inputTextView->text(), "太长了");
        dismissAlerts();
    }
}

// Without the comic's id nothing is posted to object 0.
TEST_F(CommentInputPageTest, PublishingWithoutTheComicIsRefused) {
    logIn();
    openInput(true, std::nullopt);
    type(input->inputTextView, "没有漫画");
    input->optionExecute();
    EXPECT_EQ(lastAlertText(), comment::kCannotPostText);
    advance(1);
    EXPECT_TRUE(requestsTo(kReplyPath).empty());
    EXPECT_EQ(nav->topViewController(), input);
}

TEST_F(CommentInputPageTest, ATouchOutsideTheTextBoxPutsTheKeyboardAway) {
    openInput(false);
    input->inputTextView->becomeFirstResponder();
    ASSERT_TRUE(input->inputTextView->isFirstResponder());
    input->view()->simulateTap(platform::Point(160, 400));
    EXPECT_FALSE(input->inputTextView->isFirstResponder());
}

}  // namespace
