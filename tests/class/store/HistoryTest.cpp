// The recent-read list: records from the reader, history maps, the server merge and its reply.
#include "class/store/ReadHistory.h"
#include "class/store/RecentReadInfo.h"
#include "platform/foundation/Value.h"
#include "tests/class/store/ShelfTestSupport.h"

using platform::Value;

namespace {

// Builds one history entry as the service sends it. The read keys start with "c" and the update
// keys with "u", so a test can tell which of them a record was filled from. Time and price are
// texts while the indexes and the sort value are numbers, which makes the store convert both
// kinds.
Value entry(const std::string& comicId, int64_t readTime) {
    return Value::map({{"comic_id", Value(comicId)},
                       {"comic_name", Value("name " + comicId)},
                       {"last_read_chapter_id", Value("c" + comicId)},
                       {"last_read_chapter_name", Value("chapter of " + comicId)},
                       {"last_update_chapter_id", Value("u" + comicId)},
                       {"last_update_chapter_name", Value("latest of " + comicId)},
                       {"last_read_page", Value("p" + comicId)},
                       {"last_read_time", Value(std::to_string(readTime))},
                       {"chapterIndex", Value(4)},
                       {"pageIndex1", Value(6)},
                       {"chapterPrice", Value("25")},
                       {"is_vip", Value(1)},
                       {"sort", Value(3)}});
}

// Ids go up while times go down by one, so the list is already newest first: entries(100, 45,
// 5000) runs from comic 100 at 5000 to comic 144 at 4956.
Value entries(int from, int count, int64_t baseTime) {
    Value list = Value::list();
    for (int i = 0; i < count; ++i) list.push(entry(std::to_string(from + i), baseTime - i));
    return list;
}

// Wraps the worker calls so that tests can merge and read in one line. Results are filled by
// reference inside the worker block and returned once it has ended, in the order in which the
// store lists them.
class HistoryTest : public ReadingStoreTest {
protected:
    // The merge and the fills run on the background queue's worker thread.
    void merge(const Value& list, bool show = false) {
        onWorker([&] { db_->inThreadUpdateReadInfoToServiceReadInfo_withShow(list, show); });
    }
    DatabaseManager2::RecentReadList all() {
        DatabaseManager2::RecentReadList out;
        onWorker([&] { out = db_->inThreadGetRecentReadInfo(); });
        return out;
    }
    std::vector<std::string> ids() {
        std::vector<std::string> out;
        for (auto& r : all()) out.push_back(r->comicId());
        return out;
    }
};

TEST_F(HistoryTest, AReaderAddsARecordAndUpdatesItLater) {
    std::shared_ptr<RecentReadInfo> added;
    // The record is put together from three sources: names and cover from the comic, the index and
    // price from the chapter, the page index from the page. No sort value is set, as that comes
    // with the service's entries.
    onWorker([&] { added = db_->inThreadAddRecentReadInfoWithComic_chapter_page(comic("3"), chapter("31", 2), page("p", 5)); });
    ASSERT_TRUE(added);
    EXPECT_EQ(added->comicName(), "comic 3");
    EXPECT_EQ(added->coverUrl(), "http://img.example/3.jpg");
    EXPECT_EQ(added->chapterIndex(), 2);
    EXPECT_EQ(added->pageIndex(), 5);
    EXPECT_EQ(added->chapterPrice(), 30);
    EXPECT_EQ(added->comicIsVIP(), 1);
    EXPECT_FALSE(added->hasValue("sort"));
    // The first version has to be in the file before the update. Otherwise the later check for
    // chapter "31" on disk could not show that the update was held back.
    ASSERT_TRUE(eventuallyOnDisk("RecentReadInfo", 1));

    // The update of a child's record waits in the child until its next save.
    onWorker([&] {
        auto found = db_->inThreadGetRecentReadInfoWithComic(std::string("3"));
        // Unlike the download reads, this one gives the stored object itself and not a copy, so
        // the update below is visible through "added" as well.
        ASSERT_EQ(found, added);
        auto other = comic("3", "other name");
        db_->inMainUpdateRecentReadInfo_chapter_page_WithComic(found, chapter("32", 3), page("q", 1), other);
    });
    EXPECT_EQ(added->chapterId(), "32");
    EXPECT_EQ(added->comicName(), "comic 3");  // the comic's own fields stay
    settle();
    // Memory already says "32" while the file still says "31". The change is lost if the store
    // ends here, so a caller of this update has to save the background context, as the next step
    // does.
    EXPECT_EQ(onDisk("RecentReadInfo")[0]->textValue("chapterId"), "31");
    onWorker([&] { db_->backgroundSaveContext(); });
    EXPECT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return onDisk("RecentReadInfo")[0]->textValue("chapterId") == "32"; }, 5));
    EXPECT_FALSE(db_->inThreadGetRecentReadInfoWithComic(std::nullopt));
}

