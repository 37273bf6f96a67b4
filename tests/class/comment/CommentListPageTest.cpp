// The comment list page against the fake service: the thread paged to its end with the strict end
// test, pull to refresh, an empty thread, failed pages, the rows, writing comments and replies, opening
// a comment and the detail page's comment button.
#include <gtest/gtest.h>
#include "platform/uikit/Window.h"
#include "platform/uikit/Screen.h"

#include "class/account/SignInController.h"
#include "class/common/LoadMore.h"
#include "class/comment/ComicCommentShowViewController.h"
#include "class/comment/CommentInfo1.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/Responder.h"
#include "platform/uikit/StatusBarNotice.h"
#include "platform/uikit/TextView.h"
#include "platform/window/ScreenInput.h"
#include "tests/class/comment/CommentTestSupport.h"

namespace {

using ListPage = ComicCommentaryViewController;
using namespace commenttest;

// Drives a real comment list page through a scripted service and checks both what the page shows
// and which requests it sends. A test usually sets what the service will answer, opens the page
// with openList, acts through a pull, a tap or typing, and then waits until a given number of
// requests has gone out. Those waits count requests since the start of the test, so adding a load
// earlier in a test shifts the numbers after it. Time is advanced by the page's own delay
// constants, because a pull does not send its request at once. The pages of the usual thread hold
// 10, 10 and 4 comments, with ids made of the page and the position, as in 100, 200 and 303.
class CommentListPageTest : public CommentPageTest {};

TEST_F(CommentListPageTest, TheFirstPageAddressesTheComicsThreadAndFillsTheList) {
    openList();
    const auto sent = requestsTo(kListPath).back();
    EXPECT_EQ(sent.param("thread_id"), "3077");
    EXPECT_EQ(sent.param("object_id"), "77");
    EXPECT_EQ(sent.param("page"), "1");
    // Only the first page is loaded, so there are 10 rows, while the title and the header give the
    // 24 of the whole thread. The two counts come from different places and must not be mixed up.
    ASSERT_EQ(list->commentList().size(), 10u);
    EXPECT_EQ(list->tableView_numberOfRowsInSection(*list->commmentTableView(), 0), 10);
    EXPECT_EQ(list->topBarView()->title()->text(), "评论(24)");
    ASSERT_TRUE(list->commentInfo());
    EXPECT_EQ(list->commentInfo()->commentThread_id, "3077");
    EXPECT_EQ(list->commentInfo()->commentTotal_page, 3);
    auto header = list->commmentTableView()->tableHeaderView();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->viewWithTagAs<platform::Label>(1)->text(), "共24条评论");
    // More than five comments: a pull up is offered below the rows.
    ASSERT_TRUE(list->pullUpRefreshView());
    EXPECT_FALSE(list->pullUpRefreshView()->isHidden());
    // The pull-up view has to start where the rows end, with one point allowed for rounding.
    // Placed higher, it would cover the last comment.
    EXPECT_GE(list->pullUpRefreshView()->frame().origin.y,
              list->commmentTableView()->contentSize().height - 1);
    // Either there is no tab bar at all in this setup, or the page has hidden it. Both leave the
    // bottom edge free for the page's own bar.
    EXPECT_TRUE(app->taviTabBarController() == nullptr || app->taviTabBarController()->isTabBarHidden());
    snapshot("comment-list");
}

