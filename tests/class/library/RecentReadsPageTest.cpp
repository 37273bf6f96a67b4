// The recent-reads page and its rows: listing, opening, delete mode, the history synchronisation and the
// rows' shelf button.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <map>

#include "class/account/SignInController.h"
#include "class/detail/ComicHomePageController2.h"
#include "class/library/HistoryTableView.h"
#include "class/library/Kuv_Two_HistoryViewController.h"
#include "class/library/ReadInfoTwoCell.h"
#include "class/common/SynchronousBookShelfTask.h"
#include "class/common/SynchronousReadHistoryTask.h"
#include "class/common/Utility.h"
#include "class/store/AccountSyncTask.h"
#include "platform/net/HttpClient.h"
#include "tests/support/HeldReply.h"
#include "tests/support/CloudShelf.h"
#include "tests/support/OtherAccount.h"
#include "platform/media/Image.h"
#include "platform/render/Snapshot.h"
#include "tests/support/LayoutCheck.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "tests/class/library/LibraryTestSupport.h"
#include "platform/foundation/DamagedFiles.h"
#include "platform/foundation/Files.h"

using namespace platform;

namespace librarytest {
namespace {

using kuvtest::HeldReply;

class RecentReadsPageTest : public LibraryTest {
protected:
    // The login as the login screens store it (its reply saved: a new login generation).
    static void logInAsTheLoginDoes(const std::string& userId) {
        kuvtest::switchToAnotherAccount("key-" + userId, Value::map({{"user_id", userId}, {"nickname", "n" + userId}}),
                                        AppGlobalData::shareAppGlobalData()->user()->isLogin());
    }
    // Every request answered, every sync applied or dropped, and what they queued run.
    void settleSyncs() {
        ASSERT_TRUE(runUntil([&] {
            return platform::HttpClient::activeTransferCount() == 0 && AccountSyncTask::inFlight() == 0 &&
                   db_->backgroundTaskQueue()->operationCount() == 0;
        }));
        settle();
    }
    std::vector<std::string> keptRecentReads() {
        std::vector<std::string> kept;
        onWorker([&] {
            for (const auto& r : db_->inThreadGetRecentReadInfo()) kept.push_back(r->comicId());
        });
        return kept;
    }
    std::shared_ptr<Kuv_Two_HistoryViewController> page() const { return tab->contentView->hvc; }
    std::shared_ptr<HistoryTableView> table() const { return page()->historyTableView(); }
    std::shared_ptr<ReadInfoTwoCell> cell(long row) {
        return std::dynamic_pointer_cast<ReadInfoTwoCell>(
            table()->tableView_cellForRowAtIndexPath(*table(), IndexPath::forRow_inSection(row, 0)));
    }
    std::vector<std::string> listedIds() {
        std::vector<std::string> out;
        for (long i = 0; i < table()->count(); ++i)
            if (auto r = std::dynamic_pointer_cast<RecentReadInfo>(table()->objectAtIndexPath(IndexPath::forRow_inSection(i, 0))))
                out.push_back(r->comicId());
        return out;
    }
    void confirm(long tag) {
        auto alert = alertWithTag(tag);
        ASSERT_TRUE(alert);
        alert->rightBtnClicked();
    }
};

TEST_F(RecentReadsPageTest, ReadsAreListedNewestFirstAndAReadAgainComicMovesUp) {
    storeRecentRead("11", 1000);
    storeRecentRead("12", 2000);
    showTab(1);
    EXPECT_EQ(listedIds(), (std::vector<std::string>{"12", "11"}));
    auto row = cell(0);
    EXPECT_EQ(row->readTitleLabel->text(), "漫画12");
    EXPECT_EQ(row->readChapterLabel->text(), "看到 第1话");
    EXPECT_FALSE(row->readDateLabel->text().empty());
    EXPECT_EQ(MyCollectionViewController::imageNameOf(row->readCollentionBtn), "weishoucang");
    storeRecentRead("11", 3000, "第2话");
    ASSERT_TRUE(runUntil([&] { return listedIds() == std::vector<std::string>{"11", "12"}; }));
    EXPECT_SCREEN_OK(window, "bookshelf-recent-reads");
}

// A row says how long ago its comic was read as of the moment the page is looked at, not as of when the
// row was laid out: the page shown again, by its tab button, a swipe or the tab, measures from now.
TEST_F(RecentReadsPageTest, TheRowsTimesAreMeasuredWhenThePageComesIntoView) {
    platform::RunLoop::main().useManualClock();
    struct RealClockAfter {
        ~RealClockAfter() { platform::RunLoop::main().useRealClock(); }
    } realClockAfter;
    // A read kept to the whole second, with the clock then put half a second past it: the shown second does
    // not hang on where the real clock stood in its second (a swipe brings the page into view while its last
    // second runs, not at its end).
    const double readAt = std::floor(platform::now()) + 1;
    platform::RunLoop::main().advance(readAt + 0.5 - platform::now());
    storeRecentRead("12", readAt - 3 * 3600);
    storeRecentRead("11", readAt);
    showTab(1);
    auto shownTime = [&] {
        auto row = std::dynamic_pointer_cast<ReadInfoTwoCell>(table()->cellForRowAtIndexPath(IndexPath::forRow_inSection(0, 0)));
        return row ? row->readDateLabel->text() : std::string();
    };
    ASSERT_EQ(listedIds(), (std::vector<std::string>{"11", "12"}));
    ASSERT_TRUE(runUntil([&] { return shownTime() == "现在"; })) << shownTime();
    auto& pages = *tab->contentView->scrollView;
    const double width = pages.bounds().width();
    struct Step {
        const char* name;
        std::function<void()> leaveAndComeBack;
    };
    const Step steps[] = {
        {"the tab buttons", [&] { tab->tabButton(100)->simulateTap(); tab->tabButton(101)->simulateTap(); }},
        {"a swipe", [&] {
             pages.simulateDrag(Point(width * 0.6, 0), true);
             platform::RunLoop::main().advance(1);
             EXPECT_EQ(pages.contentOffset().x, 0);
             pages.simulateDrag(Point(-width * 0.6, 0), true);
             platform::RunLoop::main().advance(1);
             EXPECT_EQ(pages.contentOffset().x, width);
         }},
        {"the tab itself", [&] {
             tab->beginAppearanceTransition(false, false);
             tab->endAppearanceTransition();
             tab->beginAppearanceTransition(true, false);
             tab->endAppearanceTransition();
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        platform::RunLoop::main().advance(25);
        step.leaveAndComeBack();
        const std::string expected = Utility::backDateText(readAt - platform::now());
        EXPECT_NE(expected, "现在");
        EXPECT_TRUE(runUntil([&] { return shownTime() == expected; }, 5)) << shownTime() << " for " << expected;
    }
}

// A comic put on the shelf elsewhere (the detail page, a sync) shows as on the shelf in the list at once.
TEST_F(RecentReadsPageTest, TheRowsFollowTheShelf) {
    storeRecentRead("11", 1000);
    showTab(1);
    auto shown = [&] {
        auto row = std::dynamic_pointer_cast<ReadInfoTwoCell>(table()->cellForRowAtIndexPath(IndexPath::forRow_inSection(0, 0)));
        return row ? row->readCollentionBtn->currentTitle() : std::string();
    };
    ASSERT_EQ(shown(), "收藏");
    db_->inMainAddBookTmpShelfWithBookshelfList({entry("11")});
    EXPECT_TRUE(runUntil([&] { return shown() == "已收藏"; }));
    db_->inMainDeleteBookTmpShelf(entry("11"));
    EXPECT_TRUE(runUntil([&] { return shown() == "收藏"; }));
}

TEST_F(RecentReadsPageTest, ATapOpensTheComicOnTheBookshelfNavigation) {
    storeRecentRead("11", 1000);
    showTab(1);
    table()->tableView_didSelectRowAtIndexPath(*table(), IndexPath::forRow_inSection(0, 0));
    auto detail = std::dynamic_pointer_cast<ComicHomePageController2>(app->v22()->topViewController());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->comicId(), std::optional<std::string>("11"));
}

TEST_F(RecentReadsPageTest, DeleteModeTicksRowsAndDeletesOnlyTheTickedOnes) {
    storeRecentRead("11", 1000);
    storeRecentRead("12", 2000);
    storeRecentRead("13", 3000);
    showTab(1);
    tab->clickDel(tab->delBtn);
    ASSERT_TRUE(runUntil([&] { return page()->type() == 1; }));
    EXPECT_EQ(cell(0)->selectedImageView->image()->name(), "selectNone");
    EXPECT_EQ(table()->frame().size.height, page()->tableRect().size.height - 50);
    EXPECT_SCREEN_OK(window, "bookshelf-recent-reads-deleting");
    table()->tableView_didSelectRowAtIndexPath(*table(), IndexPath::forRow_inSection(1, 0));
    EXPECT_EQ(cell(1)->selectedImageView->image()->name(), "selectOk");
    page()->deleteAction();
    confirm(Kuv_Two_HistoryViewController::kDeleteAlertTag);
    EXPECT_EQ(page()->type(), 0);
    EXPECT_EQ(MyCollectionViewController::imageNameOf(tab->delBtn), "two_lajitong");
    ASSERT_TRUE(runUntil([&] { return listedIds() == std::vector<std::string>{"13", "11"}; }));
}

TEST_F(RecentReadsPageTest, DeleteAllEmptiesTheListAndASwipeAwayLeavesDeleteMode) {
    storeRecentRead("11", 1000);
    storeRecentRead("12", 2000);
    showTab(1);
    tab->clickDel(tab->delBtn);
    ASSERT_TRUE(runUntil([&] { return page()->type() == 1; }));
    tab->didChangeContentScrollPage(0);
    EXPECT_EQ(page()->type(), 0);
    EXPECT_TRUE(table()->selectedArr.empty());
    tab->didChangeContentScrollPage(1);
    tab->clickDel(tab->delBtn);
    ASSERT_TRUE(runUntil([&] { return page()->type() == 1; }));
    page()->deleteAllAction();
    EXPECT_EQ(alertTexts(), std::vector<std::string>{"亲，确定清空本地历史记录？"});
    confirm(Kuv_Two_HistoryViewController::kDeleteAlertTag);
    ASSERT_TRUE(runUntil([&] { return listedIds().empty(); }));
}

TEST_F(RecentReadsPageTest, TheCloudButtonLoggedOutOffersTheLogin) {
    showTab(1);
    tab->clickYun();
    confirm(Kuv_Two_HistoryViewController::kLoginPromptTag);
    EXPECT_TRUE(std::dynamic_pointer_cast<SignInController>(app->v22()->topViewController()));
    EXPECT_TRUE(service.requests().empty());
}

// The page-read logs kept for accounts (reads made offline, or left by an ending) go first at the
// history sync. A file of them that cannot be read is kept beside, never written over, and the person
// hears of it; the account's next reads are logged and sent as ever.
TEST_F(RecentReadsPageTest, ADamagedFileOfKeptReadLogsIsKeptBesideAndSaidAtTheHistorySync) {
    logIn();
    const std::string kept = Utility::userDataDirectory() + "comicReadHisKept.txt";
    const std::string damaged = "\x01kept logs of 77 & 88";
    ASSERT_TRUE(platform::files::writeAtomic(kept, damaged));
    service.on("GET", kHistoryPath,
               kuvtest::Reply::json(Value::map({{"code", 1},
                                                {"data", Value::map({{"message", "成功"}, {"returnData", Value::list()}})}})
                                        .toJSON()));
    service.on("POST", "/v3/app/ios/phone/read/memberReadLog",
               kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"message":"ok"}})"));
    showTab(1);
    tab->clickYun();
    ASSERT_TRUE(runUntil([&] { return !alertTexts().empty(); }));
    EXPECT_EQ(alertTexts(), std::vector<std::string>{Utility::kReadLogDamagedText});
    EXPECT_EQ(platform::files::read(kept + platform::damagedfiles::kSuffix), std::optional<std::string>(damaged));
    ASSERT_TRUE(runUntil([&] { return busyHUDs() == 0; }));

