// The detail page's chapter rows: cells and marks, order, following the download records, and the
// rows' download buttons with their gate and the registration of chapter downloads.
#include "tests/class/detail/DetailTestSupport.h"

#include "class/common/Utility.h"
#include "class/download/DownloadManagerTwo.h"
#include "class/model/Comic1.h"
#include "class/model/DownloadChapterDTO.h"
#include "class/store/DownloadChapter1.h"
#include "class/store/DownloadComic1.h"
#include "class/store/PersistenceManager.h"
#include "class/store/ReadHistory.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Image.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/RadialProgressView.h"
#include "platform/uikit/TableViewCell.h"
#include "tests/support/LoginKeyForTests.h"

using namespace detailtest;
using platform::IndexPath;
using platform::Value;
using Page = ComicHomePageController2;

namespace {

// The page with the openings that lie beyond the rows counted.
class CountingPage : public ComicHomePageController2 {
public:
    static std::shared_ptr<CountingPage> make(const std::shared_ptr<ComicInfoDTO>& dto) {
        auto page = std::make_shared<CountingPage>();
        setUpWithComicInfoDTO(page, dto);
        return page;
    }
    void readCurrentChapter(const std::shared_ptr<DownloadChapterDTO>& row) override { opened.push_back(row); }
    void showShareView() override { ++shareViews; }
    std::vector<std::shared_ptr<DownloadChapterDTO>> opened;
    int shareViews = 0;
};

class DetailRowsTest : public DetailTest {
protected:
    void SetUp() override {
        DetailTest::SetUp();
        DownloadManagerTwo::resetForTests();
        // The rows are about the queue's state: its tasks are held back, so no download changes it.
        DownloadManagerTwo::shareDownloadManagerObj()->taskQueue()->setSuspended(true);
        platform::UserDefaults::standard().removeObjectForKey(Page::kSortDefaultsKey);
        platform::UserDefaults::standard().removeObjectForKey(Utility::kLastSharedTimesKey);
        replyOverride = [this] { return kuvtest::Reply::json(replyWith(comic, chapters).toJSON()); };
        setChapters(3);
    }
    void TearDown() override {
        platform::RunLoop::main().useRealClock();
        platform::AlertView::dismissAll();
        counting.reset();
        DownloadManagerTwo::resetForTests();
        // While the sandbox is still there: after it is gone these would make its folders again.
        auto user = AppGlobalData::shareAppGlobalData()->user();
        user->setKey(kuvtest::loginKey(std::nullopt));
        user->setUserCoin(0);
        user->setVipUser(std::nullopt);
        user->setShareState(0);
        platform::UserDefaults::standard().removeObjectForKey(Page::kSortDefaultsKey);
        DetailTest::TearDown();
    }

    // n plain chapters "第<i+1>话" with ids 1000 + i and 10 + i pages.
    void setChapters(int n) {
        Value list = Value::list();
        for (int c = 0; c < n; ++c) list.push(chapterJson(c));
        chapters = list;
    }
    void setChapterField(int c, const std::string& key, const Value& v) {
        Value list = Value::list();
        int i = 0;
        const Value served = chapters.get();
        for (const auto& entry : served.items()) {
            Value e = entry;
            if (i++ == c) e.set(key, v);
            list.push(e);
        }
        chapters = list;
    }

    std::shared_ptr<CountingPage> open() {
        counting = CountingPage::make(dtoFor(comicId));
        page = counting;
        nav->pushViewController(page, false);
        EXPECT_TRUE(runUntil([&] { return detailRequests() >= 1 && page->comic1() && busyHUDs() == 0; }));
        platform::RunLoop::main().runPending();
        page->tableView->layoutIfNeeded();
        return counting;
    }