// The end comes one pull after the last page: its reply, with "stateCode" 1 and no rows, sets it.
TEST_F(CommentListPageTest, PagingToTheEndAsksForThePageAfterTheLastOnceThenStops) {
    openList();
    pullUpAndLoad();
    EXPECT_EQ(list->commentList().size(), 20u);
    // State 0 means another pull is still offered, state 2 that the end is reached. The view
    // exists in both, so its presence alone does not tell whether paging goes on.
    EXPECT_EQ(list->pullUpRefreshView()->_showState(), 0);
    pullUpAndLoad();
    // 10 + 10 + 4 makes 24, which already equals the announced total. The page does not conclude
    // from this that it is done, which is why a request for page 4 follows.
    EXPECT_EQ(list->commentList().size(), 24u);
    EXPECT_EQ(list->pullUpRefreshView()->_showState(), 0) << "the last page still offers one more pull";
    pullUpAndLoad();
    EXPECT_EQ(list->commentList().size(), 24u);
    EXPECT_EQ(list->pullUpRefreshView()->_showState(), 2);
    EXPECT_EQ(sentPages(), (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(list->commentList().front()->comment_id, "100");
    // Page 3 holds four comments, 300 to 303, so the last id shows that the pages were appended in
    // order and that the empty fourth page took nothing away.
    EXPECT_EQ(list->commentList().back()->comment_id, "303");

    // Further pulls do nothing.
    pullUp();
    advance(2);
    EXPECT_EQ(requestsTo(kListPath).size(), 4u);
    EXPECT_FALSE(list->isPullUpRefresh());
}

// A pull goes through two delays: first kTriggerDelay until the load starts, then kNextPageDelay
// under the busy HUD before the request is sent. The test stops between the two to look at the
// HUD.
TEST_F(CommentListPageTest, NextPageWaitsUnderABusyHUDAndNeedsANetwork) {
    openList();
    pullUp();
    EXPECT_TRUE(list->isPullUpRefresh());
    advance(ListPage::kTriggerDelay);
    auto huds = platform::ProgressHUD::allHUDsForView(list->view());
    ASSERT_EQ(huds.size(), 1u);
    EXPECT_EQ(huds[0]->labelText(), "正在加载...");
    // Still only the request for page 1: the HUD is up before page 2 is asked for, not just while
    // its reply is awaited.
    EXPECT_EQ(requestsTo(kListPath).size(), 1u);
    advance(ListPage::kNextPageDelay);
    waitForList(2);
    EXPECT_EQ(list->requestDataInt(), 2);
    EXPECT_FALSE(list->isPullUpRefresh());

    // The forced status holds for what follows in this test, so the offline part comes last. The
    // next page is then asked for directly, without the gesture, and the request count must stay
    // at 2 while the notice appears.
    platform::Reachability::forceStatus(platform::NotReachable);
    list->requestNextPageData();
    advance(2);
    EXPECT_EQ(requestsTo(kListPath).size(), 2u);
    const auto shownTexts = hudTexts();
    EXPECT_NE(std::find(shownTexts.begin(), shownTexts.end(), ListPage::kNoNetworkText), shownTexts.end());
}

TEST_F(CommentListPageTest, PullDownReloadsTheFirstPageAndTheNextPullUpAsksForPageTwo) {
    openList();
    pullUpAndLoad();
    pullUpAndLoad();
    // The page counter stands at 3 here. Pulling down has to set it back, or the pull-up
    // afterwards would ask for page 4 and leave a gap after the ten comments of page 1.
    ASSERT_EQ(list->requestDataInt(), 3);
    pullDown();
    EXPECT_TRUE(list->isPullDownRefresh());
    advance(ListPage::kTriggerDelay);
    // Three requests were sent for pages 1 to 3, so the reload is the fourth in the count.
    waitForList(4);
    EXPECT_FALSE(list->isPullDownRefresh());
    EXPECT_EQ(list->commentList().size(), 10u) << "a first page replaces the list";
    pullUpAndLoad();
    EXPECT_EQ(sentPages(), (std::vector<std::string>{"1", "2", "3", "1", "2"}));
    EXPECT_EQ(list->commentList().size(), 20u);
}

TEST_F(CommentListPageTest, AShortThreadOrAnEmptyOneNeverOffersAPullUp) {
    // Five is the largest count without a pull-up, since it takes more than five comments to offer
    // one. Zero checks that an empty thread also gets a title with its count and no pull-up.
    for (int count : {5, 0}) {
        SCOPED_TRACE(count);
        commentsOfPage = std::vector<int>{count};
        openList();
        EXPECT_EQ(list->commentList().size(), size_t(count));
        EXPECT_FALSE(list->pullUpRefreshView());
        EXPECT_EQ(list->topBarView()->title()->text(), "评论(" + std::to_string(count) + ")");
        if (count == 0) snapshot("comment-list-empty");
        // The page is popped and the fixture's pointer to it dropped, so the second pass checks a
        // newly opened page and not the one that held five comments.
        nav->popToRootViewControllerAnimated(false);
        list.reset();
    }
}

// A dropped connection, or a reply whose "data" is no object, ends the load and is told; the rows stay
// and the next pull-up asks for the same page, so none is skipped.
TEST_F(CommentListPageTest, AFailedPageIsToldAndAskedAgainByTheNextPullUp) {
    openList();
    // Set only after the list is open, so page 1 loads normally and just the request for page 2
    // loses its connection.
    dropPages = {2};
    pullUpAndLoad();
    EXPECT_FALSE(list->isPullUpRefresh());
    // The pull-up view must leave its loading state on failure too. If it stayed there, the page
    // would look as if it were still waiting.
    EXPECT_NE(list->pullUpRefreshView()->state(), ZorRefreshTableHeaderView::kStateLoading);
    EXPECT_EQ(list->pullUpRefreshView()->_showState(), 0) << "paging is still offered";
    EXPECT_EQ(list->commentList().size(), 10u);
    EXPECT_TRUE(alerts().empty());
    const auto notices = hudTexts();
    EXPECT_NE(std::find(notices.begin(), notices.end(), LoadMore::kServerFailedText), notices.end());

    advance(2);
    dropPages = std::set<int>();
    // The second kind of failure: the connection works, but the reply has no object under "data".
    // The page counter must not move here either, or the successful try below would fetch page 3.
    nullDataPages = {2};
    pullUpAndLoad();
    EXPECT_FALSE(list->isPullUpRefresh());
    EXPECT_NE(list->pullUpRefreshView()->state(), ZorRefreshTableHeaderView::kStateLoading);
    EXPECT_EQ(list->commentList().size(), 10u);

    advance(2);
    nullDataPages = std::set<int>();
    pullUpAndLoad();
    auto pages = sentPages();
    // Only neighbouring repeats are merged, so 1, 2, 2, 2 becomes 1, 2. A skipped page or a return
    // to page 1 would still show in the result.
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());  // a dropped send may be tried twice
    EXPECT_EQ(pages, (std::vector<std::string>{"1", "2"}));
    ASSERT_EQ(list->commentList().size(), 20u);
    // Index 10 is the first row after the ten of page 1, and 200 is the first id of page 2. This
    // shows that the retried page was the one that failed.
    EXPECT_EQ(list->commentList()[10]->comment_id, "200");

    // A pull down whose reply has no data keeps the rows too.
    nullDataPages = {1};
    // The number of requests so far is not fixed, because a dropped one may have been repeated.
    // The wait is therefore counted from here and not from a constant.
    const size_t sent = requestsTo(kListPath).size();
    pullDown();
    advance(ListPage::kTriggerDelay);
    waitForList(sent + 1);
    EXPECT_FALSE(list->isPullDownRefresh());
    EXPECT_EQ(list->commentList().size(), 20u);
    EXPECT_EQ(list->tableView_numberOfRowsInSection(*list->commmentTableView(), 0), 20);
}

// A refusal the service gave no words for still says the failure, never an empty alert.
TEST_F(CommentListPageTest, ARefusedPageWithoutWordsSaysTheFailure) {
    // The four bodies cover a message that is missing, empty, only a space, or a number and not a
    // string. Each has to lead to the same fallback text.
    for (const char* body : {R"({"code":1,"data":{"stateCode":-1}})", R"({"code":1,"data":{"stateCode":-1,"message":""}})",
                             R"({"code":1,"data":{"stateCode":-1,"message":" "}})",
                             R"({"code":1,"data":{"stateCode":-1,"message":7}})"}) {
        SCOPED_TRACE(body);
        refusalBody = std::string(body);
        openList();
        // Refusal is switched on after openList and off again at the end of the pass, so the first
        // page of each newly opened list still loads and gives the ten rows that must survive.
        refusedPages = {2};
        pullUpAndLoad();
        EXPECT_EQ(lastAlertText(), "请求失败,请重新尝试");
        EXPECT_EQ(lastAlertTitle(), "友情提示");
        EXPECT_EQ(list->commentList().size(), 10u);
        // Old alerts are taken away so that lastAlertText in the next pass can only read an alert
        // raised by that pass.
        for (const auto& a : alerts()) a->removeFromSuperview();
        refusedPages = std::set<int>();
    }
}

TEST_F(CommentListPageTest, ARefusedPageShowsTheServersMessageAndStopsPaging) {
    openList();
    refusedPages = {2};
    pullUpAndLoad();
    EXPECT_EQ(lastAlertText(), "评论区已关闭");
    EXPECT_EQ(lastAlertTitle(), "友情提示");
    // This differs from a dropped connection, after which the pull-up view stays and offers the
    // same page again. A refusal is the service's decision, so the offer is withdrawn while the
    // ten rows already loaded remain.
    EXPECT_FALSE(list->pullUpRefreshView()) << "paging stops until more than five comments come again";
    EXPECT_EQ(list->commentList().size(), 10u);
}

TEST_F(CommentListPageTest, RowsShowTheAuthorBadgeTimeTicketsTextAndFirstTwoReplies) {
    // Three replies are given although a row shows two, so the third must only appear in the
    // count. The last two arguments of the first reply give it a badge of level 2; the second has
    // neither name nor level, which tests the fallbacks.
    Value three = Value::list({replyJson("a", "回复甲", "第一条回复", 1, 2), replyJson("b", "", "第二条回复"),
                               replyJson("c", "回复丙", "第三条回复")});
    Value member = commentJson("100", "会员的评论😀", 3, three);
    // group_user picks the badge: 1 gives the coloured one, 2 the grey one and 0 none. The level
    // completes the image name, so 1 with level 3 becomes "user_vip_3" and 2 with level 3
    // "user_vip_gray_3".
    member.set("group_user", 1);
    member.set("level", Value::map({{"level", 3}}));
    member.set("castTicket", 2);
    Value grey = commentJson("101", "", 0);
    grey.set("group_user", 2);
    grey.set("level", Value::map({{"level", 3}}));
    grey.set("nickname", "");
    Value plain = commentJson("102", std::string(300, 'x'), 1, Value::list({replyJson("d", "丁", "好")}));
    plain.set("group_user", 1);
    // The member badge is still shown, but with level 0: the third row expects "user_vip_0" and
    // not "user_vip_4".
    plain.set("level", 4);  // a plain number is no level
    plain.set("castTicket", 1);
    commentOverrides = {{"100", member}, {"101", grey}, {"102", plain}};
    openList();

    auto row = rowAt(0);
    EXPECT_EQ(viewIn<platform::Label>(row, ListPage::kNicknameTag)->text(), "读者100");
    EXPECT_EQ(viewIn<platform::Label>(row, ListPage::kTimeTag)->text(), "3小时前");
    EXPECT_EQ(viewIn<platform::Label>(row, ListPage::kTextTag)->text(), "会员的评论😀");
    auto badge = viewIn<platform::ImageView>(row, ListPage::kBadgeTag);
    EXPECT_FALSE(badge->isHidden());
    EXPECT_EQ(badge->image()->name(), "user_vip_3");
    auto ticketBadge = viewIn<platform::View>(row, ListPage::kTicketBadgeTag);
    EXPECT_FALSE(ticketBadge->isHidden());
    // The badge's 月票 is a whole line high in it: its characters are not cut at the foot.
    ASSERT_EQ(ticketBadge->subviews().size(), 1u);
    auto ticketWord = std::dynamic_pointer_cast<platform::Label>(ticketBadge->subviews().front());
    ASSERT_TRUE(ticketWord);
    EXPECT_EQ(ticketWord->text(), "月票");
    // Measured in a practically unlimited box, the label reports the height its text needs on one
    // line. That height must fit into the label, and the next check makes sure that the label
    // itself ends inside the badge.
    EXPECT_LE(ticketWord->sizeThatFits({1e6, 1e6}).height, ticketWord->bounds().height());
    EXPECT_LE(ticketWord->frame().maxY(), ticketBadge->bounds().height());
    EXPECT_EQ(viewIn<platform::Label>(row, ListPage::kTicketCountTag)->text(), "2");
    // The label's text is set even while it is hidden, so visibility and text are checked
    // separately. The 3 counts all replies, including the one the bubble leaves out.
    EXPECT_TRUE(viewIn<platform::Label>(row, ListPage::kReplyCountTag)->isHidden());
    EXPECT_EQ(viewIn<platform::Label>(row, ListPage::kReplyCountTag)->text(), "回复（3）");
    auto panel = viewIn<platform::ImageView>(row, ListPage::kReplyPanelTag);
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(panel->viewWithTagAs<platform::Label>(ListPage::kFirstNicknameTag)->text(), "回复甲");
    EXPECT_EQ(panel->viewWithTagAs<platform::ImageView>(ListPage::kFirstBadgeTag)->image()->name(),
              "user_vip_2");
    EXPECT_EQ(panel->viewWithTagAs<platform::Label>(ListPage::kSecondNicknameTag)->text(), "游客");
    EXPECT_FALSE(panel->viewWithTag(ListPage::kSecondTextTag)->isHidden());
    EXPECT_TRUE(panel->viewWithTagAs<platform::ImageView>(ListPage::kSecondBadgeTag)->isHidden());
    // Each reply's time is as tall as its text and ends above the line under its avatar; the lines end
    // inside the bubble.
    std::vector<platform::Rect> lines;
    // The lines are found by their image name among the visible subviews of the bubble. They are
    // collected in subview order, so lines[0] is taken as belonging to the first reply and
    // lines[1] to the second.
    for (const auto& v : panel->subviews())
        if (auto line = std::dynamic_pointer_cast<platform::ImageView>(v);
            line && !line->isHidden() && line->image() && line->image()->name() == "comment_line_huifutouxiang")
            lines.push_back(line->frame());
    // An ASSERT, because the loop below indexes both entries and must not run with fewer.
    ASSERT_EQ(lines.size(), 2u);
    for (auto [tag, line] :
         {std::pair{ListPage::kFirstTimeTag, lines[0]}, std::pair{ListPage::kSecondTimeTag, lines[1]}}) {
        auto time = panel->viewWithTagAs<platform::Label>(tag);
        const double textHeight = comment::measure(time->text(), comment::boldFont(11), 150).height;
        // The needed height is measured from the label's own text in bold 11 point. A frame lower
        // than that would cut the characters, and one reaching past the line's top would run into
        // it.
        EXPECT_GE(time->frame().size.height, textHeight);
        EXPECT_LE(time->frame().maxY(), line.y());
        EXPECT_LE(line.maxX(), panel->frame().size.width);
    }

    row = rowAt(1);
    EXPECT_EQ(viewIn<platform::Label>(row, ListPage::kNicknameTag)->text(), "游客");
    EXPECT_EQ(viewIn<platform::ImageView>(row, ListPage::kBadgeTag)->image()->name(), "user_vip_gray_3");
    EXPECT_TRUE(viewIn<platform::View>(row, ListPage::kTicketBadgeTag)->isHidden());
    EXPECT_TRUE(viewIn<platform::Label>(row, ListPage::kTicketCountTag)->isHidden());
    EXPECT_TRUE(viewIn<platform::View>(row, ListPage::kReplyPanelTag)->isHidden());
    EXPECT_TRUE(viewIn<platform::View>(row, ListPage::kRepliesSeparatorTag)->isHidden());

    row = rowAt(2);
    EXPECT_EQ(viewIn<platform::ImageView>(row, ListPage::kBadgeTag)->image()->name(), "user_vip_0");
    EXPECT_EQ(viewIn<platform::Label>(row, ListPage::kTicketCountTag)->text(), "1");
    panel = viewIn<platform::ImageView>(row, ListPage::kReplyPanelTag);
    EXPECT_FALSE(panel->isHidden());
    // With a single reply the bubble is shown but its second half is hidden. The tagged view still
    // exists, so the lookup may be dereferenced.
    EXPECT_TRUE(panel->viewWithTag(ListPage::kSecondNicknameTag)->isHidden());
    EXPECT_GT(viewIn<platform::Label>(row, ListPage::kTextTag)->frame().size.height, 30)
        << "a long text wraps";

    row = rowAt(3);
    EXPECT_TRUE(viewIn<platform::ImageView>(row, ListPage::kBadgeTag)->isHidden()) << "group 0 has no badge";

    // Heights: an empty text still leaves the avatar its room; a third reply adds nothing.
    auto& table = *list->commmentTableView();
    auto height = [&](long r) {
        return list->tableView_heightForRowAtIndexPath(table, platform::IndexPath::forRow_inSection(r, 0));
    };
    EXPECT_GT(height(1), viewIn<platform::View>(rowAt(1), ListPage::kAvatarTag)->frame().maxY());
    auto two = list->commentList()[0];
    // The replies are cut down on a copy, so the comment held by the list keeps all three. Equal
    // heights then prove that the third reply is not counted in the layout.
    auto twoOnly = std::make_shared<CommentDetail1>(*two);
    twoOnly->reply.resize(2);
    EXPECT_DOUBLE_EQ(ListPage::rowHeightForComment(two.get()), ListPage::rowHeightForComment(twoOnly.get()));
    // Row 0 has a reply bubble and row 3 has none, so the bubble must add to the height.
    EXPECT_GT(height(0), height(3));
    // A null comment is allowed and gives a fixed height of 45, so the height can be asked for
    // without a comment at hand.
    EXPECT_DOUBLE_EQ(ListPage::rowHeightForComment(nullptr), 45);
    snapshot("comment-list-rows");
}

// Each row is as tall as what it lays out: the table's height for a row (no reply, one, two, long texts)
// ends at the row's grey strip, which follows the reply bubble closely, and the bubble holds its replies.
TEST_F(CommentListPageTest, EachRowIsAsTallAsItsLaidOutContent) {
    // The four rows cover the cases where a computed height can drift from the layout: long text
    // without a bubble, a bubble with one reply, long text in both comment and reply, and empty
    // texts throughout.
    const std::string longText(400, 'w');
    commentOverrides = {
        {"100", commentJson("100", longText)},
        {"101", commentJson("101", "一条回复", 1, Value::list({replyJson("a", "回复甲", "第一条回复")}))},
        {"102", commentJson("102", longText, 2,
                            Value::list({replyJson("b", "回复乙", longText), replyJson("c", "回复丙", "短")}))},
        {"103", commentJson("103", "", 1, Value::list({replyJson("d", "", "")}))},
    };
    openList();
    auto& table = *list->commmentTableView();
    // Gives the lowest bottom edge among the direct subviews that are visible, or 0 if there are
    // none. Hidden views are left out because unused labels may keep a frame that has no bearing
    // on the row.
    auto visibleBottom = [](const platform::View& parent) {
        double b = 0;
        for (const auto& v : parent.subviews())
            if (!v->isHidden()) b = std::max(b, v->frame().maxY());
        return b;
    };
    for (long r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        const auto ip = platform::IndexPath::forRow_inSection(r, 0);
        // The row is scrolled to the top and laid out first, so that the table holds a cell for it
        // when asked. The height checked is thus the one the table really used.
        table.scrollToRowAtIndexPath(ip, platform::TableViewScrollPosition::Top, false);
        table.layoutIfNeeded();
        auto cell = table.cellForRowAtIndexPath(ip);  // the row as the table laid it out
        ASSERT_TRUE(cell);
        const double height = table.rectForRowAtIndexPath(ip).size.height;
        EXPECT_NEAR(cell->frame().size.height, height, 1e-9);
        // The cell's own frame must match the row almost exactly, while the content may differ by
        // up to one point, which leaves room for rounding in measured text.
        EXPECT_NEAR(visibleBottom(*cell->contentView()), height, 1.0);
        auto panel = viewIn<platform::View>(cell, ListPage::kReplyPanelTag);
        if (r == 0) {
            EXPECT_TRUE(panel->isHidden());
            continue;
        }
        ASSERT_FALSE(panel->isHidden());
        EXPECT_LE(visibleBottom(*panel), panel->frame().size.height) << "the bubble holds its replies";
        // The distance from the bubble's foot to the top of the grey strip. Below 0 the two would
        // overlap; above 12 the row's height would include space that nothing fills.
        const double gap =
            viewIn<platform::View>(cell, ListPage::kBottomStripTag)->frame().y() - panel->frame().maxY();
        EXPECT_GE(gap, 0);
        EXPECT_LE(gap, 12) << "no large gap under the bubble";
    }
}

TEST_F(CommentListPageTest, WritingLoggedOutAsksToLogInAndGoesToTheLoginScreen) {
    openList();
    list->inputBtnClick();
    ASSERT_TRUE(lastAlert());
    EXPECT_EQ(lastAlertText(), ListPage::kLoginText);
    EXPECT_EQ(lastAlert()->tag(), ListPage::kLoginAlertTag);
    // The login question comes before the bar opens, so a logged-out reader does not write a text
    // that could not be sent.
    EXPECT_FALSE(list->textFirstResponder());
    lastAlert()->leftBtnClicked();  // "取消"
    // Cancelling leaves the reader on the list. Writing is then asked for again, because the other
    // button needs a new alert.
    EXPECT_EQ(nav->topViewController(), list);

    list->inputBtnClick();
    lastAlert()->rightBtnClicked();  // "前往登录"
    auto signIn = std::dynamic_pointer_cast<SignInController>(nav->topViewController());
    ASSERT_TRUE(signIn);
    EXPECT_EQ(signIn->signInControllerState(), 1);
    EXPECT_EQ(signIn->previousPageType(), 7u);
}

TEST_F(CommentListPageTest, ANewCommentIsPostedAndTheListReloadsFromTheFirstPage) {
    logIn();
    openList();
    pullUpAndLoad();
    ASSERT_EQ(list->commentList().size(), 20u);

    // Filled in from the keyboard's own notification, so no keyboard height is fixed in the test.
    // With a view 568 high and a keyboard of 216, for example, the bar would have to end at 352.
    double keyboardTop = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        platform::kKeyboardWillShowNotification, [&](const platform::Notification& n) {
            if (auto end = n.info<platform::Rect>(platform::kKeyboardFrameEndUserInfoKey))
                keyboardTop = list->view()->bounds().height() - end->size.height;
        });
    list->inputBtnClick();
    EXPECT_TRUE(list->textFirstResponder());
    EXPECT_FALSE(list->isReply());
    EXPECT_TRUE(list->inputTextView->isFirstResponder());
    // The input bar rises above the keyboard, the list ends above the bar.
    EXPECT_FALSE(list->inputView->isHidden());
    const auto bar = list->inputView->frame();
    EXPECT_DOUBLE_EQ(bar.origin.y + bar.size.height, keyboardTop);
    const auto table = list->commmentTableView()->frame();
    EXPECT_DOUBLE_EQ(table.origin.y + table.size.height, bar.origin.y);
    snapshot("comment-list-writing");

    // The field is still empty. The page answers with an alert and sends nothing, which the
    // unchanged request list confirms.
    list->sendMessage();
    EXPECT_EQ(lastAlertText(), ListPage::kEmptyText);
    EXPECT_TRUE(requestsTo(kAddPath).empty());
    dismissAlerts();

    // The emoji, the ampersand and the percent sign all need escaping in a form body. An unescaped
    // & would end the field early, so the content must arrive exactly as typed.
    type(list->inputTextView, "好看😀 & 100%");
    list->sendMessage();
    waitFor(kAddPath, 1, list->comicCommentService());
    const auto sent = requestsTo(kAddPath).back();
    EXPECT_EQ(sent.formField("thread_id"), "3077");
    EXPECT_EQ(sent.formField("object_id"), "77");
    EXPECT_EQ(sent.formField("content"), "好看😀 & 100%");
    EXPECT_EQ(sent.param("key"), "key-9");
    EXPECT_EQ(platform::StatusBarNotice::shared()->currentMessage(), ListPage::kPostedText);
    EXPECT_EQ(list->inputTextView->text(), "");
    EXPECT_FALSE(list->textFirstResponder());
    EXPECT_FALSE(list->inputTextView->isFirstResponder());
    // Hiding the bar is not enough: its frame must also return to the resting position, from which
    // the next opening starts.
    EXPECT_EQ(list->inputView->frame(), list->normalInputViewRect);
    EXPECT_TRUE(list->inputView->isHidden());
    // With two pages shown the thread starts again from page 1, each comment once.
    waitForList(3);
    EXPECT_EQ(sentPages().back(), "1");
    // Ten and not thirty: the reload replaces both pages shown before and does not append to them.
    EXPECT_EQ(list->commentList().size(), 10u);
}

