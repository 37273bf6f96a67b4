// The shelf page: its header, rows, cloud toggle, cloud prompt and the deleting of selected comics.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <mutex>
#include <set>

#include "class/detail/ComicHomePageController2.h"
#include "class/library/CollectionCell.h"
#include "class/library/CollectionTableView.h"
#include "class/library/Kuv_Two_CollectionViewController.h"
#include "class/model/AppStatus.h"
#include "class/store/AccountSyncTask.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/render/Snapshot.h"
#include "tests/support/LayoutCheck.h"
#include "platform/uikit/AttributedString.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "tests/class/library/LibraryTestSupport.h"
#include "tests/support/OtherAccount.h"
#include "tests/support/CloudShelf.h"

using namespace platform;

namespace librarytest {
namespace {

class AccountShelf;

class ShelfPageTest : public LibraryTest {
protected:
    std::shared_ptr<Kuv_Two_CollectionViewController> page() const { return tab->contentView->cvc; }
    std::shared_ptr<CollectionTableView> table() const { return page()->collectionTabelView; }
    std::shared_ptr<CollectionCell> cell(long row) {
        return std::dynamic_pointer_cast<CollectionCell>(
            table()->tableView_cellForRowAtIndexPath(*table(), IndexPath::forRow_inSection(row, 0)));
    }
    std::vector<std::string> listedIds() {
        std::vector<std::string> out;
        for (long i = 0; i < table()->count(); ++i) {
            auto r = table()->objectAtIndexPath(IndexPath::forRow_inSection(i, 0));
            if (auto s = std::dynamic_pointer_cast<Bookshelf>(r)) out.push_back(s->comicId());
            if (auto t = std::dynamic_pointer_cast<BookTmpShelf>(r)) out.push_back(t->comicId());
        }
        return out;
    }
    // The shelf's sync is over: its queue and its task done.
    bool synced() { return db_->backgroundTaskQueue()->operationCount() == 0 && AccountSyncTask::inFlight() == 0; }
    // The launch's sync of the whole shelf, as a launch after the sync interval starts it.
    void launchSync() {
        auto global = AppGlobalData::shareAppGlobalData();
        global->appStatus()->setBookshelfUpdateTime(platform::now() - 2 * AppGlobalData::kBookShelfSyncInterval);
        global->updateBookShelfMethod();
    }
    // The account's shelf holds `ids`; the reply to the whole shelf's sync is held a moment, so that the
    // person edits the shelf while it waits. The sync is started and its request is out on return.
    std::shared_ptr<AccountShelf> launchSyncWithItsReplyHeld(std::set<std::string> ids);
    void answer(long tag, long index) {
        auto alert = alertWithTag(tag);
        ASSERT_TRUE(alert) << tag;
        if (index == 1)
            alert->rightBtnClicked();
        else
            alert->leftBtnClicked();
    }
};

TEST_F(ShelfPageTest, TheHeaderCountsTheUserShelfAndColoursItsNumbers) {
    logIn();
    storeShelf(3);
    AppGlobalData::shareAppGlobalData()->bookshelfManager()->getAllBookshelfFromDB();
    showTab();
    EXPECT_EQ(page()->collectionLabel->text(), "  已同步3部漫画,仍可收藏597部");
    const auto& text = page()->collectionLabel->attributedText();
    ASSERT_TRUE(text);
    const Color green = Color::rgb255(114, 161, 15);
    EXPECT_EQ(text->colorAt(5), std::optional<Color>(green));
    EXPECT_EQ(text->colorAt(14), std::optional<Color>(green));
    EXPECT_NE(text->colorAt(6), std::optional<Color>(green));
    EXPECT_EQ(listedIds().size(), 3u);
    EXPECT_SCREEN_OK(window, "bookshelf-shelf-page");
}

TEST_F(ShelfPageTest, LoggedOutTheTemporaryShelfIsListedWithItsOwnHeader) {
    for (int i = 0; i < 10; ++i) db_->inMainAddBookTmpShelfWithBookshelfList({entry(std::to_string(200 + i), 1000 + i)});
    showTab();
    NotificationCenter::defaultCenter().post("finishSync");
    ASSERT_TRUE(runUntil([&] { return page()->collectionLabel->text() == "  已同步10部漫画,临时书架仍可收藏0部"; }));
    const Color green = Color::rgb255(114, 161, 15);
    EXPECT_EQ(page()->collectionLabel->attributedText()->colorAt(19), std::optional<Color>(green));
    EXPECT_EQ(table()->entityName(), "BookTmpShelf");
    EXPECT_EQ(listedIds().size(), 10u);
    EXPECT_EQ(MyCollectionViewController::imageNameOf(cell(0)->cloudBtn), "cloud_no");
}

// A reader raises a listed row's last-read chapter through the shelf manager and closes with "finishSync":
// the row on the page says the new chapter at once, not only after the next launch.
TEST_F(ShelfPageTest, ARowShowsTheChapterAReaderRaisedWhileThePageWasOpen) {
    db_->inMainAddBookTmpShelfWithBookshelfList({entry("201")});
    showTab();
    NotificationCenter::defaultCenter().post("finishSync");
    ASSERT_TRUE(runUntil([&] { return table()->count() == 1; }));
    // The row as the page shows it.
    auto shown = [&] {
        table()->layoutIfNeeded();
        return std::dynamic_pointer_cast<CollectionCell>(table()->cellForRowAtIndexPath(IndexPath::forRow_inSection(0, 0)));
    };
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->nickName->text(), "");
    EXPECT_EQ(shown()->comicName->text(), "漫画201");