    std::shared_ptr<platform::TableViewCell> cell(long row) {
        return page->tableView_cellForRowAtIndexPath(*page->tableView, IndexPath::forRow_inSection(row, 0));
    }
    template <class T>
    std::shared_ptr<T> part(long row, long tag) { return cell(row)->viewWithTagAs<T>(tag); }
    bool shown(long row, long tag) {
        auto v = cell(row)->viewWithTag(tag);
        return v && !v->isHidden();
    }
    // Pictures carry their names without the ".png" ending.
    static std::string named(const std::string& name) { return platform::Image::named(name)->name(); }
    std::string imageName(long row, long tag) {
        auto v = part<platform::ImageView>(row, tag);
        return v && v->image() ? v->image()->name() : "";
    }
    std::string buttonPicture(long row) {
        auto b = part<platform::Button>(row, Page::kCellDownloadPictureTag);
        auto img = b ? b->backgroundImageForState(platform::kControlStateNormal) : nullptr;
        return img ? img->name() : "";
    }
    // The row (top to bottom) of a chapter id.
    long rowOf(const std::string& chapterId) {
        const auto& rows = page->chapterList();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i]->chapterId() == chapterId) return long(i);
        return -1;
    }
    std::vector<int64_t> shownIndexes() {
        std::vector<int64_t> out;
        for (const auto& r : page->chapterList()) out.push_back(r->chapterIndex());
        return out;
    }
    // Taps the download button of the row as the table shows it.
    void tapDownload(long row) {
        auto c = page->tableView->cellForRowAtIndexPath(IndexPath::forRow_inSection(row, 0));
        ASSERT_TRUE(c) << "row " << row << " is not on screen";
        auto tap = c->viewWithTagAs<platform::Button>(Page::kCellDownloadTapTag);
        ASSERT_TRUE(tap);
        tap->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    }
    // The page's own store (the test's db_ sees the page's writes only once they reach the file).
    static std::shared_ptr<DatabaseManager2> store() {
        return PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
    }
    std::shared_ptr<DownloadChapter1> record(const std::string& chapterId) {
        return store()->inMainGetDownloadChapterWithChapterId(chapterId);
    }
    void addRecord(int chapterIndex, int64_t pagesDone, int64_t pages) {
        auto r = DownloadChapter1::init();
        r->setChapterId(std::to_string(1000 + chapterIndex));
        r->setComicId(comicId);
        r->setChapterIndex(chapterIndex);
        r->setImageCount(pages);
        db_->inMainAddDownlaodChapter(r);
        std::string ids;
        for (int64_t i = 0; i < pagesDone; ++i) ids += (i ? "," : "") + std::to_string(i);
        r->setPageCompleteIds(ids);
        r->setTucaoCompleteIds(ids);
        onWorker([&] { db_->inThreadUpdateDownloadChapter(r); });
        settle();
    }
    void queue(const std::vector<std::string>& ids) {
        std::vector<std::shared_ptr<DownloadChapter1>> records;
        for (const auto& id : ids) {
            auto r = DownloadChapter1::init();
            r->setChapterId(id);
            records.push_back(r);
        }
        DownloadManagerTwo::shareDownloadManagerObj()->beginDownloadChapterList_WithImgType(records, "1");
    }
    std::vector<std::shared_ptr<TqAlertView>> tqAlerts() { return alerts(); }
    void postUpdate(const Notice<DownloadChange>& notice, const std::string& forComic) {
        notice.post(DownloadChange{forComic, std::string(), std::nullopt});
    }

    std::shared_ptr<CountingPage> counting;
};

TEST_F(DetailRowsTest, AComicWithoutChaptersHasNoRowsAndThreeChaptersHaveFour) {
    setChapters(0);
    open();
    EXPECT_EQ(page->tableView_numberOfRowsInSection(*page->tableView, 0), 0);
    EXPECT_EQ(page->tableView->numberOfRowsInSection(0), 0);

    setChapters(3);
    reload();
    ASSERT_TRUE(runUntil([&] { return page->chapterList().size() == 3; }));
    EXPECT_EQ(page->tableView_numberOfRowsInSection(*page->tableView, 0), 4);
    EXPECT_EQ(page->tableView_heightForRowAtIndexPath(*page->tableView, IndexPath::forRow_inSection(3, 0)), 40);
    EXPECT_EQ(part<platform::Label>(0, Page::kCellTitleTag)->text(), "第3话 (12P)");
    auto c = cell(0);
    EXPECT_EQ(c->reuseIdentifier(), "ChapterList");
    EXPECT_EQ(c->selectionStyle(), platform::TableViewCellSelectionStyle::None);
    auto ring = c->viewWithTagAs<platform::RadialProgressView>(Page::kCellProgressTag);
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->superview(), c->viewWithTag(Page::kCellDownloadPictureTag));
    EXPECT_EQ(ring->progressTotal(), 100);
    EXPECT_EQ(ring->frame(), platform::Rect(-1, -1, 26, 26));
    EXPECT_TRUE(ring->isLabelHidden());
    EXPECT_TRUE(ring->isSliceDividerHidden());
}

TEST_F(DetailRowsTest, TheLastRowShowsTheSerialStateAndNothingElse) {
    const std::pair<int, const char*> states[] = {
        {0, "comicinfo_cell_continue.png"}, {1, "comicinfo_cell_ended.png"}, {2, "comicinfo_cell_stopupdate.png"}};
    for (const auto& row : states) {
        const int state = row.first;
        const char* const picture = row.second;
        comic.set("series_status", state);
        if (!page) open();
        else {
            reload();
            ASSERT_TRUE(runUntil([&] { return page->comic1()->serialStatus() == state; }));
        }
        EXPECT_TRUE(shown(3, Page::kCellSerialStateTag));
        EXPECT_EQ(imageName(3, Page::kCellSerialStateTag), named(picture));
        EXPECT_FALSE(shown(3, Page::kCellDownloadPictureTag));
        EXPECT_FALSE(shown(3, Page::kCellContinueMarkTag));
        // A chapter row hides the serial-state picture.
        EXPECT_FALSE(shown(0, Page::kCellSerialStateTag));
    }
}

