/*
 * Serves a comment thread from settings that a test can change between requests, and drives the
 * list page over it on a manual clock. SetUp binds the four routes to handlers that build each
 * reply from those settings at the moment a request arrives. A test adjusts the settings, pushes
 * the page with openList, moves it with the pull helpers and advance, and waits for a number of
 * requests before it reads rows or alerts. The handlers run on the fake service's threads, which
 * is why the settings are held in kuvtest::Shared.
 */
#pragma once
// The comment pages against the fake service: a thread of pages of comments served as the list reply
// (pages, failures and refusals set by the test), the post and reply routes, a comment's replies served
// by page, and readers of what the pages show.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "class/common/Drafts.h"
#include "class/comment/ComicCommentaryViewController.h"
#include "class/comment/CommentServices.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/net/HttpClient.h"
#include "platform/render/Snapshot.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TextView.h"
#include "tests/class/detail/DetailTestSupport.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/LoginKeyForTests.h"

namespace commenttest {

// Used both to bind the routes and to pick out recorded requests by exact comparison.
constexpr const char* kListPath = "/v3/app/ios/phone/comment/list";
constexpr const char* kAddPath = "/v3/app/ios/phone/comment/add";
constexpr const char* kReplyPath = "/v3/app/ios/phone/comment/reply";
constexpr const char* kReplyListPath = "/v3/app/ios/phone/comment/replylist";

using platform::Value;

// The level is wrapped in an object because the records read it only in that form. With the
// default group of 0 a reply shows no badge.
inline Value replyJson(const std::string& id, const std::string& nickname, const std::string& text,
                       int64_t group = 0, int64_t level = 0) {
    return Value::map({{"comment_id", id},
                       {"content_filter", text},
                       {"face", "http://127.0.0.1:9/face.jpg"},
                       {"nickname", nickname},
                       {"sex", "1"},
                       {"create_time", 1700000000},
                       {"create_time_str", "5分钟前"},
                       {"floor", 1},
                       {"group_user", group},
                       {"level", Value::map({{"level", level}})}});
}

// The nickname and user id are made from the id: "203" gives 读者203 and u203. totalReply and the
// embedded replies are independent, so a comment can announce more replies than it carries.
inline Value commentJson(const std::string& id, const std::string& text, int64_t totalReply = 0,
                         Value replies = Value::list()) {
    return Value::map({{"comment_id", id},
                       {"content", text},
                       {"content_filter", text},
                       {"create_time", 1700000000},
                       {"create_time_str", "3小时前"},
                       {"nickname", "读者" + id},
                       {"face", "http://127.0.0.1:9/face.jpg"},
                       {"sex", "1"},
                       {"user_id", "u" + id},
                       {"floor", 3},
                       {"total_reply", totalReply},
                       {"group_user", 0},
                       {"level", Value::map({{"level", 1}})},
                       {"castTicket", 0},
                       {"reply", std::move(replies)}});
}

class CommentPageTest : public detailtest::DetailTest {
  protected:
    void SetUp() override {
        Drafts::resetForTests();  // what an earlier case typed is that process's
        DetailTest::SetUp();
        // From here on the page's delays pass when advance() moves the clock, so cases need not
        // sleep through them.
        platform::RunLoop::main().useManualClock();
        app->setWindow(window);
        nav->setNavigationBarHidden(true);  // as in the application's tabs
        // The handlers capture the fixture, so it has to outlive every transfer; TearDown waits
        // for that.
        service.on("GET", kListPath, [this](const kuvtest::RecordedRequest& r) { return listReply(r); });
        // The reply is fetched when the request arrives, so a test may replace postReply after
        // SetUp and still have it served.
        service.on("POST", kAddPath, [this](const kuvtest::RecordedRequest&) { return postReply.get(); });
        service.on("POST", kReplyPath, [this](const kuvtest::RecordedRequest&) { return replyPostReply.get(); });
        service.on("GET", kReplyListPath,
                   [this](const kuvtest::RecordedRequest& r) { return replyListReply(r); });
    }
    // The order matters: alerts and the page reference go first, then running transfers finish and
    // their queued reports are run, and only then are the window, the clock and the base fixture
    // put back.
    void TearDown() override {
        platform::AlertView::dismissAll();
        // Undoes logIn(): the user is shared by the whole process, and a key left behind would
        // reach the next case.
        AppGlobalData::shareAppGlobalData()->user()->setKey(kuvtest::loginKey(std::nullopt));
        list.reset();
        platform::HttpClient::waitUntilIdle(5.0);
        platform::RunLoop::main().runPending();
        app->setWindow(nullptr);
        platform::RunLoop::main().useRealClock();
        DetailTest::TearDown();
    }