// Escape acts on what is in front: with the bar being written in, it puts the bar away and keeps what
// was written (the page stays); the next Escape leaves the page. Clicked and typed as a person does.
TEST_F(CommentListPageTest, EscapeWhileWritingPutsTheBarAwayAndKeepsTheTextThenLeaves) {
    logIn();
    openList();
    platform::ScreenInput input;
    // Pointer input takes root coordinates, so the button's centre is converted from its own
    // coordinate space first.
    const platform::Point bar = list->inputButton->convertPointToRoot(list->inputButton->bounds().center());
    input.pointerDown(bar);
    input.pointerUp(bar);
    // The run loop is given a turn after the pointer events, so whatever they queued is done
    // before the focus is checked. The same holds after the Escape key below.
    platform::RunLoop::main().runPending();
    ASSERT_TRUE(list->inputTextView->isFirstResponder());
    ASSERT_FALSE(list->inputView->isHidden());
    ASSERT_TRUE(input.commitText("写了一半 & <b>"));

    EXPECT_TRUE(input.key(platform::InputKey::Escape));
    platform::RunLoop::main().runPending();
    EXPECT_EQ(nav->topViewController(), list) << "the Escape left the page with the comment being written";
    EXPECT_FALSE(list->inputTextView->isFirstResponder());
    EXPECT_FALSE(list->textFirstResponder());
    EXPECT_TRUE(list->inputView->isHidden());
    EXPECT_EQ(list->inputTextView->text(), "写了一半 & <b>");
    EXPECT_FALSE(input.commitText("x")) << "nothing takes typing once the bar is away";

    EXPECT_TRUE(input.key(platform::InputKey::Escape));
    // Leaving may take some time, so the run loop turns for up to three seconds until another page
    // is on top.
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return nav->topViewController() != list; }, 3));
}