TEST_F(DetailRowsTest, MarksFollowTheContinueChapterTheFreeFlagAndTheOrderOfTheRows) {
    setChapterField(0, "is_free", 1);
    setChapterField(2, "is_free", "0");
    // Read up to the second chapter.
    auto c = Comic1::init();
    c->setComicId(comicId);
    auto ch = Chapter1::init();
    ch->setChapterId("1001");
    auto p = Page1::init();
    p->setPageId("p1");
    ASSERT_TRUE(db_->inMainAddReadHistoryWithComic_chapter_page(c, ch, p));
    settle();
    open();
    EXPECT_EQ(page->chapterID(), "1001");

    auto check = [&] {
        for (long r = 0; r < 3; ++r) {
            const std::string id = page->chapterList()[size_t(r)]->chapterId().value_or("");
            EXPECT_EQ(shown(r, Page::kCellContinueMarkTag), id == "1001") << id;
            EXPECT_EQ(shown(r, Page::kCellContinueMark2Tag), id == "1001") << id;
            EXPECT_EQ(shown(r, Page::kCellFreeMarkTag), id == "1000") << id;
        }
        EXPECT_EQ(imageName(rowOf("1000"), Page::kCellFreeMarkTag), named("list_free.png"));
    };
    EXPECT_EQ(shownIndexes(), (std::vector<int64_t>{2, 1, 0}));
    check();

    // The sort button flips to ascending, keeps the choice at once, and the marks stay on their chapters.
    page->sortButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    EXPECT_TRUE(page->isSort());
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(Page::kSortDefaultsKey));
    EXPECT_EQ(shownIndexes(), (std::vector<int64_t>{0, 1, 2}));
    check();
    page->sortButtonPressed();
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey(Page::kSortDefaultsKey));
    EXPECT_EQ(shownIndexes(), (std::vector<int64_t>{2, 1, 0}));

    // Descending survives a download update, a pause and a cache load.
    addRecord(1, 2, 10);
    postUpdate(kDownloadUpdate, comicId);
    EXPECT_EQ(shownIndexes(), (std::vector<int64_t>{2, 1, 0}));
    EXPECT_EQ(page->chapterList()[1]->downloadStatus(), DownloadManagerTwo::kStatusPaused);
    page->suspendDownloadChapter(page->chapterList()[1]);
    EXPECT_EQ(shownIndexes(), (std::vector<int64_t>{2, 1, 0}));
    reload();
    EXPECT_EQ(shownIndexes(), (std::vector<int64_t>{2, 1, 0}));
    check();

    // A later reply that frees the third chapter and no longer the first moves the free mark with it.
    setChapterField(0, "is_free", "0");
    setChapterField(2, "is_free", 1);
    reload();
    ASSERT_TRUE(runUntil([&] { return page->comic1()->chapterList()[2]->is_free() == "1"; }));
    for (long r = 0; r < 3; ++r) {
        const std::string id = page->chapterList()[size_t(r)]->chapterId().value_or("");
        EXPECT_EQ(shown(r, Page::kCellFreeMarkTag), id == "1002") << id;
    }
}

TEST_F(DetailRowsTest, TheDownloadPictureAndRingFollowTheRowsState) {
    setChapters(6);
    // 0: none; 1: finished; 2: running at 40 %; 3: waiting; 4: paused at 0 %; 5: paused at 40 %.
    addRecord(1, 10, 10);
    addRecord(2, 4, 10);
    addRecord(3, 0, 10);
    addRecord(4, 0, 10);
    addRecord(5, 4, 10);
    queue({"1002", "1003"});
    platform::UserDefaults::standard().setBool(true, Page::kSortDefaultsKey);
    open();
    struct Case {
        long row;
        int status;
        const char* picture;  // "" for a hidden button
        bool ring;
    } cases[] = {
        {0, 0, "comicinfo_download_button.png", false}, {1, 4, "", false},
        {2, 1, "comicinfo_pause_button.png", true},     {3, 2, "ic_wait.png", false},
        {4, 3, "comicinfo_download_button.png", false}, {5, 3, "play_1.png", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row));
        EXPECT_EQ(page->chapterList()[size_t(c.row)]->downloadStatus(), c.status);
        EXPECT_EQ(shown(c.row, Page::kCellDownloadPictureTag), *c.picture != 0);
        if (*c.picture) {
            EXPECT_EQ(buttonPicture(c.row), named(c.picture));
        }
        EXPECT_EQ(shown(c.row, Page::kCellProgressTag), c.ring);
    }
    // The running row's ring counts its percentage; a paused one keeps what it had.
    EXPECT_EQ(part<platform::RadialProgressView>(2, Page::kCellProgressTag)->progressCounter(), 40);
    EXPECT_EQ(part<platform::RadialProgressView>(5, Page::kCellProgressTag)->progressCounter(), 1);
}

