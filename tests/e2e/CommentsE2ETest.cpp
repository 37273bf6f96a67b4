// A comic's comments against the sample service: opened from the comic's detail page, paged to the
// end, a comment and a reply to someone else's comment written, and both found after reopening.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "class/comment/ComicCommentShowViewController.h"
#include "class/comment/ComicCommentaryViewController.h"
#include "class/comment/CommentInfo1.h"
#include "class/comment/CommentServices.h"
#include "class/common/AppGlobalData.h"
#include "class/common/Utility.h"
#include "class/detail/ComicHomePageController2.h"
#include "class/model/ComicInfoDTO.h"
#include "class/model/User.h"
#include "class/service/KuvLoginService.h"
#include "class/shell/AppDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/TextView.h"
#include "platform/uikit/Window.h"
#include "platform/window/ScreenInput.h"
#include "class/common/TqAlertView.h"
#include "class/comment/CommentPages.h"
#include "class/model/Comic1.h"
#include "tests/e2e/SampleServiceSuite.h"
#include "tests/support/ViewSearch.h"
#include "tests/support/LoginKeyForTests.h"

namespace {

using e2e::sendAndWait;
using platform::RunLoop;
using Comments = ComicCommentaryViewController;

// Drives the comments page inside a real window and navigation stack, with the run loop on a
// manual clock. Helpers log in, open the page from a comic's detail page, pull for more rows and
// post text; each waits for the requests it causes, so the tests can read the page's lists
// straight afterwards. The opened pages are kept in shared members, which lets a test close the
// comments and open them again from the same detail page. One test replaces the suite's service
// with a faulty one.
class CommentsE2E : public e2e::SampleServiceSuite {
  protected:
    void SetUp() override {
        SampleServiceSuite::SetUp();
        Utility::createUserDataDirectory();
        platform::Reachability::forceStatus(platform::ReachableViaWiFi);
        // Delays in the page pass when a test calls advance, so refresh and paging timers fire at
        // known points.
        RunLoop::main().useManualClock();
        app = AppDelegate::init();
        platform::Application::sharedApplication().setDelegate(app);
        window = platform::Window::create();
        app->setWindow(window);
        root = platform::ViewController::create();
        nav = platform::NavigationController::initWithRootViewController(root);
        nav->setNavigationBarHidden(true);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // The pages are released before the windows and the navigation controller that showed
        // them. Transfers still under way are then waited for and their queued blocks run, while
        // the manual clock and the notification centre are still in place; the base class tears
        // down last.
        comments.reset();
        detail.reset();
        platform::Window::resetAll();
        nav.reset();
        root.reset();
        window.reset();
        // The delegate lets go of the window, and the application of the delegate, before the
        // fixture drops its own reference to the delegate.
        app->setWindow(nullptr);
        platform::Application::sharedApplication().setDelegate(nullptr);
        app.reset();
        platform::HttpClient::waitUntilIdle(5.0);
        RunLoop::main().runPending();
        platform::NotificationCenter::defaultCenter().reset();
        RunLoop::main().useRealClock();
        SampleServiceSuite::TearDown();
    }

    // Pending blocks run first so that timers they set are in place before the clock moves, and
    // again afterwards for whatever the move made due.
    static void advance(double s) {
        RunLoop::main().runPending();
        RunLoop::main().advance(s);
        RunLoop::main().runPending();
    }
    // Waits up to ten seconds for the request to have no transfer running. True means finished,
    // not successful, and it is also true at once if nothing was sent; callers run the pending
    // blocks afterwards before reading results.
    static bool idle(const std::shared_ptr<HttpBaseService>& r) {
        return RunLoop::main().runUntil([&] { return r->runningTransferCount() == 0; }, 10.0);
    }

    // Logs in through the request alone, without the login page, and copies the key and user id
    // into the shared user by hand. The state code is checked first, so a refused login does not
    // leave a half-filled user.
    void logIn(const std::string& name, const std::string& password) {
        auto login = KuvLoginService::init();
        login->setUsername(name);
        login->setPassword(password);
        ASSERT_TRUE(sendAndWait(login));
        const auto& r = login->data()["data"]["returnData"];
        ASSERT_EQ(login->data()["data"]["stateCode"].intValue(), 1) << login->responseData();
        auto user = AppGlobalData::shareAppGlobalData()->user();
        user->setKey(kuvtest::loginKey(r["key"].stringValue()));
        user->setUserId(r["user"]["user_id"].stringValue());
        ASSERT_TRUE(user->isLogin());
    }