// A post goes once: a second press of 发送 while it is out sends nothing more. What the person types
// while it is out stays in the field when its answer comes; only the text sent is cleared.
TEST_F(CommentListPageTest, APostIsSentOnceAndTextTypedWhileItIsOutStays) {
    logIn();
    openList();
    for (bool typedMeanwhile : {false, true}) {
        SCOPED_TRACE(typedMeanwhile ? "a new text typed while the post is out" : "the field left as sent");
        const size_t before = requestsTo(kAddPath).size();
        // The half second of delay keeps the post under way while the button is pressed again and,
        // in the second pass, while new text is typed.
        postReply = kuvtest::Reply::json(R"({"code":1,"msg":"发表成功"})").withDelay(0.5);
        list->inputBtnClick();
        type(list->inputTextView, "第一条");
        list->sendButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
        list->sendButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
        if (typedMeanwhile) {
            list->inputTextView->setText("");
            type(list->inputTextView, "第二条");
        }
        waitFor(kAddPath, before + 1, list->comicCommentService());
        // The condition is never true, so this simply runs the loop for 0.3 seconds. A second
        // post, if one had been sent, would get the time to show up in the count.
        platform::RunLoop::main().runUntil([] { return false; }, 0.3);
        ASSERT_EQ(requestsTo(kAddPath).size(), before + 1);
        EXPECT_EQ(requestsTo(kAddPath).back().formField("content"), "第一条");
        EXPECT_EQ(platform::StatusBarNotice::shared()->currentMessage(), ListPage::kPostedText);
        EXPECT_EQ(list->inputTextView->text(), typedMeanwhile ? "第二条" : "");
        // The bar closes after a successful post only if nothing new was typed. With "第二条" in the
        // field, closing it would interrupt the writer.
        EXPECT_EQ(list->textFirstResponder(), typedMeanwhile);
        // Both passes share one page, so focus and text are reset here. Otherwise the second pass
        // would begin with "第二条" still in the field.
        if (list->inputTextView->isFirstResponder()) list->inputTextView->resignFirstResponder();
        list->inputTextView->setText("");
    }
}