TEST_F(HistoryTest, MergingIntoAnEmptyListKeepsTheFirst30InServerOrderWithTheirPositions) {
    // 45 entries arrive and the list holds 30, so comics 100 to 129 stay and 130 to 144 are
    // dropped.
    merge(entries(100, 45, 5000));
    auto records = all();
    ASSERT_EQ(records.size(), 30u);
    EXPECT_EQ(records.front()->comicId(), "100");
    EXPECT_EQ(records.back()->comicId(), "129");
    const auto& r = records.front();
    EXPECT_EQ(r->readTime(), 5000);
    // The entry carries chapter index 4 and page index 6, but a record newly added by a merge
    // starts both at 0. Its latest chapter also comes from the read key, "c100", and not from the
    // update key "u100".
    EXPECT_EQ(r->chapterIndex(), 0);  // added from the server
    EXPECT_EQ(r->pageIndex(), 0);
    EXPECT_EQ(r->chapterPrice(), 25);
    EXPECT_EQ(r->lastUpdateChapterId(), "c100");
    EXPECT_EQ(r->sort(), "3");
    EXPECT_TRUE(eventuallyOnDisk("RecentReadInfo", 30));
    std::shared_ptr<ReadHistory> pos;
    // Comic 129 is the last one kept. Finding its position shows that the merge writes a
    // ReadHistory for the whole kept list, not just for its front.
    onWorker([&] { pos = db_->inThreadGetReadHistoryWithComic(std::string("129")); });
    ASSERT_TRUE(pos);
    EXPECT_EQ(pos->chapterId(), "c129");
    EXPECT_EQ(pos->pageId(), "p129");
    // The positions are saved: the main context ("continue reading") sees them and the file keeps them.
    settle();
    auto seen = db_->inMainGetReadHistoryWithComic(std::string("129"));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->pageId(), "p129");
    EXPECT_TRUE(eventuallyOnDisk("ReadHistory", 30));
}

TEST_F(HistoryTest, MergingIntoAFullListTrimsTheOldestFromEitherSide) {
    // Comics 100 to 129 are local. Of the seven server entries five are new, which makes 35, so
    // the five oldest must go: 203 at 10, 204 at 11, 129 at 4971, 128 at 4972 and 127 at 4973.
    // Comic 126 at 4974 is the oldest that stays.
    merge(entries(100, 30, 5000));  // local: 5000 .. 4971
    // Server: two updates of local comics, five new ones, two of them older than every local record.
    Value list = Value::list({entry("100", 6000), entry("101", 6001), entry("200", 7000), entry("201", 7001),
                              entry("202", 7002), entry("203", 10), entry("204", 11)});
    merge(list);
    auto records = all();
    ASSERT_EQ(records.size(), 30u);
    std::vector<std::string> got = ids();
    auto has = [&](const std::string& id) { return std::find(got.begin(), got.end(), id) != got.end(); };
    EXPECT_FALSE(has("203"));
    EXPECT_FALSE(has("204"));
    EXPECT_FALSE(has("129"));  // the three oldest local ones
    EXPECT_FALSE(has("128"));
    EXPECT_FALSE(has("127"));
    EXPECT_TRUE(has("126"));
    EXPECT_EQ(got.front(), "202");
    // Updated in place: one record, the latest chapter from the update keys.
    EXPECT_EQ(std::count(got.begin(), got.end(), "101"), 1);
    for (auto& r : records)
        if (r->comicId() == "101") {
            EXPECT_EQ(r->readTime(), 6001);
            EXPECT_EQ(r->lastUpdateChapterId(), "u101");
            // Comic 101 was added with both indexes at 0. An update, unlike an add, takes the
            // indexes from the entry, here 4 and 6.
            EXPECT_EQ(r->chapterIndex(), 4);
            EXPECT_EQ(r->pageIndex(), 6);
        }
    EXPECT_TRUE(eventuallyOnDisk("RecentReadInfo", 30));
}