    // ---- the served thread (read by the fake service's threads) ----
    kuvtest::Shared<std::vector<int>> commentsOfPage{{10, 10, 4}};  // pages 1, 2, 3; later pages are empty
    // Pages by number, from 1, that fail in one of three ways: the connection drops, the data is
    // null, or refusalBody is sent. A page named in several sets gets the first of these.
    kuvtest::Shared<std::set<int>> dropPages, nullDataPages, refusedPages;
    // The outer code still says 1; the refusal is in the stateCode of -1 inside data.
    kuvtest::Shared<std::string> refusalBody{R"({"code":1,"data":{"stateCode":-1,"message":"评论区已关闭"}})"};
    // The value replaces the whole row, so an override has to bring every field the case needs,
    // its id included.
    kuvtest::Shared<std::map<std::string, Value>> commentOverrides;  // by comment id
    // Page 2, row 3 has id "203". Ids stay distinct as long as a page has no more than 100 rows.
    static std::string idOf(int page, int i) { return std::to_string(page * 100 + i); }
    kuvtest::Reply listReply(const kuvtest::RecordedRequest& r) {
        // Text that is no number reads as 0, which is outside the served pages and gives an empty
        // list.
        const int page = std::atoi(r.param("page").c_str());
        if (dropPages.get().count(page)) return kuvtest::Reply::dropConnection();
        if (nullDataPages.get().count(page)) return kuvtest::Reply::json(R"({"code":1,"data":null})");
        if (refusedPages.get().count(page)) return kuvtest::Reply::json(refusalBody.get());
        // Copied once, so the rows and the totals of one reply agree even if the test changes the
        // setting meanwhile.
        const auto pages = commentsOfPage.get();
        const auto overrides = commentOverrides.get();
        Value rows = Value::list();
        // With the default {10, 10, 4}, page 3 has 4 rows and page 4 has none. A page past the end
        // is still a successful reply, not a failure.
        const int n = page >= 1 && size_t(page) <= pages.size() ? pages[size_t(page - 1)] : 0;
        for (int i = 0; i < n; ++i) {
            const std::string id = idOf(page, i);
            auto it = overrides.find(id);
            rows.push(it != overrides.end() ? it->second : commentJson(id, "评论" + id));
        }
        // The count covers the whole thread, not this page: by default every page announces 24
        // comments in 3 pages.
        int64_t count = 0;
        for (int c : pages) count += c;
        Value data = Value::map({{"objectId", "77"},
                                 {"commentCount", count},
                                 {"pageCount", int64_t(pages.size())},
                                 {"commentList", rows}});
        return kuvtest::Reply::json(
            Value::map({{"code", 1}, {"data", Value::map({{"stateCode", 1}, {"returnData", data}})}})
                .toJSON());
    }
    kuvtest::Shared<kuvtest::Reply> postReply{kuvtest::Reply::json(R"({"code":1,"msg":"发表成功"})")};
    // Unlike postReply, this one has a stateCode and a message inside data as well as the outer
    // code.
    kuvtest::Shared<kuvtest::Reply> replyPostReply{
        kuvtest::Reply::json(R"({"code":1,"msg":"回复成功","data":{"stateCode":1,"message":"回复成功"}})")};