// Scrolled to its end, the list shows its last comment's reply button whole above the bottom bar, and
// the button takes a click through the window.
TEST_F(CommentListPageTest, ScrolledToItsEndTheLastReplyButtonShowsAboveTheBottomBarAndTakesAClick) {
    logIn();
    openList();
    auto table = list->commmentTableView();
    // The furthest offset the list can scroll to: content height plus bottom inset, less the
    // visible height. Content of 1500 with an inset of 50 in a table 500 high gives 1050. The
    // result must be positive, or the list would not scroll and the test would prove nothing.
    const double end = table->contentSize().height + table->contentInset().bottom - table->bounds().height();
    ASSERT_GT(end, 0);
    table->setContentOffset(platform::Point(0, end));
    table->layoutIfNeeded();
    const long rows = list->tableView_numberOfRowsInSection(*table, 0);
    auto cell = table->cellForRowAtIndexPath(platform::IndexPath::forRow_inSection(rows - 1, 0));
    ASSERT_TRUE(cell);
    auto button = viewIn<platform::Button>(cell, ListPage::kReplyButtonTag);
    ASSERT_TRUE(button);
    // The bar's top in root coordinates: the origin of the page's view, plus the screen height,
    // less the height of the bar.
    const double barTop = list->inputButton->superview()->convertPointToRoot({0, 0}).y +
                          platform::Screen::mainScreen().bounds().height() - ListPage::kBottomBarHeight;
    const platform::Point cellBottom = cell->convertPointToRoot({0, cell->bounds().height()});
    EXPECT_LE(cellBottom.y, barTop + 0.01) << "the last comment ends under the bottom bar";
    const platform::Point centre = button->convertPointToRoot(button->bounds().center());
    auto shown = platform::Window::windowAt(centre);
    ASSERT_TRUE(shown);
    // The hit test starts at the window and not at the button, so a view lying over the button
    // would be found in its place. A subview of the button counts as the button.
    EXPECT_TRUE(shown->hitTest(shown->convertPointFromRoot(centre))->isDescendantOfView(button.get()));
}