    // A read closed later is kept for the account and sent, beside the damaged file left as it was.
    Utility::updateReadHistory_withComicID_withChapterID_withPageID_withDel_isFirstChapter_isFinishRead_isOnlineComic(
        0, std::string("5"), std::string("12"), std::string("301"), false, false, false, true);
    Utility::updateReadHistory_withComicID_withChapterID_withPageID_withDel_isFirstChapter_isFinishRead_isOnlineComic(
        0, std::string("5"), std::string("12"), std::string("302"), true, false, false, true);
    ASSERT_TRUE(runUntil([&] {
        for (const auto& r : service.requests())
            if (r.path.ends_with("memberReadLog")) return true;
        return false;
    }));
    platform::waitForPoolIdle(10);
    EXPECT_EQ(platform::files::read(kept + platform::damagedfiles::kSuffix), std::optional<std::string>(damaged));
}

// The task closes only its own busy HUD; one that another screen shows stays up.
TEST_F(RecentReadsPageTest, TheHistorySyncFillsTheListAndClosesOnlyItsOwnHud) {
    logIn();
    service.on("GET", kHistoryPath,
               kuvtest::Reply::json(Value::map({{"code", 1},
                                                {"data", Value::map({{"message", "成功"},
                                                                     {"returnData", Value::list({Value::map(
                                                                                        {{"comic_id", "21"},
                                                                                         {"comic_name", "云端漫画"},
                                                                                         {"last_read_time", 1500000000}})})}})}})
                                        .toJSON())
                   .withDelay(0.2));
    showTab(1);
    app->showLumo("别的页面");
    tab->clickYun();
    ASSERT_TRUE(runUntil([&] { return busyHUDs() == 2; }));
    EXPECT_EQ(hudTexts(), (std::vector<std::string>{"别的页面", "正在同步历史记录"}));
    ASSERT_TRUE(runUntil([&] { return listedIds() == std::vector<std::string>{"21"} && busyHUDs() == 1; }));
    EXPECT_EQ(hudTexts(), std::vector<std::string>{"别的页面"});
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].param("key"), "key-77");
}