    // ---- the served replies of a comment: `replyTotal` replies, 10 a page ----
    kuvtest::Shared<int64_t> replyTotal{23};
    // 0 means no override, so a count of zero can be announced only by setting replyTotal itself
    // to 0.
    kuvtest::Shared<int64_t> replyCountOverride{0};  // the count the replies announce, when not replyTotal
    kuvtest::Shared<std::set<int>> dropReplyPages;
    // Keyed by the reply's place in the whole list, counted from 0 across pages: the first reply
    // of page 2 is 10.
    kuvtest::Shared<std::map<int64_t, std::string>> replyTexts;  // a served reply's text, when not "回复内容N"
    kuvtest::Reply replyListReply(const kuvtest::RecordedRequest& r) {
        const int page = std::atoi(r.param("page").c_str());
        if (dropReplyPages.get().count(page)) return kuvtest::Reply::dropConnection();
        const int64_t total = replyTotal.get(), announced = replyCountOverride.get();
        const auto texts = replyTexts.get();
        Value replies = Value::list();
        // Page 3 of 23 runs from 20 to 22: the total ends the last page early, and a page beyond
        // it comes out empty.
        for (int64_t i = (page - 1) * 10; i < total && i < page * 10; ++i) {
            const auto text = texts.find(i);
            // The first reply has an empty nickname, so the case of a nameless author is always on
            // page 1. Group and level cycle with the index to mix the badges: reply 7 has group 1
            // and level 2.
            replies.push(replyJson("r" + std::to_string(i), i == 0 ? "" : "回复者" + std::to_string(i),
                                   text != texts.end() ? text->second : "回复内容" + std::to_string(i), i % 3, i % 5));
        }
        Value data = Value::map(
            {{"stateCode", 1},
             {"returnData", Value::map({{"replyCount", announced ? announced : total},
                                        {"replyList", replies}})}});
        return kuvtest::Reply::json(Value::map({{"code", 1}, {"data", data}}).toJSON());
    }

    // ---- requests ----
    std::vector<kuvtest::RecordedRequest> requestsTo(const std::string& path) const {
        // Keeps the order of arrival, and a request sent twice is listed twice.
        std::vector<kuvtest::RecordedRequest> out;
        for (const auto& r : service.requests())
            if (r.path == path) out.push_back(r);
        return out;
    }
    std::vector<std::string> sentPages(const std::string& path = kListPath) const {
        std::vector<std::string> out;
        for (const auto& r : requestsTo(path)) out.push_back(r.param("page"));
        return out;
    }
    // Waits until `n` requests reached the path and the request object has no transfer running.
    void waitFor(const std::string& path, size_t n, const std::shared_ptr<HttpBaseService>& request) {
        // `n` counts all requests to the path since the case began, not new ones. The count is
        // awaited first because a request that has not started yet also has no running transfer.
        ASSERT_TRUE(runUntil([&] { return requestsTo(path).size() >= n; }, 5.0)) << path;
        ASSERT_TRUE(runUntil([&] { return request->runningTransferCount() == 0; }, 5.0));
        // Runs what the finished transfer left queued on the main loop, so the page has taken in
        // the reply when this returns.
        platform::RunLoop::main().runPending();
    }
    static void advance(double s) {
        // Queued work runs before the clock moves, so that timers it starts are counted from now.
        // The second run handles what the timers that fell due have queued.
        platform::RunLoop::main().runPending();
        platform::RunLoop::main().advance(s);
        platform::RunLoop::main().runPending();
    }

