// The comment detail page against the fake service: the comment as the header, its replies paged to
// their end, failures and refusals, and writing a reply from it.
#include <gtest/gtest.h>

#include "class/common/LoadMore.h"
#include "class/comment/ComicCommentShowViewController.h"
#include "class/comment/ComicInputViewController.h"
#include "class/comment/CommentInfo1.h"
#include "platform/uikit/ImageView.h"
#include "tests/class/comment/CommentTestSupport.h"

namespace {

using Page = ComicCommentShowViewController;
using namespace commenttest;

// Drives the reply page on a navigation stack against the fake service. openDetail builds the
// thread and the comment, pushes the page and waits for its first list of replies; pullUpAndLoad
// then fetches one further page at a time. Tests shape the answers through inherited members such
// as replyTotal, replyCountOverride and dropReplyPages, which have to be set before the request
// they are meant to affect. Request counts run on through a whole test, so every wait names a
// total and not an increment.
class CommentDetailPageTest : public CommentPageTest {
  protected:
    // A groupUser of 1 gives the header a level badge, and 0 leaves it hidden. The ids set here
    // come back as the request's thread_id and comment_id, so the first test can tell which object
    // each was taken from.
    void openDetail(int64_t groupUser = 1) {
        auto info = CommentInfo1::init();
        info->commentThread_id = "3077";
        info->commentObject_id = "77";
        info->commentTotal_page = 1;  // the thread's pages say nothing of the replies
        // replyTotal is read at this point, so a test that wants another total sets it before
        // calling openDetail.
        auto comment = CommentDetail1::fromReply(commentJson("555", "被回复的评论", replyTotal.get()));
        comment->group_user = groupUser;
        comment->level = 4;
        detail = Page::initWithNibName_bundle("", "");
        detail->setCommentInfo(info);
        detail->setCommentDetail(comment);
        detail->setComicID(std::string("77"));
        nav->pushViewController(detail, false);
        // Asked straight after the push, before any wait: the table has to answer with zero rows
        // while the first list is still outstanding.
        EXPECT_TRUE(detail->tableView_numberOfRowsInSection(*detail->showReplyTableView(), 0) == 0);
        waitForReplies(1);
    }
    void waitForReplies(size_t n) { waitFor(kReplyListPath, n, detail->comicRepleService()); }
    // The count is taken before the drag, so the wait at the end is for the one request this pull
    // causes.
    void pullUpAndLoad() {
        const size_t before = requestsTo(kReplyListPath).size();
        auto& table = *detail->showReplyTableView();
        // Layout comes first so that the content height read next takes in the rows just loaded.
        table.layoutIfNeeded();
        // The furthest offset the table can rest at: content 900 high in a table of 460 gives 440,
        // while content of 300 would give -160 and is held at 0.
        const double end = std::max(0.0, table.contentSize().height - table.bounds().height());
        table.setContentOffset(platform::Point(0, end));
        table.simulateDrag(-200, false);
        advance(Page::kTriggerDelay);
        waitForReplies(before + 1);
    }
    std::shared_ptr<Page> detail;
};

TEST_F(CommentDetailPageTest, TheCommentHeadsItsRepliesAndTheRepliesArePaged) {
    openDetail();
    const auto sent = requestsTo(kReplyListPath).back();
    EXPECT_EQ(sent.param("thread_id"), "3077");
    EXPECT_EQ(sent.param("comment_id"), "555");
    EXPECT_EQ(sent.param("page"), "1");
    EXPECT_FALSE(sent.hasParam("page_num"));
    EXPECT_TRUE(sent.hasParam("device_id"));
    EXPECT_EQ(detail->showReplyList().size(), 10u);
    // The count is the service's total of 23, not the 10 replies loaded so far; the title shows
    // the same number.
    EXPECT_EQ(detail->replyCount(), 23);
    EXPECT_EQ(detail->topBarView()->title()->text(), "评论(23)");
    EXPECT_EQ(detail->showReplyList()[0]->replyNickname, "游客");

    auto header = detail->showReplyTableView()->tableHeaderView();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->tag(), Page::kHeaderTag);
    EXPECT_EQ(header->viewWithTagAs<platform::Label>(Page::kTextTag)->text(), "被回复的评论");
    // The image name ends in the level: 4 was set in openDetail, and the reply in row 1 below has
    // level 1.
    EXPECT_EQ(header->viewWithTagAs<platform::ImageView>(Page::kBadgeTag)->image()->name(), "user_vip_4");