// The history reply is applied to the list as the person left it while the service was answering: a
// read deleted through the page stays deleted, and a comic read meanwhile keeps that read even against a
// later record of the service's.
TEST_F(RecentReadsPageTest, WhatThePersonDidWhileTheHistorySyncWaitedStands) {
    logIn();
    storeRecentRead("11", 1000);
    storeRecentRead("12", 2000);
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    std::atomic<bool> arrived{false};
    const double later = platform::now() + 1000;
    service.on("GET", kHistoryPath, [&](const kuvtest::RecordedRequest&) {
        arrived = true;
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
        auto record = [](const char* id, double readTime, const char* chapter) {
            return Value::map({{"comic_id", id}, {"comic_name", std::string("云端") + id},
                               {"last_read_chapter_id", "8" + std::string(id)}, {"last_read_chapter_name", chapter},
                               {"last_read_time", int64_t(readTime)}});
        };
        return kuvtest::Reply::json(
            Value::map({{"code", 1},
                        {"data", Value::map({{"message", "成功"},
                                             {"returnData", Value::list({record("11", 1500, "第5话"),
                                                                         record("12", later, "第9话"),
                                                                         record("21", 1500000000, "第1话")})}})}})
                .toJSON());
    });
    const auto release = [&] {
        std::lock_guard lock(m);
        released = true;
        cv.notify_all();
    };
    showTab(1);
    tab->clickYun();
    if (!runUntil([&] { return arrived.load(); })) {
        release();
        FAIL() << "the history request never left";
    }
    // Meanwhile: "11" is deleted through the page, "12" is read again.
    tab->clickDel(tab->delBtn);
    runUntil([&] { return page()->type() == 1; });
    table()->tableView_didSelectRowAtIndexPath(*table(), IndexPath::forRow_inSection(1, 0));
    page()->deleteAction();
    confirm(Kuv_Two_HistoryViewController::kDeleteAlertTag);
    const bool deleted = runUntil([&] { return listedIds() == std::vector<std::string>{"12"}; });
    // As a closing reader stores its read (not settled: the pool holds the waiting request).
    onWorker([&] {
        db_->inThreadAddReadInfoToContextWhenBack(Value::map({{"comic_id", "12"}, {"last_read_chapter_id", "312"},
                                                              {"last_read_chapter_name", "第3话"},
                                                              {"last_read_time", int64_t(platform::now())}}));
    });
    release();
    ASSERT_TRUE(deleted);
    ASSERT_TRUE(runUntil([&] {
        const auto texts = alertTexts();
        return std::find(texts.begin(), texts.end(), "历史记录同步成功") != texts.end() && busyHUDs() == 0;
    }));
    settle();
    EXPECT_EQ(listedIds(), (std::vector<std::string>{"12", "21"}));
    auto twelve = std::dynamic_pointer_cast<RecentReadInfo>(table()->objectAtIndexPath(IndexPath::forRow_inSection(0, 0)));
    ASSERT_TRUE(twelve);
    EXPECT_EQ(twelve->chapterName(), "第3话");
    EXPECT_EQ(twelve->chapterId(), "312");
}