// The bar keeps what is typed for what it writes to: a reply begun to one comment does not go to
// another, nor into a new comment, and is there again when the bar opens for that comment, also on the
// page opened anew.
TEST_F(CommentListPageTest, TheBarShowsTheTextTypedForTheCommentItNowAnswers) {
    logIn();
    openList();
    list->commmentTableView()->layoutIfNeeded();
    // Presses the reply button of a row as laid out by the table. The lambda returns nothing
    // because the ASSERT macros need a void function; the row must be on screen for the table to
    // have its cell.
    auto replyTo = [&](long row) {
        auto cell = list->commmentTableView()->cellForRowAtIndexPath(platform::IndexPath::forRow_inSection(row, 0));
        ASSERT_TRUE(cell);
        auto button = viewIn<platform::Button>(cell, ListPage::kReplyButtonTag);
        ASSERT_TRUE(button);
        button->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    };
    replyTo(0);
    type(list->inputTextView, "回第一条");
    // Switching straight from one comment to another, without closing the bar, must put the first
    // text aside and show an empty field. The new comment begun afterwards has a text of its own
    // too, separate from both replies.
    replyTo(1);
    EXPECT_EQ(list->inputTextView->text(), "");
    type(list->inputTextView, "回第二条");
    list->inputBtnClick();
    EXPECT_EQ(list->inputTextView->text(), "");
    replyTo(0);
    EXPECT_EQ(list->inputTextView->text(), "回第一条");

    list->inputTextView->resignFirstResponder();
    list->backLastPage();
    // The new page finds the text typed on the old one, so unsent texts have to be kept somewhere
    // that outlives the page object.
    openList();
    list->commmentTableView()->layoutIfNeeded();
    replyTo(1);
    EXPECT_EQ(list->inputTextView->text(), "回第二条");
}