    auto row = detail->tableView_cellForRowAtIndexPath(*detail->showReplyTableView(),
                                                       platform::IndexPath::forRow_inSection(1, 0));
    EXPECT_EQ(row->contentView()->viewWithTagAs<platform::Label>(Page::kNicknameTag)->text(), "回复者1");
    EXPECT_EQ(row->contentView()->viewWithTagAs<platform::Label>(Page::kTextTag)->text(), "回复内容1");
    EXPECT_EQ(row->contentView()->viewWithTagAs<platform::Label>(Page::kTimeTag)->text(), "5分钟前");
    EXPECT_EQ(row->contentView()->viewWithTagAs<platform::ImageView>(Page::kBadgeTag)->image()->name(),
              "user_vip_1");
    snapshot("comment-detail");

    // The thread had one page; the replies go on to their own end.
    ASSERT_TRUE(detail->pullUpRefreshView());
    // With 23 replies at 10 a page the list grows 10, 20, 23. State 0 means more can be pulled,
    // and 2 that the end is reached.
    pullUpAndLoad();
    EXPECT_EQ(detail->showReplyList().size(), 20u);
    EXPECT_EQ(detail->pullUpRefreshView()->_showState(), 0);
    pullUpAndLoad();
    EXPECT_EQ(detail->showReplyList().size(), 23u);
    EXPECT_EQ(detail->pullUpRefreshView()->_showState(), 2) << "all replies shown";
    EXPECT_EQ(sentPages(kReplyListPath), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(header, detail->showReplyTableView()->tableHeaderView()) << "the header is built once";
}

// A long reply's row is as tall as its laid-out text: the text and the strip under it stay inside the row.
TEST_F(CommentDetailPageTest, ALongReplysRowHoldsItsWholeText) {
    // Mixes wide, narrow and Chinese characters with runs that have no spaces, so the height must
    // come from real text layout and not from a character count.
    replyTexts.change([](auto& texts) { texts[1] = std::string(60, 'w') + " " + std::string(120, 'i') + " 长长的回复" + std::string(200, 'm'); });
    openDetail();
    auto& table = *detail->showReplyTableView();
    const auto ip = platform::IndexPath::forRow_inSection(1, 0);
    // The table hands out a cell only for a row on screen, so the row is scrolled there first.
    table.scrollToRowAtIndexPath(ip, platform::TableViewScrollPosition::Top, false);
    table.layoutIfNeeded();
    auto row = table.cellForRowAtIndexPath(ip);
    ASSERT_TRUE(row);
    const double height = table.rectForRowAtIndexPath(ip).size.height;
    double bottom = 0;
    for (const auto& v : row->contentView()->subviews())
        if (!v->isHidden()) bottom = std::max(bottom, v->frame().maxY());
    // Checked in both directions: a lowest visible edge beyond the row means cut-off content, and
    // one well above it means an empty gap.
    EXPECT_NEAR(bottom, height, 1.0);
    EXPECT_LE(row->contentView()->viewWithTag(Page::kTextTag)->frame().maxY(), height);
}

TEST_F(CommentDetailPageTest, AnEmptyPageEndsTheReplies) {
    replyTotal = 20;
    // After page 2 the list holds 20 of a claimed 40, so paging stays on offer. Page 3 brings
    // nothing, and that empty page, not the count, ends it.
    replyCountOverride = 40;  // the count says more than the pages hold
    openDetail();
    pullUpAndLoad();
    EXPECT_EQ(detail->showReplyList().size(), 20u);
    EXPECT_EQ(detail->pullUpRefreshView()->_showState(), 0);
    pullUpAndLoad();
    EXPECT_EQ(detail->showReplyList().size(), 20u);
    EXPECT_EQ(detail->pullUpRefreshView()->_showState(), 2);
}

TEST_F(CommentDetailPageTest, FewRepliesOfferNoPullUpAndAMemberlessCommentHasNoBadge) {
    // Five replies fit in the first page of ten, so no pull-up view is made at all.
    replyTotal = 5;
    openDetail(0);
    EXPECT_EQ(detail->showReplyList().size(), 5u);
    EXPECT_FALSE(detail->pullUpRefreshView());
    auto header = detail->showReplyTableView()->tableHeaderView();
    EXPECT_TRUE(header->viewWithTag(Page::kBadgeTag)->isHidden());
    auto nick = header->viewWithTag(Page::kNicknameTag)->frame();
    // With the badge hidden, the time follows the nickname directly after 5 points, leaving no
    // hole where the badge would be.
    EXPECT_DOUBLE_EQ(header->viewWithTag(Page::kTimeTag)->frame().origin.x,
                     nick.origin.x + nick.size.width + 5);
}

TEST_F(CommentDetailPageTest, FailuresEndTheLoadAndARefusalShowsTheServersText) {
    openDetail();
    dropReplyPages = {2};
    pullUpAndLoad();
    EXPECT_FALSE(detail->isPullUpRefresh());
    EXPECT_EQ(detail->showReplyList().size(), 10u);
    EXPECT_TRUE(alerts().empty());
    const auto notices = hudTexts();
    EXPECT_NE(std::find(notices.begin(), notices.end(), LoadMore::kServerFailedText), notices.end());
    EXPECT_EQ(detail->pullUpRefreshView()->_showState(), 0) << "paging is still offered";
    // The next pull asks for the failed page again: its replies follow the first page's.
    advance(2);
    dropReplyPages = std::set<int>();
    pullUpAndLoad();
    auto pages = sentPages(kReplyListPath);
    // Only neighbouring repeats are folded: 1, 2, 2 becomes 1, 2, while a jump to page 3 would
    // still show.
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());  // a dropped send may be tried twice
    EXPECT_EQ(pages, (std::vector<std::string>{"1", "2"}));
    ASSERT_EQ(detail->showReplyList().size(), 20u);
    // Index 10 is the first reply of page 2, so this catches both a skipped page and a first page
    // added twice.
    EXPECT_EQ(detail->showReplyList()[10]->replyContent, "回复内容10");
    size_t sent = 0;