// A reply the list cannot take is told as the service's error, not met with silence after the busy HUD.
class UnusableHistoryTest : public RecentReadsPageTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnusableHistoryTest, TheSyncSaysTheServiceFailedAndKeepsTheList) {
    logIn();
    storeRecentRead("11", 1000);
    service.on("GET", kHistoryPath, kuvtest::Reply::text(GetParam()));
    showTab(1);
    tab->clickYun();
    ASSERT_TRUE(runUntil([&] {
        const auto texts = hudTexts();
        return std::find(texts.begin(), texts.end(), "服务器错误") != texts.end() && busyHUDs() == 0;
    }));
    EXPECT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(listedIds(), std::vector<std::string>{"11"});
    EXPECT_TRUE(alerts().empty());
}

INSTANTIATE_TEST_SUITE_P(Replies, UnusableHistoryTest,
                         ::testing::Values("<html>502 Bad Gateway</html>", "[]",
                                           R"({"code":1,"data":{"message":"失败","returnData":[{"comic_id":"21"}]}})",
                                           R"({"code":1,"data":{"message":"成功","returnData":""}})"));

// The service's entries without their comic (damaged) are not kept: they would be rows that open
// nothing and push real reads out of the kept thirty. So, whether the list was empty or not.
class DamagedHistoryEntryTest : public RecentReadsPageTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DamagedHistoryEntryTest, TheSyncKeepsOnlyEntriesNamingTheirComic) {
    const bool listHadReads = GetParam();
    logIn();
    if (listHadReads) storeRecentRead("11", 1000);
    const auto whole = [](const char* id, int64_t time) {
        return Value::map({{"comic_id", id}, {"comic_name", "云端\"漫画\" & <b>"}, {"last_read_time", time}});
    };
    Value entries = Value::list({whole("21", 1500000003), Value::map({{"comic_id", ""}, {"last_read_time", 1500000002}}),
                                 Value::map({{"comic_name", "无号"}, {"last_read_time", 1500000001}}),
                                 Value::map({{"comic_id", Value::null()}, {"last_read_time", 1500000001}}),
                                 Value::map({{"comic_id", Value::list()}}), Value("22"), whole("23", 1500000000)});
    service.on("GET", kHistoryPath,
               kuvtest::Reply::json(
                   Value::map({{"code", 1}, {"data", Value::map({{"message", "成功"}, {"returnData", entries}})}}).toJSON()));
    showTab(1);
    tab->clickYun();
    ASSERT_TRUE(runUntil([&] {
        const auto texts = alertTexts();
        return std::find(texts.begin(), texts.end(), "历史记录同步成功") != texts.end() && busyHUDs() == 0;
    }));
    settle();
    const auto expected = listHadReads ? std::vector<std::string>{"21", "23", "11"} : std::vector<std::string>{"21", "23"};
    EXPECT_EQ(listedIds(), expected);
    std::vector<std::string> kept;
    onWorker([&] {
        for (const auto& r : db_->inThreadGetRecentReadInfo()) kept.push_back(r->comicId());
    });
    EXPECT_EQ(kept, expected);
}