    // The detail page of the comic, loaded, and its comment button tapped: the comments' first page.
    void openComments(const std::string& comicId) {
        // On a second call the detail page is still on the stack and is reused, so the comic id
        // passed then has no effect. The thread id is waited for as well as the comic, because the
        // comments are listed by thread.
        if (!detail) {
            auto dto = ComicInfoDTO::init();
            dto->setComicId(comicId);
            detail = ComicHomePageController2::initWithComicInfoDTO(dto);
            nav->pushViewController(detail, false);
            ASSERT_TRUE(RunLoop::main().runUntil(
                [&] { return detail->comic1() && detail->comicDTO()->thread_id().has_value(); }, 10.0));
            advance(1);
        }
        detail->comment_tab_button->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
        advance(1);
        // The page comes back through a member because gtest's ASSERT macros need a function
        // returning void. A failed ASSERT here leaves this helper but not the test that called it.
        comments = std::dynamic_pointer_cast<Comments>(nav->topViewController());
        ASSERT_TRUE(comments);
        // Two waits: the first for a parsed page of comments, the second for the list request to
        // have no transfer left.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return comments->commentInfo() != nullptr; }, 10.0));
        ASSERT_TRUE(idle(comments->comicCommentListService()));
        RunLoop::main().runPending();
    }
    std::string alertText() {
        auto a = kuvtest::findView<TqAlertView>(window);
        return a ? a->alertContentLabel()->text() : "";
    }
    // Scrolls to the last row and drags past it, as a reader asking for the next page would. Both
    // delays are then played on the manual clock, one after the other, before the reply is waited
    // for.
    void pullUp() {
        auto& table = *comments->commmentTableView();
        table.layoutIfNeeded();
        // The offset that shows the end of the table: content 1000 high in a table of 400 gives
        // 600. A list shorter than the table would give a negative number, so it is held at 0. The
        // layout above has to come first for the content height to be current.
        const double end = std::max(0.0, table.contentSize().height - table.bounds().height());
        table.setContentOffset(platform::Point(0, end));
        table.simulateDrag(-200, false);
        ASSERT_TRUE(comments->isPullUpRefresh());
        advance(Comments::kTriggerDelay);
        advance(Comments::kNextPageDelay);
        // The load ends with the page's reply.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !comments->isPullUpRefresh(); }, 10.0));
    }
    void post(const std::string& text) {
        comments->inputTextView->simulateTyping(text);
        comments->sendMessage();
        // The flag is read after sending, so sendMessage must not clear it itself, or the wait
        // would be on the wrong request. The casts give both branches one type.
        const auto& request =
            comments->isReply()
                ? std::static_pointer_cast<HttpBaseService>(comments->comicCommentReplyService())
                : std::static_pointer_cast<HttpBaseService>(comments->comicCommentService());
        ASSERT_TRUE(idle(request));
        RunLoop::main().runPending();
        // The page gives up the text focus when a post is accepted, and that is taken as the sign
        // of success. The list request is then waited for, so the caller sees the reloaded rows.
        ASSERT_FALSE(comments->textFirstResponder()) << "the post was taken";
        ASSERT_TRUE(idle(comments->comicCommentListService()));
        RunLoop::main().runPending();
    }