TEST_F(CommentListPageTest, AReplyGoesToTheRowsCommentAndShowsTheServersText) {
    logIn();
    openList();
    list->commmentTableView()->layoutIfNeeded();
    auto cell = list->commmentTableView()->cellForRowAtIndexPath(platform::IndexPath::forRow_inSection(2, 0));
    ASSERT_TRUE(cell);
    auto button = viewIn<platform::Button>(cell, ListPage::kReplyButtonTag);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->titleForState(platform::kControlStateNormal), "回复");
    button->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    EXPECT_TRUE(list->isReply());
    ASSERT_TRUE(list->cd1());
    // Row 2 is the third comment of page 1, hence id 102. The page remembers the comment when the
    // button is pressed, and sending later uses that one.
    EXPECT_EQ(list->cd1()->comment_id, "102");
    type(list->inputTextView, "同意");
    list->sendMessage();
    waitFor(kReplyPath, 1, list->comicCommentReplyService());
    const auto sent = requestsTo(kReplyPath).back();
    EXPECT_EQ(sent.formField("comment_id"), "102");
    EXPECT_EQ(sent.formField("thread_id"), "3077");
    EXPECT_EQ(sent.formField("object_id"), "77");
    EXPECT_EQ(sent.formField("content"), "同意");
    EXPECT_EQ(platform::StatusBarNotice::shared()->currentMessage(), "回复成功");
    // A reply that was accepted reloads the list just as a new comment does; this is the second
    // list request.
    waitForList(2);
}

TEST_F(CommentListPageTest, ARefusedOrFailedPostKeepsTheText) {
    logIn();
    openList();
    list->inputBtnClick();
    // 600 characters exceed the 500 the scripted refusal speaks of. The client must send all of
    // them and leave the decision to the service, whose words are then shown.
    type(list->inputTextView, std::string(600, 'a'));
    postReply = kuvtest::Reply::json(R"({"code":0,"msg":"评论不能超过500字"})");
    list->sendMessage();
    waitFor(kAddPath, 1, list->comicCommentService());
    EXPECT_EQ(requestsTo(kAddPath).back().formField("content").size(), 600u)
        << "no length limit on the client";
    EXPECT_EQ(lastAlertText(), "评论不能超过500字");
    EXPECT_EQ(lastAlertTitle(), "友情提示");
    EXPECT_EQ(list->inputTextView->text().size(), 600u);
    // The bar stays open after a refusal, so the text can be shortened and sent again at once.
    EXPECT_TRUE(list->textFirstResponder());
    dismissAlerts();

    // A lost transfer, or an answer that is no reply at all, is told too; the text stays.
    for (const kuvtest::Reply& failed : {kuvtest::Reply::dropConnection(), kuvtest::Reply::text("<html>502</html>")}) {
        postReply = failed;
        // Each try is counted from the requests already made, since the refused post and the
        // earlier failures are in the same list.
        const size_t sent = requestsTo(kAddPath).size();
        list->sendMessage();
        waitFor(kAddPath, sent + 1, list->comicCommentService());
        EXPECT_EQ(list->inputTextView->text().size(), 600u);
        EXPECT_EQ(lastAlertText(), LoadMore::kServerFailedText);
        EXPECT_EQ(lastAlertTitle(), "友情提示");
        dismissAlerts();
    }
    // None of the failed posts may reload the list; the only list request is the one from opening
    // the page.
    EXPECT_EQ(requestsTo(kListPath).size(), 1u);
}

// Before the comic's thread is known nothing is posted to thread 0.
TEST_F(CommentListPageTest, PostingIsRefusedWhileTheThreadIsUnknown) {
    logIn();
    openList(commentDto(std::nullopt));
    // An unknown thread is left out of the list request altogether and not sent as 0 or as an
    // empty value.
    EXPECT_FALSE(requestsTo(kListPath).back().hasParam("thread_id"));
    list->inputBtnClick();
    type(list->inputTextView, "早到的评论");
    list->sendMessage();
    EXPECT_EQ(lastAlertText(), comment::kCannotPostText);
    // A second is allowed to pass before the check, so that a post sent with some delay would be
    // noticed as well.
    advance(1);
    EXPECT_TRUE(requestsTo(kAddPath).empty());
    EXPECT_EQ(list->inputTextView->text(), "早到的评论");
}