INSTANTIATE_TEST_SUITE_P(Lists, DamagedHistoryEntryTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ListHadReads" : "EmptyList"; });

// The history sync is out when the person logs out and another account logs in: the first account's
// history, answered then, belongs to the login that asked and lands in no list of the next one.
TEST_F(RecentReadsPageTest, AHistoryAnsweredAfterAnotherAccountLoggedInLandsInNoOtherLogin) {
    logInAsTheLoginDoes("77");
    storeRecentRead("11", 1000);
    HeldReply held;
    service.on("GET", kHistoryPath, [&](const kuvtest::RecordedRequest& r) {
        if (r.serviceParam("key") != "key-77")
            return kuvtest::Reply::json(R"({"code":1,"data":{"message":"成功","returnData":[]}})");
        held.hold();
        return kuvtest::Reply::json(
            Value::map({{"code", 1},
                        {"data", Value::map({{"message", "成功"},
                                             {"returnData", Value::list({Value::map({{"comic_id", "21"},
                                                                                     {"comic_name", "七十七的漫画"},
                                                                                     {"last_read_time", 1500000000}})})}})}})
                .toJSON());
    });
    showTab(1);
    tab->clickYun();
    ASSERT_TRUE(runUntil([&] { return held.arrived(); }));
    Utility::logoutCurrentUser();
    logInAsTheLoginDoes("88");
    held.release();
    settleSyncs();

    // Nothing is said to the person of the next login about the first one's history.
    const auto said = alertTexts();
    EXPECT_EQ(std::find(said.begin(), said.end(), "历史记录同步成功"), said.end());
    const auto kept = keptRecentReads();
    EXPECT_EQ(std::find(kept.begin(), kept.end(), "21"), kept.end()) << "the first account's read reached the next login";
    const auto listed = listedIds();
    EXPECT_EQ(std::find(listed.begin(), listed.end(), "21"), listed.end());
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->key(), std::optional<std::string>("key-88"));
}