TEST_F(DetailRowsTest, BadgesFollowTheComicsVipKindTheChaptersTypeAndTheLockWindow) {
    platform::RunLoop::main().useManualClock();
    const int64_t now = static_cast<int64_t>(platform::now());
    setChapters(4);
    for (int c = 0; c < 4; ++c) setChapterField(c, "type", 2);
    setChapterField(0, "is_view", 1);
    setChapterField(1, "is_view", 0);
    setChapterField(2, "type", 1);
    platform::UserDefaults::standard().setBool(true, Page::kSortDefaultsKey);

    for (int vip : {1, 2}) {
        comic.set("is_vip", vip);
        if (!page) open();
        else {
            reload();
            ASSERT_TRUE(runUntil([&] { return page->comic1()->is_vip() == vip; }));
        }
        EXPECT_EQ(imageName(0, Page::kCellBadgeTag), "comicbuyed");
        EXPECT_EQ(imageName(1, Page::kCellBadgeTag), "buyread");
        EXPECT_TRUE(shown(0, Page::kCellBadgeTag));
        EXPECT_FALSE(shown(2, Page::kCellBadgeTag));  // not a paid chapter
    }
    comic.set("is_vip", 0);
    reload();
    ASSERT_TRUE(runUntil([&] { return page->comic1()->is_vip() == 0; }));
    for (long r = 0; r < 4; ++r) EXPECT_FALSE(shown(r, Page::kCellBadgeTag));

    // Time-locked comic: a day before the chapter's time up to seven days after it.
    const int64_t times[] = {now - 604799, now - 604800, now + 86399, now + 86400};
    for (int c = 0; c < 4; ++c) setChapterField(c, "pass_time", times[c]);
    comic.set("is_vip", 3);
    reload();
    ASSERT_TRUE(runUntil([&] { return page->comic1()->is_vip() == 3; }));
    const bool locked[] = {true, false, true, false};
    for (long r = 0; r < 4; ++r) {
        EXPECT_EQ(shown(r, Page::kCellBadgeTag), locked[r]) << "row " << r;
        if (locked[r]) {
            EXPECT_EQ(imageName(r, Page::kCellBadgeTag), named("delayread.png"));
        }
    }
}

TEST_F(DetailRowsTest, DownloadNotificationsOfThisComicRefreshTheRowsAndOthersAreIgnored) {
    open();
    addRecord(2, 4, 10);
    postUpdate(kDownloadUpdate, "other");
    EXPECT_EQ(page->chapterList()[0]->downloadStatus(), 0);
    for (const auto* notice : {&kDownloadUpdate, &kDownloadFail, &kDownloadFinish}) {
        const std::string name = notice->name();
        reload();  // back to the rows before the record
        ASSERT_TRUE(runUntil([&] { return busyHUDs() == 0; }));
        DownloadManagerTwo::shareDownloadManagerObj()->cancelAllDownload();
        queue({"1002"});
        postUpdate(*notice, comicId);
        EXPECT_EQ(page->chapterList()[0]->downloadStatus(), DownloadManagerTwo::kStatusRunning) << name;
        EXPECT_EQ(page->chapterList()[0]->downloadPercent(), 40) << name;
    }

    // An older task hands over the records read again: they stand for the rows as they are.
    auto fresh = DownloadChapter1::init();
    fresh->setChapterId("1000");
    fresh->setComicId(comicId);
    fresh->setChapterIndex(0);
    fresh->setIsFinishDownload(true);
    // Another comic's record handed over with them does not lend its state to this comic's rows.
    auto foreign = DownloadChapter1::init();
    foreign->setChapterId("5001");
    foreign->setComicId(std::string("other"));
    foreign->setChapterIndex(1);
    foreign->setIsFinishDownload(true);
    kSynchronousReadDownLoadTask.post(Page::DownloadList{foreign, fresh, nullptr});
    EXPECT_EQ(page->downloadChapterList().size(), 1u);
    EXPECT_EQ(page->chapterList()[2]->downloadStatus(), DownloadManagerTwo::kStatusFinished);
    EXPECT_EQ(page->chapterList()[1]->downloadStatus(), 0);
    EXPECT_EQ(page->chapterList()[0]->downloadStatus(), 0);
}

TEST_F(DetailRowsTest, TapsWithinAThirdOfASecondActOnceAndALaterTapActsAgain) {
    platform::RunLoop::main().useManualClock();
    open();
    // Newest first: row 0 is chapter 1002.
    tapDownload(0);
    platform::RunLoop::main().advance(0.1);
    tapDownload(0);
    platform::RunLoop::main().advance(0.1);
    tapDownload(0);
    platform::RunLoop::main().advance(0.29);
    EXPECT_FALSE(record("1002"));
    platform::RunLoop::main().advance(0.02);
    platform::RunLoop::main().runPending();
    // One gate run: registered, queued and shown running (the only chapter queued).
    ASSERT_TRUE(record("1002"));
    EXPECT_EQ(DownloadManagerTwo::shareDownloadManagerObj()->chapterIds(), std::vector<std::string>{"1002"});
    EXPECT_EQ(page->chapterList()[0]->downloadStatus(), DownloadManagerTwo::kStatusRunning);
    EXPECT_TRUE(page->isReadyLoading());
    EXPECT_EQ(page->indexPath(), IndexPath::forRow_inSection(0, 0));

    // A tap 0.3 s later is a new run: the running chapter pauses.
    page->tableView->layoutIfNeeded();
    tapDownload(0);
    platform::RunLoop::main().advance(0.3);
    platform::RunLoop::main().runPending();
    EXPECT_TRUE(DownloadManagerTwo::shareDownloadManagerObj()->chapterIds().empty());
    // Nothing saved yet and nothing else pending: the chapter has no download state any more.
    EXPECT_EQ(page->chapterList()[0]->downloadStatus(), DownloadManagerTwo::kStatusNone);
    EXPECT_FALSE(page->isReadyLoading());
}

