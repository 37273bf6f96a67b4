// The record model: entities and their record classes, fetch templates, orders, percentages.
#include <algorithm>

#include "class/store/BookTmpShelf.h"
#include "class/store/Bookmark.h"
#include "class/store/Bookshelf.h"
#include "class/store/DownloadChapter.h"
#include "class/store/DownloadComic.h"
#include "class/store/ReadHistory.h"
#include "class/store/RecentReadInfo.h"
#include "class/store/StoreModel.h"
#include "tests/class/store/RecordStoreTestSupport.h"

using platform::Value;

namespace {

// insert and fetchIds use the same downLoadContext, so the tests find their rows without saving
// them first.
class StoredEntitiesTest : public RecordStoreTest {
protected:
    std::shared_ptr<platform::ManagedObject> insert(const std::string& entity, const std::string& comicId,
                                                    const std::string& chapterId = "") {
        auto o = db_->downLoadContext()->insertNewObjectForEntityForName(entity);
        EXPECT_TRUE(o);
        o->setText("comicId", comicId);
        if (!chapterId.empty()) o->setText("chapterId", chapterId);
        return o;
    }
    std::vector<std::string> fetchIds(const std::string& templateName, const Value& vars,
                                      const std::string& key = "comicId") {
        std::vector<std::string> out;
        for (auto& o : DatabaseManager2::fetchWithTemplate(db_->downLoadContext(), templateName, vars))
            out.push_back(o->textValue(key));
        // Sorting makes the result independent of fetch order, so expected lists are written in
        // ascending order. Duplicates stay, and a row returned twice would fail the comparison.
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Pins the shape of the model: a new attribute changes the count here, and also the first or last
// name when it goes at an end. The second half checks that a context creates the right class for
// each entity name.
TEST_F(StoredEntitiesTest, EntitiesCarryTheirAttributesInOrderAndTheirRecordClasses) {
    auto model = DatabaseManager2::managedObjectModel();
    struct Case {
        const char* entity;
        size_t attributes;
        const char* first;
        const char* last;
    } cases[] = {
        {"Bookshelf", 22, "adddateTime", "localChangeTime"}, {"BookTmpShelf", 20, "adddateTime", "userId"},
        {"Bookmark", 8, "comicId", "pageIndex"},          {"ReadHistory", 4, "comicId", "readTime"},
        {"RecentReadInfo", 24, "authorId", "userId"},     {"DownloadComic", 13, "comicId", "downloadingCompleteTucaoCount"},
        {"DownloadChapter", 10, "imageType", "isFinishDownload"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entity);
        auto e = model->entityNamed(c.entity);
        ASSERT_TRUE(e);
        ASSERT_EQ(e->attributes().size(), c.attributes);
        EXPECT_EQ(e->attributes().front().name, c.first);
        EXPECT_EQ(e->attributes().back().name, c.last);
    }
    // An index of -1 means the entity has no such attribute, which is why the shelf is tested with
    // at least 0.
    EXPECT_EQ(model->entityNamed("BookTmpShelf")->indexOfAttribute("isCloud"), -1);
    EXPECT_GE(model->entityNamed("Bookshelf")->indexOfAttribute("isCloud"), 0);

    auto ctx = db_->backgroundContext();
    // The cast gives null when the context makes a plain managed object or another class, so each
    // line proves one pairing of name and class.
    EXPECT_TRUE(std::dynamic_pointer_cast<Bookshelf>(ctx->insertNewObjectForEntityForName("Bookshelf")));
    EXPECT_TRUE(std::dynamic_pointer_cast<BookTmpShelf>(ctx->insertNewObjectForEntityForName("BookTmpShelf")));
    EXPECT_TRUE(std::dynamic_pointer_cast<Bookmark>(ctx->insertNewObjectForEntityForName("Bookmark")));
    EXPECT_TRUE(std::dynamic_pointer_cast<ReadHistory>(ctx->insertNewObjectForEntityForName("ReadHistory")));
    EXPECT_TRUE(std::dynamic_pointer_cast<RecentReadInfo>(ctx->insertNewObjectForEntityForName("RecentReadInfo")));
    EXPECT_TRUE(std::dynamic_pointer_cast<DownloadComic>(ctx->insertNewObjectForEntityForName("DownloadComic")));
    EXPECT_TRUE(std::dynamic_pointer_cast<DownloadChapter>(ctx->insertNewObjectForEntityForName("DownloadChapter")));
    ctx->reset();
}

TEST_F(StoredEntitiesTest, UnsetNumbersReadZeroAndBooleansNo) {
    auto chapter = db_->downLoadContext()->insertNewObject<DownloadChapter>("DownloadChapter");
    auto mark = db_->downLoadContext()->insertNewObject<Bookmark>("Bookmark");
    auto shelf = db_->downLoadContext()->insertNewObject<Bookshelf>("Bookshelf");
    ASSERT_TRUE(chapter && mark && shelf);
    EXPECT_EQ(chapter->imageCount(), 0);
    EXPECT_FALSE(chapter->isFinishDownload());
    EXPECT_EQ(mark->pageIndex(), 0);
    EXPECT_FALSE(shelf->isHasUpdate());
    EXPECT_FALSE(shelf->isNotRead());
    EXPECT_EQ(shelf->comicName(), "");
    // Setters go through the store, so the context sees the change.
    mark->setChapterIndex(3);
    shelf->setIsNotRead(true);
    // Reads by key what the typed setter wrote, to show that both ways reach the same stored
    // value.
    EXPECT_EQ(mark->valueForKey("chapterIndex").integerValue(), 3);
    EXPECT_TRUE(shelf->isNotRead());
    EXPECT_TRUE(shelf->hasChanges());
}

TEST_F(StoredEntitiesTest, TemplatesSelectByIdAndByIdList) {
    for (const char* entity : {"DownloadComic", "Bookmark", "ReadHistory", "RecentReadInfo", "Bookshelf", "BookTmpShelf"}) {
        insert(entity, "1");
        insert(entity, "2");
        insert(entity, "3");
    }
    // Comic 1 gets two chapters and comic 2 one, so a fetch by comic must return several rows and
    // still leave c out.
    insert("DownloadChapter", "1", "a");
    insert("DownloadChapter", "1", "b");
    insert("DownloadChapter", "2", "c");
    const Value one = Value::map({{"ID", "1"}});
    // The list skips 2, so a template that ignored its variables would return three rows instead
    // of two.
    const Value two = Value::map({{"ID_LIST", Value::list({"1", "3"})}});
    using L = std::vector<std::string>;
    // key is the attribute that identifies a row in the result. Chapters use chapterId, because a
    // and b share the comicId 1. Ids in the variables that match nothing, such as zz, simply add
    // no row.
    struct Case {
        const char* name;
        Value vars;
        L expected;
        const char* key;
    } cases[] = {
        {"GetAllDownloadComic", Value(), {"1", "2", "3"}, "comicId"},
        {"GetDownloadComicByComicId", one, {"1"}, "comicId"},
        {"GetAllDownloadComicByList", two, {"1", "3"}, "comicId"},
        {"GetAllDownloadChapter", Value(), {"a", "b", "c"}, "chapterId"},
        {"GetAllDownloadChapterByComidId", one, {"a", "b"}, "chapterId"},
        {"GetDownloadChapterByComicId", one, {"a", "b"}, "chapterId"},
        {"GetDownloadChapterByChapterId", Value::map({{"ID_LIST", Value::list({"c", "zz"})}}), {"c"}, "chapterId"},
        {"GetBookmark", Value(), {"1", "2", "3"}, "comicId"},
        {"GetBookmarkByComicId", one, {"1"}, "comicId"},
        {"GetReadHistoryByComicId", one, {"1"}, "comicId"},
        {"GetRecentReadInfo", Value(), {"1", "2", "3"}, "comicId"},
        {"getRecentReadInfoByComicId", one, {"1"}, "comicId"},
        {"GetAllBookshelf", Value(), {"1", "2", "3"}, "comicId"},
        {"GetBookshelfByComicId", two, {"1", "3"}, "comicId"},
        {"GetAllTmpBookshelf", Value(), {"1", "2", "3"}, "comicId"},
        {"GetBookTmpShelfByComicId", two, {"1", "3"}, "comicId"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fetchIds(c.name, c.vars, c.key), c.expected);
    }
    // An unknown template name gives an empty result, not a failure, so a misspelt name looks just
    // like a fetch with no matches.
    EXPECT_TRUE(fetchIds("NoSuchTemplate", Value()).empty());
    db_->downLoadContext()->reset();
}

// The three keys apply in turn: has an update, is unread, then the later update time. So
// updated-read with time 100 comes before plain-new with 500, and time decides only between rows
// equal in both flags, as with 300 before 200.
TEST_F(StoredEntitiesTest, ShelfOrderPutsUpdatedThenUnreadThenNewest) {
    auto ctx = db_->backgroundContext();
    struct Row {
        const char* id;
        bool updated, unread;
        double time;
    } rows[] = {
        {"plain-new", false, false, 500},       {"updated-read", true, false, 100},
        {"updated-unread-old", true, true, 200}, {"updated-unread-new", true, true, 300},
        {"plain-old", false, false, 50},
    };
    // The rows go in an order different from the expected one, so insertion order alone cannot
    // pass.
    for (const auto& r : rows) {
        auto b = ctx->insertNewObject<Bookshelf>("Bookshelf");
        b->setComicId(r.id);
        b->setIsHasUpdate(r.updated);
        b->setIsNotRead(r.unread);
        b->setUpdateTime(r.time);
    }
    std::vector<std::string> order;
    for (auto& o : DatabaseManager2::fetchWithTemplate(ctx, "GetAllBookshelf", Value(), StoreModel::bookshelfOrder()))
        order.push_back(o->textValue("comicId"));
    EXPECT_EQ(order, (std::vector<std::string>{"updated-unread-new", "updated-unread-old", "updated-read", "plain-new",
                                               "plain-old"}));
    ctx->reset();
}

TEST_F(StoredEntitiesTest, NewestFirstOrdersHoldPast2038) {
    auto ctx = db_->backgroundContext();
    // 2^31 seconds is early 2038: dates on both sides must order as dates.
    const double dates[] = {2147483647.0 - 10, 2147483648.0 + 10, 4102444800.0};
    // Each date is also the row's id, which makes the expected order readable from the ids. Held
    // in a signed 32-bit number, 2147483658 would wrap to -2147483638 and sort last.
    for (double d : dates) {
        auto m = ctx->insertNewObject<Bookmark>("Bookmark");
        m->setComicId(std::to_string(static_cast<int64_t>(d)));
        m->setAddBookmarkTime(d);
        auto r = ctx->insertNewObject<RecentReadInfo>("RecentReadInfo");
        r->setComicId(std::to_string(static_cast<int64_t>(d)));
        r->setReadTime(d);
    }
    // Saving has to precede the restart, so that the fetches below read stored values and not the
    // objects made above. ctx comes from before the restart, hence db_ is asked for its context
    // again.
    Faulter::saveContext(ctx);
    settle();
    restartStore();
    for (auto [name, order] : {std::pair{"GetBookmark", StoreModel::bookmarkOrder()},
                               std::pair{"GetRecentReadInfo", StoreModel::recentReadOrder()}}) {
        SCOPED_TRACE(name);
        auto found = DatabaseManager2::fetchWithTemplate(db_->backgroundContext(), name, Value(), order);
        ASSERT_EQ(found.size(), 3u);
        EXPECT_EQ(found[0]->textValue("comicId"), "4102444800");
        EXPECT_EQ(found[1]->textValue("comicId"), "2147483658");
        EXPECT_EQ(found[2]->textValue("comicId"), "2147483637");
    }
    // Index 0 is valid here because the loop has already ended the test unless three rows came
    // back.
    auto mark = std::dynamic_pointer_cast<Bookmark>(
        DatabaseManager2::fetchWithTemplate(db_->backgroundContext(), "GetBookmark", Value(), StoreModel::bookmarkOrder())[0]);
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->addBookmarkTime(), 4102444800.0);
}

// The result is from the receiver's side: ascending means its own value is the smaller one. With
// times 1 and 2, a against b ascends and b against a descends.
TEST_F(StoredEntitiesTest, CompareOperationsAnswerTheOrderOfTheirValues) {
    auto ctx = db_->backgroundContext();
    auto a = ctx->insertNewObject<Bookshelf>("Bookshelf");
    auto b = ctx->insertNewObject<Bookshelf>("Bookshelf");
    a->setUpdateTime(1);
    b->setUpdateTime(2);
    a->setNameFirstLetter("B");
    b->setNameFirstLetter("B");
    EXPECT_EQ(a->updateTimeCompare(*b), ComparisonResult::OrderedAscending);
    EXPECT_EQ(b->updateTimeCompare(*a), ComparisonResult::OrderedDescending);
    EXPECT_EQ(a->nameFirstLetterCompare(*b), ComparisonResult::OrderedSame);
    auto m1 = ctx->insertNewObject<Bookmark>("Bookmark");
    auto m2 = ctx->insertNewObject<Bookmark>("Bookmark");
    m1->setAddBookmarkTime(5);
    m2->setAddBookmarkTime(4);
    EXPECT_EQ(m1->addBookmarkTimeCompare(*m2), ComparisonResult::OrderedDescending);
    ctx->reset();
}

// One chapter state and its expected percentage. The id lists are comma-separated text, and
// finished pages and finished tucao ids each make up half of the total.
struct PercentCase {
    int64_t pages;
    const char* pageIds;
    const char* tucaoIds;
    int64_t percent;
};

// With 10 pages, 10 page ids give 50 and 4 tucao ids give 20, together 70; with 5 tucao ids it is
// 75. More ids than pages still ends at 100, and 0 pages gives 0 whatever the lists hold.
TEST_F(StoredEntitiesTest, DownloadPercentOfStoredAndPlainChapters) {
    const PercentCase cases[] = {
        {10, "1,2,3,4,5,6,7,8,9,10", "1,2,3,4", 70},
        {10, "1,2,3,4,5,6,7,8,9,10", "1,2,3,4,5,6,7,8,9,10", 100},
        {10, "1,2,3,4,5,6,7,8,9,10", "1,2,3,4,5", 75},
        {10, "", "", 0},   // freshly registered
        {0, "1,2", "1", 0},  // no pages
        {2, "1,2,3", "1,2,3", 100},  // more ids than pages
        {1, "1", "", 50},
    };
    auto ctx = db_->downLoadContext();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pages) + " pages, " + c.pageIds + " / " + c.tucaoIds);
        auto stored = ctx->insertNewObject<DownloadChapter>("DownloadChapter");
        stored->setImageCount(c.pages);
        stored->setPageCompleteIds(c.pageIds);
        stored->setTucaoCompleteIds(c.tucaoIds);
        EXPECT_EQ(stored->downloadPercent(), c.percent);
        // The plain copy is taken after the fields are set, so it must carry over the page count
        // and both lists to reach the same percentage.
        auto plain = DownloadChapter1::initWithChapter(*stored);
        EXPECT_EQ(plain->downloadPercent(), c.percent);
    }
    // Unset lists count nothing.
    auto plain = DownloadChapter1::init();
    // A page count above zero makes sure the 0 percent comes from the unset lists and not from the
    // rule for chapters without pages.
    plain->setImageCount(3);
    EXPECT_EQ(plain->pageCompleteCount(), 0);
    EXPECT_EQ(plain->downloadPercent(), 0);
    ASSERT_TRUE(plain->cacheChapterIdArray());
    EXPECT_TRUE(plain->cacheChapterIdArray()->empty());
    // init starts with an empty array, but a chapter copied from another has none at all, so the
    // pointer must be checked before use.
    EXPECT_FALSE(DownloadChapter1::initWithChapter(*plain)->cacheChapterIdArray());
    auto later = DownloadChapter1::init();
    later->setChapterIndex(4);
    plain->setChapterIndex(2);
    EXPECT_EQ(plain->downloadChapterIndexCompare(*later), ComparisonResult::OrderedAscending);
    ctx->reset();
}

}  // namespace