// Before the first list reply the comic's own ids are sent.
TEST_F(CommentListPageTest, PostingBeforeTheFirstListReplyUsesTheComicsIds) {
    logIn();
    openList(nullptr, false);
    list->inputBtnClick();
    type(list->inputTextView, "抢沙发");
    list->sendMessage();
    waitFor(kAddPath, 1, list->comicCommentService());
    // With no list reply to take them from, both ids have to come from the comic. They are the
    // same values the list would give later, so either source addresses the same thread.
    EXPECT_EQ(requestsTo(kAddPath).back().formField("thread_id"), "3077");
    EXPECT_EQ(requestsTo(kAddPath).back().formField("object_id"), "77");
}

TEST_F(CommentListPageTest, ARowWithRepliesOpensItsDetailAndATapWhileWritingOnlyEndsWriting) {
    commentOverrides = {
        {"101", commentJson("101", "有回复的评论", 4, Value::list({replyJson("a", "甲", "嗯")}))}};
    logIn();
    openList();
    auto& table = *list->commmentTableView();
    list->inputBtnClick();
    // Row 1 does have replies and could be opened. Because the bar is in use, this tap only closes
    // it; the same tap further down, with the bar closed, opens the detail page.
    list->tableView_didSelectRowAtIndexPath(table, platform::IndexPath::forRow_inSection(1, 0));
    EXPECT_FALSE(list->textFirstResponder());
    EXPECT_FALSE(list->inputTextView->isFirstResponder());
    EXPECT_EQ(nav->topViewController(), list);

    list->tableView_didSelectRowAtIndexPath(table, platform::IndexPath::forRow_inSection(0, 0));
    EXPECT_EQ(nav->topViewController(), list) << "a comment without replies cannot be opened";

    list->tableView_didSelectRowAtIndexPath(table, platform::IndexPath::forRow_inSection(1, 0));
    auto detail = std::dynamic_pointer_cast<ComicCommentShowViewController>(nav->topViewController());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->commentDetail()->comment_id, "101");
    // The detail page is handed the very info the list holds, along with the comic's id, so it can
    // address the thread without loading it first.
    EXPECT_EQ(detail->commentInfo(), list->commentInfo());
    EXPECT_EQ(detail->comicID(), std::optional<std::string>("77"));
}

TEST_F(CommentListPageTest, EveryAppearanceReloadsAndARightSwipeLeaves) {
    openList();
    EXPECT_EQ(platform::AnalyticsSdk::openPages(), (std::vector<std::string>{ListPage::kPageName}));
    // Covering the page must end its page view, and uncovering it must load page 1 again. That
    // makes two requests for page 1 without any pull.
    nav->pushViewController(platform::ViewController::create(), false);
    EXPECT_TRUE(platform::AnalyticsSdk::openPages().empty())
        << "the page view ends when it leaves the screen";
    nav->popViewControllerAnimated(false);
    waitForList(2);
    EXPECT_EQ(sentPages(), (std::vector<std::string>{"1", "1"}));
    list->view()->simulateSwipe(platform::Point(50, 300), platform::kSwipeDirectionRight);
    advance(1);
    EXPECT_NE(nav->topViewController(), list);
}

TEST_F(CommentListPageTest, TheDetailPagesCommentButtonOpensTheThread) {
    pushAndLoad();
    page->comment_tab_button->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    advance(1);
    auto comments = std::dynamic_pointer_cast<ListPage>(nav->topViewController());
    ASSERT_TRUE(comments);
    // The comments page gets the same comic object the detail page holds, not one built again from
    // an id.
    EXPECT_EQ(comments->comicInfoDTO(), page->comicDTO());
    EXPECT_EQ(comments->comicInfoDTO()->comicId(), std::optional<std::string>("77"));
    // The fixture's list now points to the page opened by the button, as it would after openList,
    // before the wait for its first load.
    list = comments;
    waitForList(1);
}

}  // namespace

namespace {

TEST_F(CommentListPageTest, AnotherScreensKeyboardLeavesTheInputBarBelow) {
    logIn();
    openList();
    auto other = platform::ViewController::create();
    // The list stays in the navigation stack below the new page, so it still exists when the
    // keyboard comes up for a field that is not its own. Reacting to it would leave the bar and
    // the table moved when the reader returns.
    nav->pushViewController(other, false);
    auto field = platform::TextView::create(platform::Rect(10, 100, 200, 40));
    other->view()->addSubview(field);
    field->becomeFirstResponder();
    ASSERT_TRUE(field->isFirstResponder());
    EXPECT_EQ(list->inputView->frame(), list->normalInputViewRect);
    EXPECT_EQ(list->commmentTableView()->frame(), list->normalTableViewRect);
    field->resignFirstResponder();
}

}  // namespace

namespace {

// A page still on its way when the first page is asked for again is dropped, not read as page 1.
TEST_F(CommentListPageTest, ALatePageIsNotTakenForTheFirst) {
    openList();
    // The list's handler is replaced by one that gives the same replies but holds back page 2 for
    // half a second, so that its answer is still due when page 1 is asked for again.
    service.on("GET", kListPath, [this](const kuvtest::RecordedRequest& r) {
        kuvtest::Reply reply = listReply(r);
        if (r.param("page") == "2") reply.withDelay(0.5);
        return reply;
    });
    list->requestNextPageData();
    advance(ListPage::kNextPageDelay);
    // Waits only until the request for page 2 has been recorded, not for its reply. Waiting for
    // the reply would remove the overlap this test is about.
    ASSERT_TRUE(runUntil([&] { return requestsTo(kListPath).size() == 2; }));
    list->beginRequestData();
    waitForList(3);
    // The late reply must have had its chance to arrive before the list is checked. The client is
    // therefore run until idle, and what it queued on the main loop is then carried out.
    ASSERT_TRUE(runUntil([&] { return platform::HttpClient::waitUntilIdle(0.1); }, 3));
    platform::RunLoop::main().runPending();
    // Had the late page been appended there would be 20 comments; had it been taken for page 1,
    // the first id would be 200 and not 100. The two checks together rule out both.
    ASSERT_EQ(list->commentList().size(), 10u);
    EXPECT_EQ(list->commentList().front()->comment_id, "100");
}

}  // namespace