    // ---- the list page ----
    std::shared_ptr<ComicInfoDTO> commentDto(std::optional<std::string> threadId = std::string("3077")) {
        // The comic "77" matches the objectId the list reply serves. Passing nullopt makes a comic
        // without a thread id.
        auto dto = dtoFor("77");
        dto->setThread_id(std::move(threadId));
        return dto;
    }
    void openList(const std::shared_ptr<ComicInfoDTO>& dto = nullptr, bool wait = true) {
        list = ComicCommentaryViewController::initWithNibName_bundle(ComicCommentaryViewController::kNibName);
        // The comic is given before the push, since showing the page sends its first list request.
        // Pass wait as false to look at the page before the answer or when no request is expected.
        list->setComicInfoDTO(dto ? dto : commentDto());
        nav->pushViewController(list, false);
        if (wait) waitForList(1);
    }
    void waitForList(size_t n) { waitFor(kListPath, n, list->comicCommentListService()); }
    // A released drag beyond the top of the list.
    void pullDown() {
        auto& table = *list->commmentTableView();
        table.setContentOffset(platform::Point(0, 0));
        table.simulateDrag(200, false);
    }
    // A released drag beyond the end of the rows.
    void pullUp() {
        auto& table = *list->commmentTableView();
        // Rows that have just arrived count in the content height only after a layout.
        table.layoutIfNeeded();
        // The offset at which the last row meets the bottom edge: 900 of content in a view of 400
        // gives 500. When the rows do not fill the view it stays 0.
        const double end = std::max(0.0, table.contentSize().height - table.bounds().height());
        table.setContentOffset(platform::Point(0, end));
        table.simulateDrag(-200, false);
    }
    // A pull up and the page it sends, answered.
    void pullUpAndLoad() {
        // Counted before the pull, so the wait below is for this pull's own request and not an
        // earlier one.
        const size_t before = requestsTo(kListPath).size();
        pullUp();
        // The two delays pass in separate steps, so that whatever the first one starts is in place
        // before the second is counted.
        advance(ComicCommentaryViewController::kTriggerDelay);
        advance(ComicCommentaryViewController::kNextPageDelay);
        waitForList(before + 1);
    }
    std::shared_ptr<platform::TableViewCell> rowAt(long row) {
        // Asks the controller directly, so a row scrolled off the screen can be read too.
        return list->tableView_cellForRowAtIndexPath(*list->commmentTableView(),
                                                     platform::IndexPath::forRow_inSection(row, 0));
    }
    template <typename T>
    static std::shared_ptr<T> viewIn(const std::shared_ptr<platform::TableViewCell>& cell, long tag) {
        return cell->contentView()->viewWithTagAs<T>(tag);
    }
    void logIn() { AppGlobalData::shareAppGlobalData()->user()->setKey(kuvtest::loginKey(std::string("key-9"))); }
    std::shared_ptr<TqAlertView> lastAlert() const {
        auto all = alerts();
        return all.empty() ? nullptr : all.back();
    }
    std::string lastAlertText() const {
        auto a = lastAlert();
        // The marker tells a missing alert or label from an alert whose text is empty.
        return a && a->alertContentLabel() ? a->alertContentLabel()->text() : std::string("<none>");
    }
    std::string lastAlertTitle() const {
        auto a = lastAlert();
        return a && a->alertTitleLabel() ? a->alertTitleLabel()->text() : std::string("<none>");
    }
    void dismissAlerts() {
        for (const auto& a : alerts()) a->dismissAlert();
        // Gives what the dismissal has scheduled a second of clock time to finish.
        advance(1);
    }
    // Types into a text view the way a person does: it takes the focus first.
    static void type(const std::shared_ptr<platform::TextView>& tv, const std::string& text) {
        if (!tv->isFirstResponder()) tv->becomeFirstResponder();
        tv->simulateTyping(text);
    }
    // The screen as a person meets it: the layout check passes, and a picture is left when asked.
    void snapshot(const std::string& name) {
        window->layoutIfNeeded();
        EXPECT_SCREEN_OK(window, name);
    }

    // Null until openList() runs. TearDown lets go of it before waiting for the transfers.
    std::shared_ptr<ComicCommentaryViewController> list;
};

}  // namespace commenttest