    std::shared_ptr<AppDelegate> app;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ViewController> root;
    std::shared_ptr<platform::NavigationController> nav;
    std::shared_ptr<ComicHomePageController2> detail;
    std::shared_ptr<Comments> comments;
};

TEST_F(CommentsE2E, OpenPageToTheEndWriteACommentAndAReplyThenFindBothAfterReopening) {
    logIn("test", "test123");
    openComments("10002");
    EXPECT_EQ(comments->commentInfo()->commentThread_id, "310002");
    const int64_t pages = comments->commentInfo()->commentTotal_page;
    const int64_t total = comments->commentInfo()->commentTotal;
    ASSERT_GT(pages, 1);

    // Paging: every page, then one pull past the last, which ends the thread.
    for (int64_t page = 2; page <= pages + 1; ++page) {
        // With 3 pages the pulls ask for pages 2, 3 and 4. The last finds nothing, yet the page
        // counter still has to move to it.
        pullUp();
        EXPECT_EQ(comments->requestDataInt(), page);
    }
    // Equality catches both a page that was lost and one that was appended twice.
    EXPECT_EQ(int64_t(comments->commentList().size()), total);
    ASSERT_TRUE(comments->pullUpRefreshView());
    EXPECT_EQ(comments->pullUpRefreshView()->_showState(), 2);
    // The flags collect over the whole thread: a member, a guest and a comment with replies must
    // each turn up somewhere, not in the same row.
    bool memberSeen = false, guestSeen = false, repliesSeen = false;
    for (const auto& c : comments->commentList()) {
        memberSeen = memberSeen || c->group_user == 1;
        guestSeen = guestSeen || c->nickname == "游客";
        repliesSeen = repliesSeen || !c->reply.empty();
    }
    EXPECT_TRUE(memberSeen && guestSeen && repliesSeen);

    // A new comment.
    const std::string mine = "e2e评论 " + std::to_string(RunLoop::main().clockSeconds()) + " 😀";
    // The text mixes ASCII, Chinese and an emoji that takes four bytes in UTF-8, so the comparison
    // below also shows that it survives the round trip unchanged.
    comments->inputBtnClick();
    post(mine);
    ASSERT_FALSE(comments->commentList().empty());
    EXPECT_EQ(comments->commentList().front()->content_filter, mine);
    EXPECT_EQ(comments->commentList().front()->user_id,
              AppGlobalData::shareAppGlobalData()->user()->userId());

    // A reply to someone else's comment, through its row's reply button.
    const std::string myId = AppGlobalData::shareAppGlobalData()->user()->userId().value_or("");
    auto& table = *comments->commmentTableView();
    // Back to the top and laid out again, so that the first rows have cells. The search below
    // skips rows without one, since the reply button is reached through the cell.
    table.setContentOffset(platform::Point(0, 0));
    table.layoutIfNeeded();
    long other = -1;
    for (long i = 0; i < long(comments->commentList().size()) && other < 0; ++i)
        if (comments->commentList()[size_t(i)]->user_id != myId &&
            table.cellForRowAtIndexPath(platform::IndexPath::forRow_inSection(i, 0)))
            other = i;
    ASSERT_GE(other, 0);
    // Remembered by id, because the list is loaded again after the reply and a row number or
    // pointer from now would not carry over.
    const std::string otherId = comments->commentList()[size_t(other)]->comment_id;
    auto cell = table.cellForRowAtIndexPath(platform::IndexPath::forRow_inSection(other, 0));
    cell->contentView()
        ->viewWithTagAs<platform::Button>(Comments::kReplyButtonTag)
        ->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    // The button has to switch the page to replying; otherwise the post below would go out as a
    // new comment.
    ASSERT_TRUE(comments->isReply());
    const std::string reply = "e2e回复 " + std::to_string(RunLoop::main().clockSeconds());
    post(reply);

    // Reopened from the detail page: both are there.
    cell.reset();
    // The page is popped and the fixture's reference dropped, so what is read next comes from a
    // newly opened page and not from rows kept in memory.
    nav->popViewControllerAnimated(false);
    comments.reset();
    advance(1);
    openComments("10002");
    // The total grows by one although two texts were posted: replies are not counted as comments,
    // so 35 becomes 36, not 37.
    EXPECT_EQ(comments->commentInfo()->commentTotal, total + 1);
    EXPECT_EQ(comments->commentList().front()->content_filter, mine);
    std::shared_ptr<CommentDetail1> answered;
    for (const auto& c : comments->commentList())
        if (c->comment_id == otherId) answered = c;
    ASSERT_TRUE(answered) << "the answered comment is on the first page";
    ASSERT_FALSE(answered->reply.empty());
    EXPECT_EQ(answered->reply.front()->replyContent, reply);

    // And in the comment's own page of replies.
    const long row =
        long(std::find(comments->commentList().begin(), comments->commentList().end(), answered) -
             comments->commentList().begin());
    // The row is found by the position of the answered comment's own pointer in the list, and
    // selecting it pushes the page of replies.
    comments->tableView_didSelectRowAtIndexPath(*comments->commmentTableView(),
                                                platform::IndexPath::forRow_inSection(row, 0));
    advance(1);
    auto replies = std::dynamic_pointer_cast<ComicCommentShowViewController>(nav->topViewController());
    ASSERT_TRUE(replies);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !replies->showReplyList().empty(); }, 10.0));
    EXPECT_EQ(replies->showReplyList().front()->replyContent, reply);
    // Two sources must agree here: the count on the replies page and the total carried by the
    // comment in the list.
    EXPECT_EQ(replies->replyCount(), answered->total_reply);
}