TEST_F(RecentReadsPageTest, AHistoryTaskOfALoggedOutUserSendsAndClosesNothing) {
    showTab(1);
    app->showLumo("别的页面");
    db_->backgroundTaskQueue()->addOperation(SynchronousReadHistoryTask::init());
    settle();
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(busyHUDs(), 1u);
}

TEST_F(RecentReadsPageTest, TheShelfButtonAddsForALoggedInUserAfterTheAccountTookIt) {
    logIn();
    storeRecentRead("11", 1000);
    service.on("POST", kShelfPath, kuvtest::Reply::json(stateReply(1).toJSON()));
    showTab(1);
    auto row = cell(0);
    row->saveCollention();
    EXPECT_TRUE(row->isSaveCollention());
    ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
    EXPECT_EQ(alertTexts(), std::vector<std::string>{"漫画11收藏成功^_^"});
    EXPECT_EQ(MyCollectionViewController::imageNameOf(row->readCollentionBtn), "yishoucang");
    ASSERT_EQ(shelfRecordsSent().size(), 1u);
    EXPECT_EQ(shelfRecordsSent()[0].rfind("11|add|", 0), 0u);
    EXPECT_EQ(shelfRecordsSent()[0].back(), '1');
    EXPECT_TRUE(db_->inMainGetBookshelfWithComicId(Value("11")));
}