TEST_F(DetailRowsTest, EachTapActsOnTheChapterTappedThoughTheTableReloadsBeforeTheDelayedCall) {
    platform::RunLoop::main().useManualClock();
    open();
    // A download notice reloads the table between the taps and their delayed calls, which hands the
    // cells to other rows; two rows tapped within the delay both act, each on its own chapter.
    auto before = page->tableView->cellForRowAtIndexPath(IndexPath::forRow_inSection(1, 0));
    tapDownload(1);
    page->tableView->reloadData();
    page->tableView->layoutIfNeeded();
    EXPECT_NE(page->tableView->cellForRowAtIndexPath(IndexPath::forRow_inSection(1, 0)), before);
    platform::RunLoop::main().advance(0.1);
    tapDownload(2);
    page->tableView->reloadData();
    page->tableView->layoutIfNeeded();
    platform::RunLoop::main().advance(0.21);
    platform::RunLoop::main().runPending();
    EXPECT_TRUE(record("1001"));
    platform::RunLoop::main().advance(0.1);
    platform::RunLoop::main().runPending();
    EXPECT_FALSE(record("1002"));
    EXPECT_TRUE(record("1001"));
    EXPECT_TRUE(record("1000"));
    // The later registration goes to the head of the queue.
    EXPECT_EQ(DownloadManagerTwo::shareDownloadManagerObj()->chapterIds(), (std::vector<std::string>{"1000", "1001"}));
}

TEST_F(DetailRowsTest, AFinishedRowOpensTheChapterAndTheLastRowAndNoNetworkDoNothing) {
    platform::RunLoop::main().useManualClock();
    addRecord(2, 10, 10);
    open();
    tapDownload(0);
    platform::RunLoop::main().advance(0.3);
    ASSERT_EQ(counting->opened.size(), 1u);
    EXPECT_EQ(counting->opened[0]->chapterId(), "1002");

    tapDownload(3);  // the serial-state row
    platform::RunLoop::main().advance(0.3);
    EXPECT_EQ(counting->opened.size(), 1u);
    EXPECT_TRUE(DownloadManagerTwo::shareDownloadManagerObj()->chapterIds().empty());

    platform::Reachability::forceStatus(platform::NotReachable);
    tapDownload(1);
    EXPECT_EQ(hudTexts().back(), Page::kNoNetworkForDownloadText);
    platform::RunLoop::main().advance(0.5);
    EXPECT_FALSE(record("1001"));

    // A tap on a row opens its chapter; the last row does nothing.
    page->tableView_didSelectRowAtIndexPath(*page->tableView, IndexPath::forRow_inSection(2, 0));
    ASSERT_EQ(counting->opened.size(), 2u);
    EXPECT_EQ(page->chapterDTO()->chapterId(), "1000");
    page->tableView_didSelectRowAtIndexPath(*page->tableView, IndexPath::forRow_inSection(3, 0));
    EXPECT_EQ(counting->opened.size(), 2u);
}