TEST_F(HistoryTest, TheNewerReadWinsBetweenTheDeviceAndTheServer) {
    // Read here: chapter 5 of comic 7, an hour after the server's last word on it.
    const int64_t readHere = 1'800'000'000;
    Value local = entry("7", readHere);
    local.set("last_read_chapter_id", Value("c5"));
    local.set("last_read_page", Value("p5"));
    onWorker([&] {
        // Adding the record does not create a reading position, so the position is written by a
        // second call with the same ids and time. Both must start at "c5" for the comparison to
        // cover both.
        db_->inThreadAddReadInfoToContextWhenBack(local);
        db_->inThreadUpdateReadHistoryWithComicID_withChapterID_withPageID(std::string("7"), std::string("c5"),
                                                                          std::string("p5"), double(readHere));
    });
    struct Case {
        int64_t serverTime;
        const char* chapterAfter;
    };
    // The cases run in order on the same data. An hour older and exactly equal both leave the
    // device's chapter, so a tie goes to the device; only the entry 60 seconds newer replaces it,
    // and it comes last because it changes the starting point.
    for (const Case& c : {Case{readHere - 3600, "c5"}, Case{readHere, "c5"}, Case{readHere + 60, "c7"}}) {
        SCOPED_TRACE(c.serverTime - readHere);
        merge(Value::list({entry("7", c.serverTime)}));
        auto records = all();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]->chapterId(), c.chapterAfter);
        std::shared_ptr<ReadHistory> pos;
        onWorker([&] { pos = db_->inThreadGetReadHistoryWithComic(std::string("7")); });
        ASSERT_TRUE(pos);
        EXPECT_EQ(pos->chapterId(), c.chapterAfter);
    }
}

// The service's records name the place by ids only (no indexes): a later one that names the place the
// device holds keeps the device's indexes; one that names another page or chapter cannot keep them.
TEST_F(HistoryTest, AServerRecordTakenKeepsTheIndexesThatGoWithItsIds) {
    const int64_t readHere = 1'800'000'000;
    Value local = entry("7", readHere);  // chapter index 4, page index 6
    local.set("last_read_chapter_id", Value("c5"));
    local.set("last_read_page", Value("p5"));
    onWorker([&] { db_->inThreadAddReadInfoToContextWhenBack(local); });
    struct Case {
        const char* name;
        const char* chapter;
        const char* page;
        int64_t chapterIndex, pageIndex;
    };
    int64_t serverTime = readHere;
    for (const Case& c : {Case{"the same page", "c5", "p5", 4, 6}, Case{"another page", "c5", "p9", 4, 0},
                          Case{"another chapter", "c7", "p1", 0, 0}}) {
        SCOPED_TRACE(c.name);
        // Each round is 30 seconds newer than the one before, so each entry is taken and builds on
        // the record the last round left. The same chapter and page keep 4 and 6; another page
        // keeps chapter index 4 but resets the page to 0; another chapter resets the chapter index
        // as well.
        Value served = entry("7", serverTime += 30);
        served.remove("chapterIndex");
        served.remove("pageIndex1");
        served.set("last_read_chapter_id", Value(c.chapter));
        served.set("last_read_page", Value(c.page));
        merge(Value::list({served}));
        auto records = all();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]->chapterId(), c.chapter);
        EXPECT_EQ(records[0]->pageId(), c.page);
        EXPECT_EQ(records[0]->readTime(), double(serverTime));
        EXPECT_EQ(records[0]->chapterIndex(), c.chapterIndex);
        EXPECT_EQ(records[0]->pageIndex(), c.pageIndex);
    }
}

TEST_F(HistoryTest, OddValuesAreStoredByTheirKinds) {
    // Nulls become the zero of the field's kind: time 0, sort "0", an empty name and price 0. The
    // entry itself is kept, because its comic id is valid.
    Value odd = entry("x", 0);
    odd.set("last_read_time", Value::null());
    odd.set("sort", Value::null());
    odd.set("comic_name", Value::null());
    odd.set("chapterPrice", Value::null());
    Value seven = entry("7", 900);
    seven.set("sort", Value(7));
    // Unix seconds past 2038, as a number and as a text, keep their value.
    seven.set("last_update_time", Value(static_cast<long long>(4102444800)));
    // 4102444800 is above 2147483647, so a conversion through a signed 32-bit number would change
    // it, whether it came as a number or as a text.
    seven.set("create_time", Value("4102444800"));
    // An entry without its comic is damaged: it is not kept.
    Value noId = entry("y", 950);
    // The id is a number and not a text, which counts as having no comic. Two of the three entries
    // remain, with comic 7 at time 900 ahead of "x" at time 0.
    noId.set("comic_id", Value(55));
    merge(Value::list({odd, noId, seven}));
    auto records = all();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->comicId(), "7");
    EXPECT_EQ(records[0]->sort(), "7");
    EXPECT_EQ(records[0]->lastUpdateTime(), 4102444800.0);
    EXPECT_EQ(records[0]->createTime(), 4102444800.0);
    EXPECT_EQ(records[1]->comicId(), "x");
    EXPECT_EQ(records[1]->readTime(), 0);  // 1970-01-01 00:00:00 UTC
    EXPECT_EQ(records[1]->sort(), "0");
    EXPECT_EQ(records[1]->comicName(), "");
    EXPECT_EQ(records[1]->chapterPrice(), 0);
}