// A comic whose detail names no comment thread takes no comments, now or later: its comments page offers
// no box to write in and says so, where it once took the words and answered "try again later" each time.
TEST_F(CommentsE2E, AComicWithoutAThreadSaysItTakesNoCommentsAndOffersNoBox) {
    logIn("test", "test123");
    auto dto = ComicInfoDTO::init();
    dto->setComicId(std::string("10003"));  // the sample's comics 10003, 10008, … have no thread
    detail = ComicHomePageController2::initWithComicInfoDTO(dto);
    nav->pushViewController(detail, false);
    // Waits for the comic alone. The wait in openComments also needs a thread id, which this comic
    // does not get, so that helper would time out here.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return detail->comic1() != nullptr; }, 10.0));
    advance(1);
    ASSERT_FALSE(detail->comic1()->hasCommentThread());
    platform::ScreenInput input;
    // Presses and releases at the view's centre in root coordinates, so the click goes through the
    // window's input handling instead of calling the button's action directly.
    auto click = [&](const std::shared_ptr<platform::View>& v) {
        const platform::Point at = v->convertPointToRoot(v->bounds().center());
        input.pointerDown(at);
        input.pointerUp(at);
        advance(1);
    };
    detail->comment_tab_button->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    advance(1);
    comments = std::dynamic_pointer_cast<Comments>(nav->topViewController());
    ASSERT_TRUE(comments);
    ASSERT_TRUE(idle(comments->comicCommentListService()));
    RunLoop::main().runPending();
    EXPECT_TRUE(comments->commentList().empty()) << "a comic without a thread has no comments to list";
    EXPECT_EQ(comments->inputButton->titleForState(platform::kControlStateNormal), comment::kNoThreadText);

    // The button stays clickable but now explains itself. The checks below cover each way a box
    // could still be open: focus, active text input, accepted text and a visible input view.
    click(comments->inputButton);
    EXPECT_EQ(alertText(), comment::kNoThreadText);
    EXPECT_FALSE(comments->inputTextView->isFirstResponder()) << "no box is offered to write in";
    EXPECT_FALSE(platform::ScreenInput::textInputActive());
    EXPECT_FALSE(input.commitText("写给没有评论区的漫画"));
    EXPECT_TRUE(comments->inputView->isHidden());
}

// Against a service that drops, garbles, slows or refuses three requests in ten, every load of the
// thread ends and the rows never exceed the thread.
TEST_F(CommentsE2E, AFaultyServiceNeverLeavesTheThreadLoading) {
    kuvtest::ServiceProcess faulty({"--faults", "0.3", "--slow-ms", "50", "--seed", "7"});
    ASSERT_TRUE(faulty.started());
    // Set before the page is created, so its first load already goes to the faulty service.
    SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, faulty.baseUrl());
    // The thread id is filled in by hand and the page pushed directly; going through the detail
    // page would let a fault in its own requests stop the test before any comments are asked for.
    auto dto = ComicInfoDTO::init();
    dto->setComicId(std::string("10002"));
    dto->setThread_id(std::string("310002"));
    comments = Comments::initWithNibName_bundle(Comments::kNibName);
    comments->setComicInfoDTO(dto);
    nav->pushViewController(comments, false);
    int filled = 0;
    for (int round = 0; round < 12; ++round) {
        ASSERT_TRUE(idle(comments->comicCommentListService()));
        RunLoop::main().runPending();
        EXPECT_FALSE(comments->isPullDownRefresh() || comments->isPullUpRefresh());
        EXPECT_LE(comments->commentList().size(), 40u);
        // Counted at the start of a round, so the twelve samples are the first load and the
        // results of the first eleven gestures.
        filled += !comments->commentList().empty();
        // Odd rounds pull for the next page if the table has its footer; even rounds, and odd ones
        // without a footer, refresh from the top. This way both kinds of load meet faults.
        if (comments->pullUpRefreshView() && round % 2) {
            pullUp();  // waits for the load to end
        } else {
            comments->commmentTableView()->setContentOffset(platform::Point(0, 0));
            comments->commmentTableView()->simulateDrag(200, false);
            ASSERT_TRUE(comments->isPullDownRefresh());
            advance(Comments::kTriggerDelay);
            ASSERT_TRUE(RunLoop::main().runUntil([&] { return !comments->isPullDownRefresh(); }, 10.0));
        }
    }
    EXPECT_GE(filled, 3) << "most loads still bring comments";
    nav->popViewControllerAnimated(false);
    comments.reset();
    RunLoop::main().runPending();
    // A result of -1 is taken to mean the process did not end in the time given, and it is then
    // killed.
    if (faulty.stopWith(SIGTERM, 300) == -1) faulty.stopWith(SIGKILL);
}

}  // namespace