TEST_F(DetailRowsTest, TheGateRegistersPromptsOrOffersTheShareByTheChaptersKind) {
    platform::RunLoop::main().useManualClock();
    const int64_t now = static_cast<int64_t>(platform::now());
    struct Case {
        const char* name;
        int vip;
        int type, buyed, price, isView;
        int64_t passAgo;
        bool login;
        int coins;
        const char* vipUser;
        int64_t shareState;
        int review;
        long tag;              // 0: no prompt
        const char* text;      // the prompt's text
        bool registered;
        bool share;
    } cases[] = {
        {"readable", 1, 2, 0, 5, 1, 0, false, 0, "0", 0, 0, 0, "", true, false},
        {"free paid chapter", 1, 2, 0, 0, 0, 0, false, 0, "0", 0, 0, 0, "", true, false},
        {"bought", 2, 2, 1, 5, 0, 0, false, 0, "0", 0, 0, 0, "", true, false},
        {"not paid type", 1, 1, 0, 5, 0, 0, false, 0, "0", 0, 0, 0, "", true, false},
        {"buy -1 enough coins", 1, 2, -1, 5, 0, 0, true, 9, "0", 0, 0, 6000, "购买此章节需要5个蓝蛟币", false, false},
        {"short of coins", 1, 2, 0, 5, 0, 0, true, 2, "0", 0, 0, 11000,
         "该章节为付费章节哦!请购买后进行阅读!阅读本章节需要消费5个蓝蛟币,您目前的蓝蛟币余额为2,余额不足,请充值!", false, false},
        {"logged out", 1, 2, 0, 5, 0, 0, false, 0, "0", 0, 0, 10000, "该章节为付费章节,请登录后阅读", false, false},
        {"paid under review", 1, 2, 0, 5, 0, 0, true, 0, "0", 0, 1, 0, "", false, false},
        {"lock over", 3, 0, 0, 0, 0, 604800, false, 0, "0", 0, 0, 0, "", true, false},
        {"locked logged out", 3, 0, 0, 0, 0, 10, false, 0, "0", 0, 0, 8000, "该章节为VIP章节,需要登录后阅读", false, false},
        {"locked vip user", 3, 0, 0, 0, 0, 10, true, 0, "1", 0, 0, 0, "", true, false},
        {"locked share offered", 3, 0, 0, 0, 0, 10, true, 0, "0", 0, 0, 0, "", false, true},
        {"locked sealed", 3, 0, 0, 0, 0, 10, true, 0, "0", 1, 0, 9000,
         "即将阅读的VIP章节暂时被封印啦,7天后解封,成为蓝蛟VIP会员立即解封哦~", false, false},
        {"locked under review", 3, 0, 0, 0, 0, 10, true, 0, "0", 0, 1, 0, "", false, false},
        {"other vip kind", 5, 2, 0, 5, 0, 0, false, 0, "0", 0, 0, 0, "", true, false},
    };
    open();
    auto user = AppGlobalData::shareAppGlobalData()->user();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadManagerTwo::shareDownloadManagerObj()->cancelAllDownload();
        for (const auto& a : tqAlerts()) a->dismissAlert();
        platform::AlertView::dismissAll();
        counting->shareViews = 0;
        page->comic1()->setIs_vip(c.vip);
        user->setKey(kuvtest::loginKey(c.login ? std::optional<std::string>("k") : std::nullopt));
        user->setUserCoin(c.coins);
        user->setVipUser(std::string(c.vipUser));
        user->setShareState(c.shareState);
        AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(c.review);

        auto row = DownloadChapterDTO::init();
        row->setChapterId("1001");
        row->setName("第2话");
        row->setChapterIndex(1);
        row->setType(c.type);
        row->setBuyed(c.buyed);
        row->setPrice(c.price);
        row->setIs_view(c.isView);
        row->setPass_time(double(now - c.passAgo));
        page->downloadChapter_withPath(row, IndexPath::forRow_inSection(1, 0));
        platform::RunLoop::main().runPending();

        const auto ids = DownloadManagerTwo::shareDownloadManagerObj()->chapterIds();
        EXPECT_EQ(!ids.empty(), c.registered);
        EXPECT_EQ(row->downloadStatus(), c.registered ? DownloadManagerTwo::kStatusWaiting : 0);
        EXPECT_EQ(counting->shareViews, c.share ? 1 : 0);
        const auto shownAlerts = tqAlerts();
        if (c.tag == 0) {
            EXPECT_TRUE(shownAlerts.empty());
            EXPECT_FALSE(platform::AlertView::visibleAlert());
        } else {
            ASSERT_EQ(shownAlerts.size(), 1u);
            EXPECT_EQ(shownAlerts[0]->tag(), c.tag);
            EXPECT_EQ(shownAlerts[0]->alertContentLabel()->text(), c.text);
        }
        // The records of the registered chapter go away again for the next case.
        if (auto r = record("1001")) store()->inMainDeleteDownloadChapter(r);
    }
    AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(0);

    // A paid chapter not yet decided on, with enough coins: the three-button coin prompt.
    user->setKey(kuvtest::loginKey(std::string("k")));
    user->setUserCoin(9);
    page->comic1()->setIs_vip(1);
    auto row = DownloadChapterDTO::init();
    row->setType(2);
    row->setBuyed(0);
    row->setPrice(5);
    page->downloadChapter_withPath(row, IndexPath::forRow_inSection(1, 0));
    auto coinAlert = platform::AlertView::visibleAlert();
    ASSERT_TRUE(coinAlert);
    EXPECT_EQ(coinAlert->tag(), Page::kBuyChapterAlertTag);
    EXPECT_EQ(coinAlert->message(), "购买此章节需要5个蓝蛟币");
    EXPECT_EQ(coinAlert->numberOfButtons(), 3);
}