TEST_F(HistoryTest, AnEmptyServerListChangesNothingAndShowsNothing) {
    merge(entries(1, 2, 100));
    // The notice is asked for in both calls, so its absence is due to the empty or null list.
    // Neither is read as "the history is empty now", which would have cleared the two records.
    merge(Value::list(), true);
    merge(Value(), true);
    // Gives a wrongly raised notice time to appear before the check that there is none.
    settle();
    EXPECT_EQ(all().size(), 2u);
    EXPECT_TRUE(alertTexts().empty());
    merge(entries(1, 1, 200), true);
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return !alertTexts().empty(); }, 5));
    EXPECT_EQ(alertTexts(), std::vector<std::string>{"提示|历史记录同步成功"});
}

TEST_F(HistoryTest, TheReplyEnvelopeMergesOnSuccessAndOtherwiseTellsTheUser) {
    // Builds the envelope around a history: the code on top, the message and the list inside
    // "data". A merge needs all three to be right: code 1, the message "成功" and a real list.
    auto reply = [](int code, const char* message, Value list) {
        return Value::map({{"code", Value(code)},
                           {"data", Value::map({{"message", Value(message)}, {"returnData", std::move(list)}})}});
    };
    onWorker([&] { db_->inThreadUpdateReadInfoToDBFromServerNewGCD_WithShow(reply(1, "成功", entries(1, 3, 100)), false); });
    EXPECT_EQ(all().size(), 3u);

    // Refusals, and replies handled without a history to take, are told; the list stays.
    struct Case {
        Value reply;
        const char* text;
    } cases[] = {{Value::map({{"code", Value(-1)}}), "用户没有登录"},
                 {Value::map({{"code", Value("-2")}}), "用户帐号已封停"},
                 {Value::map({{"code", Value(-20)}}), "系统错误"},
                 {Value::map({{"code", Value()}}), "服务器错误"},
                 {reply(1, "失败", entries(4, 3, 100)), "服务器错误"},
                 {reply(1, "成功", Value("x")), "服务器错误"},
                 {Value(), "服务器错误"}};
    for (const auto& c : cases) {
        const Value& r = c.reply;
        onWorker([&] { db_->inThreadUpdateReadInfoToDBFromServerNewGCD_WithShow(r, false); });
        EXPECT_TRUE(platform::RunLoop::main().runUntil(
            [&] {
                auto texts = hudTexts();
                return std::find(texts.begin(), texts.end(), c.text) != texts.end();
            },
            5))
            << c.text;
        // Several cases in a row expect the same text, so a notice left standing would satisfy the
        // next case even if that one showed nothing.
        platform::ProgressHUD::hideAllHUDsForView_animated(window_, false);  // the next case's own notice
    }
    // The reply with the message "失败" carried comics 4 to 6; a merge that looked only at the code
    // would have brought the count to 6.
    EXPECT_EQ(all().size(), 3u);
}

TEST_F(HistoryTest, DeletingAllTellsOnlyWhenSomethingWasDeleted) {
    // The notice is requested on an empty list and must not appear. The settling step lets one
    // show up if it was raised by mistake.
    onWorker([&] { db_->inThreadDeleteAllReadInfoWithShowAlert(true); });
    settle();
    EXPECT_TRUE(alertTexts().empty());
    merge(entries(1, 4, 100));
    onWorker([&] { db_->inThreadDeleteAllReadInfoWithShowAlert(true); });
    EXPECT_TRUE(all().empty());
    EXPECT_TRUE(eventuallyOnDisk("RecentReadInfo", 0));
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return !alertTexts().empty(); }, 5));
    EXPECT_EQ(alertTexts(), std::vector<std::string>{"|历史记录清除成功^_^"});
}