    auto shelf = AppGlobalData::shareAppGlobalData()->bookshelfManager();
    shelf->getAllBookshelfFromDB();
    ASSERT_TRUE(shelf->changeBookshelf("201", [](Bookshelf1& listed) {
        listed.latestReadChapterId = "2012";
        listed.latestReadChapterName = "第2话";
        return true;
    }));
    NotificationCenter::defaultCenter().post("finishSync");
    EXPECT_TRUE(runUntil([&] { return shown() && shown()->nickName->text() == "看到 第2话"; }))
        << shown()->nickName->text();
    EXPECT_EQ(shown()->comicName->text(), "漫画201");
}

// After a login the history sync's worker posts "UserIsLoginOrLogOut": the page and its rows change
// on the main thread, never on the worker (which neither changes them nor waits for the main thread).
TEST_F(ShelfPageTest, ALoginNoticeFromAWorkerChangesThePageOnTheMainThread) {
    db_->inMainAddBookTmpShelfWithBookshelfList({entry("300")});
    showTab();
    ASSERT_EQ(table()->entityName(), "BookTmpShelf");
    auto row = cell(0);
    ASSERT_TRUE(row && row->tmpinfo);
    logIn();
    storeShelf(2);
    settle();
    auto posted = std::async(std::launch::async, [] { NotificationCenter::defaultCenter().post("UserIsLoginOrLogOut"); });
    const bool returned = posted.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the worker waited for the main thread";
    if (returned) {
        EXPECT_EQ(table()->entityName(), "BookTmpShelf") << "changed on the worker";
        EXPECT_TRUE(row->tmpinfo) << "changed on the worker";
    }
    ASSERT_TRUE(runUntil([&] { return posted.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    ASSERT_TRUE(runUntil([&] { return table()->entityName() == "Bookshelf" && !row->tmpinfo; }));
    EXPECT_EQ(listedIds().size(), 2u);
    EXPECT_EQ(page()->collectionLabel->text(), "  已同步2部漫画,仍可收藏598部");
}

TEST_F(ShelfPageTest, ARowShowsItsComicAndATapOpensTheDetailPage) {
    logIn();
    storeShelf(1);
    showTab();
    auto row = cell(0);
    EXPECT_EQ(row->comicName->text(), "漫画101");
    EXPECT_FALSE(row->cloudBtn->frame().size.width == 0);
    EXPECT_NEAR(row->cloudBtn->frame().origin.x, row->comicName->frame().origin.x + row->comicName->frame().size.width + 3, 0.01);
    table()->tableView_didSelectRowAtIndexPath(*table(), IndexPath::forRow_inSection(0, 0));
    auto detail = std::dynamic_pointer_cast<ComicHomePageController2>(app->v22()->topViewController());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->comicId(), std::optional<std::string>("101"));
}

struct ToggleCase {
    const char* name;
    std::function<kuvtest::Reply()> reply;
    bool taken;
};

class CloudToggleTest : public ShelfPageTest, public ::testing::WithParamInterface<ToggleCase> {};

// The cloud button of a device-only comic: only a reply with "stateCode" 1 moves it into the cloud.
TEST_P(CloudToggleTest, TheRowMovesIntoTheCloudOnlyWhenTheAccountTookIt) {
    logIn();
    storeShelf(1);
    service.on("POST", kShelfPath, GetParam().reply());
    showTab();
    auto row = cell(0);
    int finished = 0;
    NotificationCenter::defaultCenter().addObserver("finishSync", [&](const Notification&) { ++finished; });
    settle();
    finished = 0;
    row->clickCloud();
    ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
    EXPECT_EQ(shelfRecordsSent(), std::vector<std::string>{"101|add|1400000000.000000|1"});
    EXPECT_EQ(service.requests().back().formField("query"), "2");
    auto stored = db_->inMainGetBookshelfWithComicId(Value("101"));
    ASSERT_TRUE(stored);
    if (GetParam().taken) {
        EXPECT_EQ(alertTexts(), std::vector<std::string>{"漫画101同步添加成功!^_^"});
        EXPECT_EQ(stored->isCloud(), "1");
        EXPECT_EQ(MyCollectionViewController::imageNameOf(row->cloudBtn), "cloud_ok");
        EXPECT_EQ(finished, 1);
        restartStore();
        EXPECT_EQ(db_->inMainGetBookshelfWithComicId(Value("101"))->isCloud(), "1");
    } else {
        EXPECT_EQ(alertTexts(), std::vector<std::string>{"漫画101同步失败,请在优质的网络环境下同步"});
        EXPECT_EQ(stored->isCloud(), "2");
        EXPECT_EQ(MyCollectionViewController::imageNameOf(row->cloudBtn), "cloud_no");
        EXPECT_EQ(finished, 0);
    }
    EXPECT_TRUE(runUntil([&] { return busyHUDs() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, CloudToggleTest,
    ::testing::Values(ToggleCase{"Taken", [] { return kuvtest::Reply::json(LibraryTest::stateReply(1).toJSON()); }, true},
                      ToggleCase{"Refused", [] { return kuvtest::Reply::json(LibraryTest::stateReply(-1).toJSON()); }, false},
                      ToggleCase{"AnyObject", [] { return kuvtest::Reply::json("{\"code\":1}"); }, false},
                      ToggleCase{"Dropped", [] { return kuvtest::Reply::dropConnection(); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The cloud button's answer belongs to the login that pressed it: answered after a logout and a login
// of another account, it neither marks a row of the new account's shelf, nor brings the old account's
// comic onto it, nor tells the new account of the old one's comic.
TEST_F(ShelfPageTest, ACloudAnswerAfterAnotherAccountLoggedInLeavesThatAccountsShelf) {
    logIn("77");
    storeShelf(1);
    service.on("POST", kShelfPath, kuvtest::Reply::json(stateReply(1).toJSON()).withDelay(0.8));
    showTab();
    cell(0)->clickCloud();
    ASSERT_TRUE(runUntil([&] { return shelfRecordsSent().size() == 1; }));
    kuvtest::switchToAnotherAccount("key-88", Value::map({{"user_id", "88"}, {"nickname", "乙"}}));
    db_->backgroundTaskQueue()->addOperationWithBlock([db = db_] { db->inThreadChangeUser(); });
    ASSERT_TRUE(runUntil([&] { return busyHUDs() == 0 && db_->backgroundTaskQueue()->operationCount() == 0; }));
    runUntil([] { return false; }, 1.0);
    settle();
    for (const auto& text : alertTexts()) EXPECT_EQ(text.find("漫画101"), std::string::npos) << text;
    EXPECT_EQ(db_->inMainGetBookshelfWithComicId(Value("101")), nullptr);
    restartStore();
    EXPECT_EQ(db_->inMainGetBookshelfWithComicId(Value("101")), nullptr);
}

// Taking a comic out of the cloud goes as of the moment the person does it, not as of the day it was
// added: an add of the comic made elsewhere since is newer than it.
TEST_F(ShelfPageTest, TheCloudButtonsRemovalGoesWithTheTimeOfTheRemoval) {
    logIn();
    onWorker([&] { db_->inThreadAddBookshelfWithServiceInfo(entry("101", 1000, "1")); });
    settle();
    service.on("POST", kShelfPath, kuvtest::Reply::json(stateReply(1).toJSON()));
    showTab();
    const double before = platform::now();
    cell(0)->clickCloud();
    ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }));
    ASSERT_EQ(shelfRecordsSent().size(), 1u);
    const std::string sent = shelfRecordsSent()[0];
    ASSERT_EQ(sent.rfind("101|delete|", 0), 0u) << sent;
    const double when = std::atof(sent.c_str() + std::string("101|delete|").size());
    EXPECT_GE(when, std::floor(before)) << sent;
    EXPECT_LE(when, platform::now() + 1) << sent;
    EXPECT_TRUE(runUntil([&] { return busyHUDs() == 0; }));
}

TEST_F(ShelfPageTest, TheCloudButtonOfALoggedOutUserAsksForALogin) {
    db_->inMainAddBookTmpShelfWithBookshelfList({entry("300")});
    showTab();
    cell(0)->clickCloud();
    EXPECT_EQ(alertTexts(), std::vector<std::string>{"临时书架不能同步,请先登录"});
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(ShelfPageTest, TheCloudPromptIsAskedOnceThenTheShelfSynchronisesAtOnce) {
    logIn();
    service.on("POST", kShelfPath, kuvtest::Reply::json(stateReply(1, Value::list()).toJSON()));
    showTab();
    tab->clickYun();
    ASSERT_TRUE(alertWithTag(Kuv_Two_CollectionViewController::kSyncPromptTag));
    answer(Kuv_Two_CollectionViewController::kSyncPromptTag, 0);
    EXPECT_TRUE(UserDefaults::standard().hasKey("isCollection"));
    ASSERT_TRUE(runUntil([&] { return shelfRecordsSent().size() == 1 && busyHUDs() == 0; }));
    tab->clickYun();
    EXPECT_FALSE(alertWithTag(Kuv_Two_CollectionViewController::kSyncPromptTag));
    ASSERT_TRUE(runUntil([&] { return shelfRecordsSent().size() == 2; }));
}

// A synchronisation answered without the account's shelf says the service failed instead of ending in
// silence, and the shelf stays as it was.
TEST_F(ShelfPageTest, ASyncAnsweredWithoutAShelfSaysTheServiceFailed) {
    logIn();
    storeShelf(2);
    service.on("POST", kShelfPath, kuvtest::Reply::json(stateReply(1, Value("")).toJSON()));
    UserDefaults::standard().setBool(true, "isCollection");
    showTab();
    const auto before = listedIds();
    tab->clickYun();
    ASSERT_TRUE(runUntil([&] {
        const auto texts = hudTexts();
        return std::find(texts.begin(), texts.end(), "服务器错误") != texts.end() && busyHUDs() == 0;
    }));
    EXPECT_EQ(listedIds(), before);
    EXPECT_TRUE(alerts().empty());
}

TEST_F(ShelfPageTest, LoggedOutTheCloudPromptOffersTheLogin) {
    showTab();
    tab->clickYun();
    answer(Kuv_Two_CollectionViewController::kLoginPromptTag, 1);
    EXPECT_TRUE(UserDefaults::standard().hasKey("isCollection"));
    EXPECT_TRUE(app->v22()->presentedViewController());
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(ShelfPageTest, DeletingSelectedRowsDeletesThemAndTellsTheAccount) {
    logIn();
    storeShelf(3);
    service.on("POST", kShelfPath, kuvtest::Reply::json(stateReply(1).toJSON()));
    showTab();
    const auto before = listedIds();
    tab->clickDel(tab->delBtn);
    auto& selection = AppGlobalData::shareAppGlobalData()->selectArray();
    ASSERT_EQ(selection.size(), 3u);
    EXPECT_FALSE(cell(0)->selectedImageView->isHidden());
    EXPECT_FALSE(page()->deleteBgVIew->isHidden());
    EXPECT_SCREEN_OK(window, "bookshelf-shelf-selecting");
    table()->tableView_didSelectRowAtIndexPath(*table(), IndexPath::forRow_inSection(0, 0));
    table()->tableView_didSelectRowAtIndexPath(*table(), IndexPath::forRow_inSection(2, 0));
    page()->deleteAction();
    answer(Kuv_Two_CollectionViewController::kDeleteAlertTag, 1);
    EXPECT_EQ(listedIds(), std::vector<std::string>{before[1]});
    EXPECT_EQ(page()->type(), 0);
    EXPECT_EQ(MyCollectionViewController::imageNameOf(tab->delBtn), "two_lajitong");
    ASSERT_TRUE(runUntil([&] { return shelfRecordsSent().size() == 1; }));
    const std::string sent = shelfRecordsSent()[0];
    EXPECT_NE(sent.find(before[0] + "|delete|"), std::string::npos) << sent;
    EXPECT_NE(sent.find(before[2] + "|delete|"), std::string::npos) << sent;
    EXPECT_EQ(std::count(sent.begin(), sent.end(), '^'), 2);
}

// A walk that stops part-way (the list shrank while selecting) still reports what it deleted.
TEST_F(ShelfPageTest, ADeleteThatStopsPartWayStillTellsTheAccountOfTheDeletedRows) {
    logIn();
    storeShelf(2);
    service.on("POST", kShelfPath, kuvtest::Reply::json(stateReply(1).toJSON()));
    showTab();
    const auto before = listedIds();
    tab->clickDel(tab->delBtn);
    AppGlobalData::shareAppGlobalData()->selectArray() = {true, false, true};
    page()->deleteAction();
    answer(Kuv_Two_CollectionViewController::kDeleteAlertTag, 1);
    EXPECT_EQ(listedIds(), std::vector<std::string>{before[1]});
    EXPECT_EQ(page()->type(), 1);  // the page stays in selection mode
    ASSERT_TRUE(runUntil([&] { return shelfRecordsSent().size() == 1; }));
    EXPECT_EQ(shelfRecordsSent()[0].rfind(before[0] + "|delete|", 0), 0u) << shelfRecordsSent()[0];
}

// The account's shelf as the service keeps it: it takes each "add" and "delete" record in turn and,
// unless asked not to, answers with the shelf it then holds. While down it drops every connection.
class AccountShelf {
public:
    explicit AccountShelf(std::set<std::string> ids) : ids_(std::move(ids)) {}
    kuvtest::Reply answer(const kuvtest::RecordedRequest& request) {
        if (down) return kuvtest::Reply::dropConnection();
        std::lock_guard<std::mutex> lock(mutex_);
        kuvtest::applyShelfRecords(request, ids_);
        Value shelf = Value::list();
        if (request.formField("query") != "2")
            for (const auto& id : ids_)
                shelf.push(Value::map({{"comic_id", id}, {"name", "漫画" + id}, {"adddateTime", 1400000000}}));
        return kuvtest::Reply::json(LibraryTest::stateReply(1, shelf).toJSON());
    }
    std::set<std::string> ids() {
        std::lock_guard<std::mutex> lock(mutex_);
        return ids_;
    }
    std::atomic<bool> down{false};

private:
    std::mutex mutex_;
    std::set<std::string> ids_;
};

std::shared_ptr<AccountShelf> ShelfPageTest::launchSyncWithItsReplyHeld(std::set<std::string> ids) {
    auto account = std::make_shared<AccountShelf>(std::move(ids));
    service.on("POST", kShelfPath, [account](const kuvtest::RecordedRequest& r) {
        auto reply = account->answer(r);
        if (r.formField("query") != "2") reply.withDelay(1.5);
        return reply;
    });
    showTab();
    launchSync();
    EXPECT_TRUE(service.waitForRequests(1, 10));
    return account;
}

// Comics deleted while the service cannot be reached stay deleted: the next synchronisation tells the
// account, instead of taking them back from its shelf.
TEST_F(ShelfPageTest, ADeleteTheServiceMissedReachesItWithTheNextSynchronisation) {
    logIn();
    storeShelf(3);
    auto account = std::make_shared<AccountShelf>(std::set<std::string>{"101", "102", "103"});
    service.on("POST", kShelfPath, [account](const kuvtest::RecordedRequest& r) { return account->answer(r); });
    UserDefaults::standard().setBool(true, "isCollection");
    showTab();
    const auto before = listedIds();
    account->down = true;
    tab->clickDel(tab->delBtn);
    table()->tableView_didSelectRowAtIndexPath(*table(), IndexPath::forRow_inSection(0, 0));
    page()->deleteAction();
    answer(Kuv_Two_CollectionViewController::kDeleteAlertTag, 1);
    ASSERT_TRUE(service.waitForRequests(1, 10));
    settle();
    const std::vector<std::string> kept{before[1], before[2]};
    EXPECT_EQ(listedIds(), kept);

    // A whole-shelf synchronisation, asked for on the page, has run when its request (the one that
    // wants the shelf back) has arrived and its busy HUD is gone.
    auto synchronise = [&] {
        const size_t before = service.requestCount();
        tab->clickYun();
        ASSERT_TRUE(runUntil([&] {
            return service.requestCount() > before && service.lastRequest().formField("query") != "2" && busyHUDs() == 0;
        }));
        settle();
    };
    account->down = false;
    synchronise();
    const auto listed = listedIds();
    const std::set<std::string> left(kept.begin(), kept.end());
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), left);
    EXPECT_EQ(listed.size(), left.size());
    EXPECT_EQ(account->ids(), left);

    // Once the account has it, the deletion is not sent again.
    synchronise();
    EXPECT_EQ(shelfRecordsSent().back().find("|delete|"), std::string::npos) << shelfRecordsSent().back();
}

// The launch's silent whole-shelf sync waits for a service that holds its reply; meanwhile the person
// deletes a comic on the page and adds another (whose own record the service never gets). The reply,
// made before either, undoes neither: the deleted comic stays gone, the added one stays and goes up with
// the next sync.
TEST_F(ShelfPageTest, AShelfEditMadeWhileASyncWaitsIsNotUndoneByItsReply) {
    logIn();
    storeShelf(3);
    auto account = std::make_shared<AccountShelf>(std::set<std::string>{"101", "102", "103"});
    auto holdSync = std::make_shared<std::atomic<bool>>(true);
    service.on("POST", kShelfPath, [account, holdSync](const kuvtest::RecordedRequest& r) {
        const bool whole = r.formField("query") != "2";
        const std::string records = platform::text::base64Decode(r.formField("data")).value_or("");
        if (!whole && records.find("|add|") != std::string::npos) return kuvtest::Reply::dropConnection();
        auto reply = account->answer(r);
        if (whole && *holdSync) reply.withDelay(1.5);
        return reply;
    });
    showTab();
    launchSync();
    ASSERT_TRUE(service.waitForRequests(1, 10));

    // The person deletes 101 through the page, then adds 104 as the detail page does.
    tab->clickDel(tab->delBtn);
    table()->tableView_didSelectRowAtIndexPath(*table(), IndexPath::forRow_inSection(listedIds().size() - 1, 0));
    const std::string deleted = listedIds().back();
    page()->deleteAction();
    answer(Kuv_Two_CollectionViewController::kDeleteAlertTag, 1);
    ASSERT_TRUE(AppGlobalData::shareAppGlobalData()->bookshelfManager()->addBookshelf(entry("104")));
    ASSERT_FALSE(synced()) << "the sync's reply is still held";

    ASSERT_TRUE(runUntil([&] { return synced(); }, 20));
    settle();
    std::set<std::string> expected{"101", "102", "103", "104"};
    expected.erase(deleted);
    auto listed = listedIds();
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected);
    EXPECT_EQ(listed.size(), expected.size());

    // The next sync hands the add over; the deletion has stayed with the account.
    *holdSync = false;
    launchSync();
    ASSERT_TRUE(runUntil([&] { return synced(); }, 20));
    settle();
    EXPECT_EQ(account->ids(), expected);
    listed = listedIds();
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected);
}

// The edge of the case above: the person deletes the shelf's only comic while the sync waits, so its
// reply lands on an empty shelf, which takes the reply whole; the deleted comic still stays gone.
TEST_F(ShelfPageTest, TheOnlyComicDeletedWhileASyncWaitsStaysGoneFromAnEmptiedShelf) {
    logIn();
    storeShelf(1);
    launchSyncWithItsReplyHeld({"101"});

    tab->clickDel(tab->delBtn);
    ASSERT_EQ(listedIds(), std::vector<std::string>{"101"});
    table()->tableView_didSelectRowAtIndexPath(*table(), IndexPath::forRow_inSection(0, 0));
    page()->deleteAction();
    answer(Kuv_Two_CollectionViewController::kDeleteAlertTag, 1);
    ASSERT_TRUE(listedIds().empty());
    ASSERT_FALSE(synced()) << "the sync's reply is still held";

    ASSERT_TRUE(runUntil([&] { return synced(); }, 20));
    settle();
    EXPECT_TRUE(listedIds().empty());
    EXPECT_TRUE(db_->inMainGetAllBookshelf().empty());
}

// Deleting several comics through the page, by selection or by clearing the shelf, while the launch's
// sync waits for its reply: the file loses them in one write of the store, the page and the shelf list
// lose them, and the reply, made before the deletion, brings none back.
struct ManyDeleteCase {
    const char* name;
    std::vector<long> rows;  // rows selected for 删除选中; empty: 清空书架
};

class ShelfManyDeleteTest : public ShelfPageTest, public ::testing::WithParamInterface<ManyDeleteCase> {};

TEST_P(ShelfManyDeleteTest, ManyComicsGoInOneWriteAndAWaitingSyncBringsNoneBack) {
    logIn();
    storeShelf(5);
    auto account = launchSyncWithItsReplyHeld({"101", "102", "103", "104", "105"});
    auto global = AppGlobalData::shareAppGlobalData();

    const auto before = listedIds();
    ASSERT_EQ(before.size(), 5u);
    std::set<std::string> kept(before.begin(), before.end());
    tab->clickDel(tab->delBtn);
    if (GetParam().rows.empty()) {
        kept.clear();
        page()->deleteAllAction();
    } else {
        for (long row : GetParam().rows) {
            table()->tableView_didSelectRowAtIndexPath(*table(), IndexPath::forRow_inSection(row, 0));
            kept.erase(before[size_t(row)]);
        }
        page()->deleteAction();
    }
    auto rootSaves = std::make_shared<std::atomic<int>>(0), mainSaves = std::make_shared<std::atomic<int>>(0);
    const auto root = db_->backgroundPaContext().get(), main = db_->backgroundContext().get();
    Faulter::setSaveFunctionForTests([=](ManagedObjectContext& ctx) {
        if (&ctx == root) ++*rootSaves;
        if (&ctx == main) ++*mainSaves;
        return ctx.save();
    });
    answer(Kuv_Two_CollectionViewController::kDeleteAlertTag, 1);
    auto listed = listedIds();
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), kept);
    EXPECT_EQ(page()->type(), 0);
    ASSERT_TRUE(eventuallyOnDisk("Bookshelf", kept.size()));
    platform::RunLoop::main().runPending();
    ASSERT_FALSE(synced()) << "the sync's reply is still held";
    EXPECT_EQ(rootSaves->load(), 1);
    EXPECT_EQ(mainSaves->load(), 1);
    Faulter::setSaveFunctionForTests({});

    ASSERT_TRUE(runUntil([&] { return synced(); }, 20));
    settle();
    listed = listedIds();
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), kept);
    EXPECT_EQ(listed.size(), kept.size());
    std::set<std::string> stored;
    for (const auto& row : onDisk("Bookshelf")) stored.insert(row->textValue("comicId"));
    EXPECT_EQ(stored, kept);
    // The shelf list the detail page asks whether a comic is on the shelf.
    for (const auto& id : before)
        EXPECT_EQ(global->bookshelfManager()->getBookshelfWithComicId(id) != nullptr, kept.count(id) == 1) << id;
    EXPECT_EQ(account->ids(), kept);
}

INSTANTIATE_TEST_SUITE_P(Shelf, ShelfManyDeleteTest,
                         ::testing::Values(ManyDeleteCase{"SelectedRows", {0, 1, 3}},
                                           ManyDeleteCase{"WholeShelf", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShelfPageTest, ClearingTheTemporaryShelfSendsNothing) {
    db_->inMainAddBookTmpShelfWithBookshelfList({entry("300"), entry("301")});
    showTab();
    tab->clickDel(tab->delBtn);
    page()->deleteAllAction();
    answer(Kuv_Two_CollectionViewController::kDeleteAlertTag, 1);
    EXPECT_TRUE(listedIds().empty());
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(ShelfPageTest, DeleteWithoutASelectionListLeavesSelection) {
    showTab();
    page()->deleteAction();
    EXPECT_TRUE(alerts().empty());
    EXPECT_EQ(page()->type(), 0);
}

}  // namespace
}  // namespace librarytest