TEST_F(DetailRowsTest, RegisteringAChapterWritesItsRecordsQueuesItAndShowsItWaiting) {
    setChapters(10);
    comic.set("cate_id", "绘本");
    comic.set("cover", "http://127.0.0.1:9/cover.jpg");
    platform::UserDefaults::standard().setBool(true, Page::kSortDefaultsKey);
    open();
    queue({"9999"});  // another comic's chapter runs
    Heard<> resets(kReSetDataArr);
    const std::string info = PersistenceManager::comicInfoFileWithComicId(comicId);
    EXPECT_FALSE(Utility::isFileExist(info));

    page->downloadChapter_withPath(page->chapterList()[4], IndexPath::forRow_inSection(4, 0));
    // The row shows waiting at once; the registration follows on the main queue.
    EXPECT_EQ(page->chapterList()[4]->downloadStatus(), DownloadManagerTwo::kStatusWaiting);
    EXPECT_FALSE(record("1004"));
    platform::RunLoop::main().runPending();

    auto r = record("1004");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->comicId(), comicId);
    EXPECT_EQ(r->chapterName(), "第5话");
    EXPECT_EQ(r->chapterIndex(), 4);
    EXPECT_EQ(r->imageCount(), 14);
    EXPECT_FALSE(r->isFinishDownload());
    EXPECT_EQ(r->downloadPercent(), 0);
    auto comicRecord = store()->inMainGetDownloadComicWithComic(comicId);
    ASSERT_TRUE(comicRecord);
    EXPECT_EQ(comicRecord->comicName(), "测试漫画");
    EXPECT_EQ(comicRecord->coverUrl(), "http://127.0.0.1:9/cover.jpg");
    EXPECT_EQ(comicRecord->downloadingPageCount(), 14);
    EXPECT_EQ(comicRecord->downloadingPageSize(), 1000);
    EXPECT_TRUE(Utility::isFileExist(info));
    EXPECT_EQ(resets.count(), 1u);
    EXPECT_EQ(DownloadManagerTwo::shareDownloadManagerObj()->chapterIds(), (std::vector<std::string>{"9999", "1004"}));
    EXPECT_EQ(page->chapterList()[4]->downloadStatus(), DownloadManagerTwo::kStatusWaiting);
    EXPECT_EQ(page->downloadChapterList().size(), 1u);
    EXPECT_EQ(buttonPicture(4), named("ic_wait.png"));

    // Picture books prefetch six chapters each side (those that exist); other comics three.
    EXPECT_EQ(page->prefetchChapterIdsForIndex(4),
              (std::vector<std::string>{"1000", "1001", "1002", "1003", "1004", "1005", "1006", "1007", "1008", "1009"}));
    page->comic1()->setCate_id(std::string("热血"));
    EXPECT_EQ(page->prefetchChapterIdsForIndex(4),
              (std::vector<std::string>{"1001", "1002", "1003", "1004", "1005", "1006"}));
    EXPECT_EQ(page->prefetchChapterIdsForIndex(0), (std::vector<std::string>{"1000", "1001", "1002"}));

    // Registering the chapter again adds no record and no pages; its record is handed to the manager
    // again (the completion takes every entry of the chapter off the list).
    page->registerDownloadChapter(page->chapterList()[4]);
    EXPECT_EQ(store()->inMainGetDownloadChapterWithComicId(comicId).size(), 1u);
    EXPECT_EQ(store()->inMainGetDownloadComicWithComic(comicId)->downloadingPageCount(), 14);
    EXPECT_EQ(store()->inMainGetDownloadComicWithComic(comicId)->downloadingChapterCount(), 1);
    EXPECT_EQ(DownloadManagerTwo::shareDownloadManagerObj()->chapterIds(),
              (std::vector<std::string>{"9999", "1004", "1004"}));

    // A row whose index is beyond the comic's chapters (an older list) registers nothing.
    auto stale = DownloadChapterDTO::init();
    stale->setChapterId(std::string("2000"));
    stale->setChapterIndex(40);
    page->registerDownloadChapter(stale);
    EXPECT_EQ(store()->inMainGetDownloadChapterWithComicId(comicId).size(), 1u);
    EXPECT_EQ(DownloadManagerTwo::shareDownloadManagerObj()->chapterIds().size(), 3u);
}

TEST_F(DetailRowsTest, TheChoosersListRegistersThisComicsChaptersInOneGo) {
    setChapters(5);
    open();
    auto post = [](const std::string& comic, std::vector<std::string> ids) {
        kToDownLoadChapterList.post(ChaptersToDownload{comic, std::move(ids)});
    };
    post("other", {"1000"});
    platform::RunLoop::main().runPending();
    platform::waitForPoolIdle(10);
    platform::RunLoop::main().runPending();
    EXPECT_TRUE(store()->inMainGetDownloadChapterWithComicId(comicId).empty());

    addRecord(3, 2, 10);  // registered before, paused at 20 %
    page->refreshDownloadRows();
    post(comicId, {"1003", "1001", "nope", "1004"});
    ASSERT_TRUE(runUntil([&] { return page->downloadChapterList().size() == 3; }));
    // The paused chapter's old record is restarted first, then the new records in the comic's order;
    // the chapter chosen again got a new record with nothing saved.
    EXPECT_EQ(DownloadManagerTwo::shareDownloadManagerObj()->chapterIds(),
              (std::vector<std::string>{"1003", "1001", "1003", "1004"}));
    EXPECT_EQ(page->chapterList()[0]->downloadStatus(), DownloadManagerTwo::kStatusWaiting);
    EXPECT_EQ(page->chapterList()[1]->downloadStatus(), DownloadManagerTwo::kStatusRunning);
    EXPECT_EQ(page->chapterList()[1]->downloadPercent(), 0);
    EXPECT_EQ(page->chapterList()[3]->downloadStatus(), DownloadManagerTwo::kStatusWaiting);
    auto comicRecord = store()->inMainGetDownloadComicWithComic(comicId);
    ASSERT_TRUE(comicRecord);
    EXPECT_EQ(comicRecord->downloadingChapterCount(), 3);
    EXPECT_EQ(comicRecord->downloadingPageCount(), 11 + 13 + 14);
    // Only the first chapter started carries the neighbours, without the chapters started.
    const auto& pending = DownloadManagerTwo::shareDownloadManagerObj()->backDownLoadArr();
    ASSERT_TRUE(pending.front()->cacheChapterIdArray());
    EXPECT_EQ(*pending.front()->cacheChapterIdArray(), (std::vector<std::string>{"1000", "1002"}));
    EXPECT_FALSE(pending[1]->cacheChapterIdArray() && !pending[1]->cacheChapterIdArray()->empty());
}