TEST_F(HistoryTest, TheHistoryPageDeletesTheSelectedComics) {
    merge(entries(1, 5, 100));
    // "4" is given twice and "99" has no record. Neither disturbs the deletion of the others, so
    // the page may pass its selection as it is.
    db_->inMainDeleteRecentReadInfoWithArray({"2", "4", "4", "99"});
    EXPECT_EQ(ids(), (std::vector<std::string>{"1", "3", "5"}));
    EXPECT_TRUE(eventuallyOnDisk("RecentReadInfo", 3));
    // Looks up the record and deletes it inside the same worker block, so the stored object is
    // used on the thread it was fetched on.
    onWorker([&] { db_->inThreadDeleteRecentReadInfo(db_->inThreadGetRecentReadInfoWithComic(std::string("1"))); });
    EXPECT_EQ(ids(), (std::vector<std::string>{"3", "5"}));
}

// The person emptied the list through the history page: a reply to a request that left before the
// deletion keeps the deleted comics out (the list was empty, so it is filled from the reply); a request
// that left after it refills the list from the service, as a sync does.
TEST_F(HistoryTest, AReplyDoesNotBringBackWhatThePersonDeletedAfterItsRequestLeft) {
    for (const bool deletedAfterTheRequest : {true, false}) {
        SCOPED_TRACE(deletedAfterTheRequest);
        merge(entries(1, 3, 100));
        // Stands for the moment the request left. In the first round it lies before the deletion;
        // in the second it is taken again afterwards, so the same deletion counts as older than
        // the request.
        double sentAt = platform::now();
        db_->inMainDeleteRecentReadInfoWithArray({"1", "2", "3"});
        if (!deletedAfterTheRequest) sentAt = platform::now();
        ASSERT_TRUE(ids().empty());
        onWorker([&] {
            // The reply names comics 1 to 4. If the deletion came after the request, 1 to 3 are
            // held back and only 4 is added; otherwise all four return.
            db_->inThreadUpdateReadInfoToServiceReadInfo_withShow_sentAt(entries(1, 4, 100), false, sentAt,
                                                                         *SameLogin::check(LoginGeneration::current()));
        });
        const std::vector<std::string> expected =
            deletedAfterTheRequest ? std::vector<std::string>{"4"} : std::vector<std::string>{"1", "2", "3", "4"};
        EXPECT_EQ(ids(), expected);
        // Empties the list for the second round, without a notice.
        onWorker([&] { db_->inThreadDeleteAllReadInfoWithShowAlert(false); });
    }
}

TEST_F(HistoryTest, AClosingReadersMapIsAddedOnceAndThenUpdated) {
    Value map = entry("9", 1000);
    onWorker([&] { db_->inThreadAddReadInfoToContextWhenBack(map); });
    auto records = all();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->chapterIndex(), 4);  // taken from the map on this path
    EXPECT_EQ(records[0]->pageIndex(), 6);
    // Adding takes the latest chapter from the read key, "c9". The update further down takes it
    // from the update key and turns it into "u9".
    EXPECT_EQ(records[0]->lastUpdateChapterId(), "c9");
    std::shared_ptr<ReadHistory> pos;
    onWorker([&] { pos = db_->inThreadGetReadHistoryWithComic(std::string("9")); });
    EXPECT_FALSE(pos);  // the position is not touched when adding
    ASSERT_TRUE(eventuallyOnDisk("RecentReadInfo", 1));

    map.set("last_read_page", Value("p-later"));
    // The time is a number this time, where the first map had it as a text. The higher value, 2000
    // against 1000, makes this the newer read.
    map.set("last_read_time", Value(2000));
    onWorker([&] { db_->inThreadAddReadInfoToContextWhenBack(map); });
    records = all();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->pageId(), "p-later");
    EXPECT_EQ(records[0]->lastUpdateChapterId(), "u9");
    // The old record also counts as one on disk, so the count alone would pass too early; the new
    // page id shows that the update itself was written.
    EXPECT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            auto disk = onDisk("RecentReadInfo");
            return disk.size() == 1 && disk[0]->textValue("pageId") == "p-later";
        },
        5));
    EXPECT_TRUE(eventuallyOnDisk("ReadHistory", 1));  // the update moved the position and saved it
}

}  // namespace