    service.on("GET", kReplyListPath, kuvtest::Reply::json(R"({"code":0,"msg":"评论已删除"})"));
    sent = requestsTo(kReplyListPath).size();
    // Starts again from the first page, which clears the 20 replies held even though the answer is
    // a refusal.
    detail->beginRequestData();
    waitForReplies(sent + 1);
    EXPECT_EQ(lastAlertText(), "评论已删除");
    EXPECT_EQ(lastAlertTitle(), "友情提示");
    EXPECT_TRUE(detail->showReplyList().empty()) << "a first page starts empty";

    service.on("GET", kReplyListPath, kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":-2}})"));
    // The earlier refusal's alert is cleared first, so the empty check below speaks for this
    // answer alone.
    dismissAlerts();
    sent = requestsTo(kReplyListPath).size();
    detail->beginRequestData();
    waitForReplies(sent + 1);
    EXPECT_TRUE(alerts().empty());

    // An answer that is no reply at all is told as the failure it is, not as an empty alert.
    advance(3);  // the notices before have gone
    service.on("GET", kReplyListPath, kuvtest::Reply::text("<html>502 Bad Gateway</html>", 502));
    sent = requestsTo(kReplyListPath).size();
    detail->beginRequestData();
    waitForReplies(sent + 1);
    EXPECT_TRUE(alerts().empty());
    const auto told = hudTexts();
    EXPECT_NE(std::find(told.begin(), told.end(), LoadMore::kServerFailedText), told.end());
}

TEST_F(CommentDetailPageTest, TheReplyButtonOpensTheInputPageWithTheCommentAndComic) {
    openDetail();
    ASSERT_FALSE(detail->topBarView()->optionBtn()->isHidden());
    detail->optionExecute();
    auto input = std::dynamic_pointer_cast<ComicInputViewController>(nav->topViewController());
    ASSERT_TRUE(input);
    EXPECT_TRUE(input->isReply());
    EXPECT_EQ(input->comicID(), std::optional<std::string>("77"));

    // Back from the input page the replies load again from page 1.
    nav->popViewControllerAnimated(false);
    // Two in total: the load on opening and the one on return. The list then holds 10 and not 20,
    // since the reload replaces the replies.
    waitForReplies(2);
    EXPECT_EQ(sentPages(kReplyListPath).back(), "1");
    EXPECT_EQ(detail->showReplyList().size(), 10u);
}

}  // namespace