// The neighbours of a batch: the span around each chapter started and the window just before the span
// past the last one, never every chapter before a late one.
TEST_F(DetailRowsTest, ABatchsNeighboursStayNearTheChaptersStarted) {
    struct Case {
        const char* name;
        int chapters;
        std::vector<int> chosen;
        std::vector<std::pair<int, int>> ranges;  // [from, to) of the expected neighbours, chosen ones left out
    };
    // The running chapter's page list is held back, so it stays at the head while it is looked at.
    service.on("GET", "/v3/app/ios/phone/comic/chapter",
               kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":0}})").withDelay(1));
    const std::vector<Case> cases = {
        {"two chapters of twenty", 20, {12, 10}, {{0, 15}}},
        {"one late chapter of a thousand", 1000, {900}, {{883, 903}}},
        {"an early and a late one", 1000, {5, 900}, {{2, 8}, {883, 903}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        comicId = std::string("77") + std::to_string(&c - cases.data());  // the earlier cases' pages ignore it
        DownloadManagerTwo::resetForTests();
        setChapters(c.chapters);
        open();
        page->comic1()->setCate_id(std::string("热血"));  // not a picture book: a span of three
        std::vector<std::string> ids;
        for (int i : c.chosen) ids.push_back(std::to_string(1000 + i));
        kToDownLoadChapterList.post(ChaptersToDownload{comicId, ids});
        ASSERT_TRUE(runUntil([&] { return page->downloadChapterList().size() == c.chosen.size(); }));
        const auto& pending = DownloadManagerTwo::shareDownloadManagerObj()->backDownLoadArr();
        ASSERT_EQ(pending.size(), c.chosen.size());
        ASSERT_TRUE(pending.front()->cacheChapterIdArray());
        std::vector<std::string> expected;
        for (auto [from, to] : c.ranges)
            for (int i = from; i < to; ++i)
                if (std::find(c.chosen.begin(), c.chosen.end(), i) == c.chosen.end())
                    expected.push_back(std::to_string(1000 + i));
        EXPECT_EQ(*pending.front()->cacheChapterIdArray(), expected);
        for (size_t k = 1; k < pending.size(); ++k)
            EXPECT_FALSE(pending[k]->cacheChapterIdArray() && !pending[k]->cacheChapterIdArray()->empty());
    }
}

// Chapters marked bought on the main thread while their download batch registers them on a worker:
// the worker reads copies of its own (the ThreadSanitizer stage runs this).
TEST_F(DetailRowsTest, ChaptersBoughtWhileTheirBatchRegistersAreNotSharedWithTheWorker) {
    service.on("GET", "/v3/app/ios/phone/comic/chapter", kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":0}})"));
    DownloadManagerTwo::resetForTests();
    setChapters(3);
    open();
    kToDownLoadChapterList.post(ChaptersToDownload{comicId, {"1000", "1001", "1002"}});
    kBuyCoinSuccess.post(ChaptersBought{comicId, {0, 1, 2}});
    ASSERT_TRUE(runUntil([&] { return page->downloadChapterList().size() == 3; }));
    for (const auto& c : page->comic1()->chapterList()) EXPECT_EQ(c->buyed(), 1);
    DownloadManagerTwo::shareDownloadManagerObj()->cancelAllDownload();
    DownloadManagerTwo::resetForTests();
}

TEST_F(DetailRowsTest, PausingTheRunningChapterStartsTheNext) {
    open();
    addRecord(2, 4, 10);
    addRecord(1, 0, 10);
    queue({"1002", "1001"});
    reload();
    ASSERT_TRUE(runUntil([&] { return busyHUDs() == 0 && page->chapterList()[0]->downloadStatus() == 1; }));
    EXPECT_EQ(page->chapterList()[1]->downloadStatus(), DownloadManagerTwo::kStatusWaiting);
    page->suspendDownloadChapter(page->chapterList()[0]);
    EXPECT_EQ(DownloadManagerTwo::shareDownloadManagerObj()->chapterIds(), std::vector<std::string>{"1001"});
    EXPECT_EQ(page->chapterList()[0]->downloadStatus(), DownloadManagerTwo::kStatusPaused);
    EXPECT_EQ(page->chapterList()[1]->downloadStatus(), DownloadManagerTwo::kStatusRunning);
    // A row without a record pauses nothing.
    page->suspendDownloadChapter(page->chapterList()[2]);
    EXPECT_EQ(DownloadManagerTwo::shareDownloadManagerObj()->chapterIds(), std::vector<std::string>{"1001"});
}

}  // namespace