// The shelf button's add is out when the person logs out and another account logs in: the account that
// took it is the first one, so the comic lands on neither the next account's shelf on the device nor,
// through its next sync, its cloud shelf.
TEST_F(RecentReadsPageTest, AShelfAddAnsweredAfterAnotherAccountLoggedInLandsInNoOtherLogin) {
    logInAsTheLoginDoes("77");
    storeRecentRead("11", 1000);
    HeldReply held;
    std::mutex m;
    std::map<std::string, std::set<std::string>> cloud;  // by the key the service reads
    service.on("POST", kShelfPath, [&](const kuvtest::RecordedRequest& r) {
        const std::string key = r.serviceParam("key");
        std::string text;
        Value list = Value::list();
        {
            std::lock_guard lock(m);
            auto& shelf = cloud[key];
            text = kuvtest::applyShelfRecords(r, shelf);
            for (const auto& id : shelf) list.push(Value::map({{"comic_id", id}, {"name", "云端" + id}, {"sort", 0}}));
        }
        if (key == "key-77" && text.rfind("11|add|", 0) == 0 && !held.arrived()) held.hold();
        return kuvtest::Reply::json(stateReply(1, list).toJSON());
    });
    showTab(1);
    cell(0)->saveCollention();
    ASSERT_TRUE(runUntil([&] { return held.arrived(); }));
    Utility::logoutCurrentUser();
    logInAsTheLoginDoes("88");
    // The next account's shelf as its login's sync leaves it, then the first account's answer.
    db_->backgroundTaskQueue()->addOperation(SynchronousBookShelfTask::initWithIsShowAlert_andShowLoading(false, false));
    held.release();
    settleSyncs();
    db_->backgroundTaskQueue()->addOperation(SynchronousBookShelfTask::initWithIsShowAlert_andShowLoading(false, false));
    settleSyncs();

    // The next login is not told its shelf took the first account's comic.
    const auto said = alertTexts();
    EXPECT_EQ(std::find(said.begin(), said.end(), "漫画11收藏成功^_^"), said.end());
    EXPECT_FALSE(db_->inMainGetBookshelfWithComicId(Value("11"))) << "the first account's add reached the next login";
    std::lock_guard lock(m);
    EXPECT_EQ(cloud["key-88"].count("11"), 0u);
    EXPECT_EQ(cloud["key-77"].count("11"), 1u) << "the account that pressed has it";
}

// A refused or failed account request keeps the store and turns the flag back.
TEST_F(RecentReadsPageTest, AFailedAddShowsTheFailureAndTurnsTheFlagBack) {
    logIn();
    storeRecentRead("11", 1000);
    service.on("POST", kShelfPath, kuvtest::Reply::json(stateReply(-1).toJSON()));
    showTab(1);
    auto row = cell(0);
    row->saveCollention();
    ASSERT_TRUE(runUntil([&] { return !alerts().empty() && busyHUDs() == 0; }));
    EXPECT_EQ(alertTexts(), std::vector<std::string>{"漫画11同步失败,请在优质的网络环境下同步"});
    EXPECT_FALSE(row->isSaveCollention());
    EXPECT_EQ(MyCollectionViewController::imageNameOf(row->readCollentionBtn), "weishoucang");
    EXPECT_FALSE(db_->inMainGetBookshelfWithComicId(Value("11")));
}

TEST_F(RecentReadsPageTest, TheShelfButtonRefusesAFullShelf) {
    storeRecentRead("11", 1000);
    for (int i = 0; i < 10; ++i) db_->inMainAddBookTmpShelfWithBookshelfList({entry(std::to_string(300 + i))});
    showTab(1);
    cell(0)->saveCollention();
    EXPECT_EQ(hudTexts(), std::vector<std::string>{"临时书架最多存放10本,请先整理书架"});
    EXPECT_FALSE(cell(0)->isSaveCollention());
}

TEST_F(RecentReadsPageTest, LoggedOutAddThenRemoveUsesTheTemporaryShelfOnly) {
    storeRecentRead("11", 1000);
    showTab(1);
    auto row = cell(0);
    row->saveCollention();
    row->saveCollention();  // queued behind the add, with the flag the first press turned
    EXPECT_FALSE(row->isSaveCollention());
    ASSERT_TRUE(runUntil([&] { return !alerts().empty() && alertTexts().back() == "漫画11取消收藏成功^_^"; }));
    EXPECT_FALSE(db_->inMainGetBookTmpShelfWithComicId(Value("11")));
    EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace librarytest
