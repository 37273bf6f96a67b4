// Fetches: templates, predicates, sort orders, limits; stores that cannot be opened; migration.
#include <fstream>
#include <limits>
#include <optional>
#include <sqlite3.h>

#include <unistd.h>

#include "StoreTestSupport.h"
#include "platform/foundation/Log.h"

namespace storetest {

namespace {
// Inserts one download record into ctx and leaves it unsaved, so the caller decides whether it
// reaches the file. chapterId is text and chapterIndex a number, which lets the tests below tell
// text order from number order: as text "10" comes before "2", as an index 2 comes before 10.
std::shared_ptr<ManagedObject> chapter(const std::shared_ptr<ManagedObjectContext>& ctx, const std::string& comicId,
                                       const std::string& chapterId, int64_t index) {
    auto o = ctx->insertNewObjectForEntityForName("DownloadChapter");
    o->setText("comicId", comicId);
    o->setText("chapterId", chapterId);
    o->setInteger("chapterIndex", index);
    return o;
}
}  // namespace

// Chapters 100, 101 and 200 are saved through the chain. Chapters 201 and 300 and the three shelf
// records stay in the main context, where the fetches run, so a right answer has to join both
// sources and sort them as one list.
TEST_F(StoreTest, FetchTemplatesSelectByIdAndIdListOverStoredAndUnsavedRecords) {
    Chain c = makeChain();
    // Half on disk, half only in the middle context: fetches must see both.
    chapter(c.main, "c1", "100", 1);
    chapter(c.main, "c1", "101", 2);
    chapter(c.main, "c2", "200", 1);
    saveChainAndWait(c);
    chapter(c.main, "c2", "201", 2);
    chapter(c.main, "c3", "300", 1);
    shelf(c.main, "c1");
    shelf(c.main, "c2");
    shelf(c.main, "c4");

    auto model = c.psc->managedObjectModel();
    struct Case {
        const char* name;
        const char* templateName;
        // Fills the template's placeholders by name. An empty Value() goes with a template that
        // needs none.
        Value variables;
        // The attribute the results are sorted by and also the one read back for the comparison,
        // so expected must be in this key's text order.
        std::string key;
        std::vector<std::string> expected;  // sorted by key
    };
    // In the chapter list case 101 comes from the file, 201 from memory and 999 from nowhere: an
    // id without a record is passed over and is no error. A missing ID finds nothing here because
    // all five chapters have a comicId.
    const std::vector<Case> cases = {
        {"ID, stored and unsaved", "GetDownloadChapterByComicId", Value::map({{"ID", "c2"}}), "chapterId", {"200", "201"}},
        {"ID, unsaved only", "GetDownloadChapterByComicId", Value::map({{"ID", "c3"}}), "chapterId", {"300"}},
        {"ID, no match", "GetDownloadChapterByComicId", Value::map({{"ID", "zz"}}), "chapterId", {}},
        {"ID missing compares as null", "GetDownloadChapterByComicId", Value::map(), "chapterId", {}},
        {"ID_LIST over chapters", "GetDownloadChapterByChapterId", Value::map({{"ID_LIST", Value::list({"101", "201", "999"})}}),
         "chapterId", {"101", "201"}},
        {"ID_LIST over shelf", "GetBookshelfByComicId", Value::map({{"ID_LIST", Value::list({"c1", "c4"})}}), "comicId",
         {"c1", "c4"}},
        {"empty ID_LIST", "GetBookshelfByComicId", Value::map({{"ID_LIST", Value::list()}}), "comicId", {}},
        {"no variable: all", "GetAllBookshelf", Value(), "comicId", {"c1", "c2", "c4"}},
    };
    for (auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // The request is changed below with its own sort order and flags, so it has to be separate
        // from the template the model holds. The null check stops the test before the pointer is
        // used.
        auto req = model->fetchRequestFromTemplateWithName(tc.templateName, tc.variables);
        ASSERT_NE(nullptr, req);
        req->setIncludesPropertyValues(true);
        req->setReturnsObjectsAsFaults(false);
        // Without an order the results would come in another sequence than the expected list, and
        // the comparison is by position.
        req->setSortDescriptors({{tc.key}});
        auto r = c.main->executeFetchRequest(*req);
        ASSERT_TRUE(r.ok()) << r.error.description();
        EXPECT_EQ(tc.expected, ids(r.objects, tc.key));
        // The template itself keeps its variables for the next caller.
        EXPECT_FALSE(model->fetchRequestTemplateForName(tc.templateName)->predicate() &&
                     model->fetchRequestTemplateForName(tc.templateName)->predicate()->description().find('$') ==
                         std::string::npos);
    }
    // An unknown template name gives a null request, not one that matches nothing, so callers must
    // check before they dereference.
    EXPECT_EQ(nullptr, model->fetchRequestFromTemplateWithName("NoSuchTemplate"));
}

// The second value of a sort descriptor is the ascending flag, so false means descending and puts
// true before false. Keys are tried in turn, and a later one counts only where the earlier ones
// tie.
TEST_F(StoreTest, SortOrdersBooleansThenDatesDescendingAndTextAsText) {
    Chain c = makeChain();
    struct Row {
        const char* id;
        bool hasUpdate, notRead;
        double updateTime;
    };
    const Row rows[] = {{"plain-new", false, false, 500}, {"upd-read", true, false, 900}, {"upd-unread-old", true, true, 100},
                        {"upd-unread-new", true, true, 300}, {"plain-old", false, false, 50}};
    for (int i = 0; i < 5; ++i) {
        // Alternate between the file and the middle context so both paths are sorted together.
        auto b = shelf(c.main, rows[i].id, "", rows[i].updateTime);
        b->setIsHasUpdate(rows[i].hasUpdate);
        b->setIsNotRead(rows[i].notRead);
        if (i % 2 == 0) saveChainAndWait(c);
    }
    // upd-read has the latest date, 900, yet comes third: all three upd rows tie on isHasUpdate,
    // then isNotRead puts the two unread rows first, and the date only orders those two, 300
    // before 100.
    auto req = all("Bookshelf", {{"isHasUpdate", false}, {"isNotRead", false}, {"updateTime", false}});
    EXPECT_EQ((std::vector<std::string>{"upd-unread-new", "upd-unread-old", "upd-read", "plain-new", "plain-old"}),
              ids(c.main->executeFetchRequest(*req).objects));
    // The limit is applied after sorting, so the first two of the full order remain. The batch
    // size of 10 is larger than the limit and must not raise the number of results.
    req->setFetchLimit(2);
    req->setFetchBatchSize(10);
    EXPECT_EQ((std::vector<std::string>{"upd-unread-new", "upd-unread-old"}), ids(c.main->executeFetchRequest(*req).objects));

    // The ids are chosen so that the two orders differ. As text they run 10, 100, 2, 9; by their
    // indexes 1, 2, 3, 4 they run 10, 2, 9, 100.
    for (auto [id, index] : std::vector<std::pair<const char*, int>>{{"9", 3}, {"10", 1}, {"100", 4}, {"2", 2}})
        chapter(c.main, "c", id, index);
    saveChainAndWait(c);
    EXPECT_EQ((std::vector<std::string>{"10", "100", "2", "9"}),
              ids(c.main->executeFetchRequest(*all("DownloadChapter", {{"chapterId"}})).objects, "chapterId"));
    EXPECT_EQ((std::vector<std::string>{"10", "2", "9", "100"}),
              ids(c.main->executeFetchRequest(*all("DownloadChapter", {{"chapterIndex"}})).objects, "chapterId"));
    // An unknown sort key is reported in the result's error code, so a misspelled key doesn't pass
    // as an unsorted fetch.
    auto bad = all("DownloadChapter", {{"noSuchKey"}});
    EXPECT_EQ(StoreError::Code::UnknownKey, c.main->executeFetchRequest(*bad).error.code);
}

// Ties are laid across the file and memory on purpose: n1 and t1 are saved, while their partners
// n2 and t2 are not. Merging the two sources must therefore keep the order of creation by itself,
// since neither source alone knows it for the whole list.
TEST_F(StoreTest, SortPutsNothingStoredFirstAndKeepsTiesInTheOrderRecordsWereMade) {
    Chain c = makeChain();
    // Stored and unsaved records together; "n1" and "n2" store no cover, "t1" and "t2" share one.
    struct Row {
        const char* id;
        const char* cover;  // nullptr: nothing stored
        double updateTime;
    };
    // The number keys: nothing stored for some, negative values, -0 (equal to 0) and the extremes.
    struct Numbers {
        // An empty optional means the attribute is not set, which must sort apart from a stored
        // zero.
        std::optional<double> lastReadTime;
        std::optional<int64_t> chapterCount;
    };
    const Row rows[] = {{"n1", nullptr, 5}, {"t1", "b", 7}, {"a", "a", 7}, {"n2", nullptr, 1}, {"t2", "b", 3}, {"c", "c", 9}};
    const Numbers numbers[] = {{std::nullopt, 3},
                               {-2.5, std::nullopt},
                               {0.0, -7},
                               {std::nullopt, 3},
                               {4.0, std::numeric_limits<int64_t>::max()},
                               {-0.0, std::nullopt},
                               {1e300, -7}};
    // Skips the empty optionals instead of writing a zero for them. For t1 this sets lastReadTime
    // to -2.5 and leaves chapterCount alone.
    auto setNumbers = [](Bookshelf& b, const Numbers& n) {
        if (n.lastReadTime) b.setDate("lastReadTime", *n.lastReadTime);
        if (n.chapterCount) b.setInteger("chapterCount", *n.chapterCount);
    };
    for (int i = 0; i < 6; ++i) {
        auto b = shelf(c.main, rows[i].id, "", rows[i].updateTime);
        if (rows[i].cover) b->setText("coverUrl", rows[i].cover);
        setNumbers(*b, numbers[i]);
        // Saves after the third row, so n1, t1 and a are in the file, while n2, t2, c and the
        // later num exist only in the main context.
        if (i == 2) saveChainAndWait(c);
    }
    // A number given to a text attribute is stored and sorted as its text.
    auto nine = shelf(c.main, "num");
    nine->setValueForKey("coverUrl", platform::Value(static_cast<long long>(9)));
    // The seventh entry lies beyond the loop's six rows and belongs to this record. Its
    // chapterCount of -7 ties with that of "a", and its date of 1e300 is the largest.
    setNumbers(*nine, numbers[6]);
    EXPECT_EQ("9", nine->textValue("coverUrl"));

    struct Case {
        const char* name;
        std::vector<SortDescriptor> order;
        // Zero means no limit: the cases that pass it expect all seven records.
        size_t limit;
        std::vector<std::string> expected;
    };
    // Descending order reverses the values but not the ties: a (0) and c (-0) keep their order
    // both ways. In the integer case t2 leads with the largest value, n1 and n2 follow with 3, a
    // and num share -7 and are split by the dates 0 and 1e300, and t1 and c come last with no
    // count, split by -2.5 and -0.
    const std::vector<Case> cases = {
        {"text ascending: nothing stored first, ties as made", {{"coverUrl"}}, 0, {"n1", "n2", "num", "a", "t1", "t2", "c"}},
        {"text descending: nothing stored last", {{"coverUrl", false}}, 0, {"c", "t1", "t2", "a", "num", "n1", "n2"}},
        {"two keys", {{"coverUrl", false}, {"updateTime"}}, 0, {"c", "t2", "t1", "a", "num", "n2", "n1"}},
        {"date then limit", {{"updateTime", false}}, 3, {"c", "t1", "a"}},
        {"date ascending: nothing stored first, -0 ties with 0", {{"lastReadTime"}}, 0, {"n1", "n2", "t1", "a", "c", "t2", "num"}},
        {"date descending: nothing stored last", {{"lastReadTime", false}}, 0, {"num", "t2", "a", "c", "t1", "n1", "n2"}},
        {"integer descending then date", {{"chapterCount", false}, {"lastReadTime"}}, 0,
         {"t2", "n1", "n2", "a", "num", "t1", "c"}},
        {"no order: as made", {}, 0, {"n1", "t1", "a", "n2", "t2", "c", "num"}},
    };
    for (auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        auto req = all("Bookshelf", tc.order);
        req->setFetchLimit(tc.limit);
        EXPECT_EQ(tc.expected, ids(c.main->executeFetchRequest(*req).objects));
    }
}

// Guards the lifetime of fetched records: reading one must not depend on its neighbours from the
// same fetch still being alive.
TEST_F(StoreTest, FetchedRecordsReadRightAfterTheRecordsNextToThemAreGone) {
    Chain c = makeChain();
    for (int i = 0; i < 4; ++i) shelf(c.main, "c" + std::to_string(i), "name " + std::to_string(i), i);
    saveChainAndWait(c);
    // A second child of the root, beside the main context, so the records it fetches are its own
    // objects and not the ones the main context made above.
    auto page = ManagedObjectContext::create(ConcurrencyType::MainQueue);
    page->setParentContext(c.root);
    auto objects = page->executeFetchRequest(*all("Bookshelf", {{"comicId"}})).objects;
    ASSERT_EQ(4u, objects.size());
    // The records after the first and the third go away before either is read, and their memory is
    // taken again by new records.
    objects[1].reset();
    objects[3].reset();
    // These go into the main context and are never saved, so they take up memory without showing
    // in the page context's second fetch, which still expects four records.
    for (int i = 0; i < 8; ++i) shelf(c.main, "n" + std::to_string(i));
    EXPECT_EQ("name 0", objects[0]->textValue("comicName"));
    EXPECT_EQ("name 2", objects[2]->textValue("comicName"));
    EXPECT_EQ(2.0, objects[2]->realValue("updateTime"));
    // A fetch again in the same context hands back the records still held, with their values.
    auto again = page->executeFetchRequest(*all("Bookshelf", {{"comicId"}})).objects;
    EXPECT_EQ((std::vector<std::string>{"c0", "c1", "c2", "c3"}), ids(again));
    // Compares pointers, not values: while a record is held, the same context must hand out the
    // same object for it. The check on again[3] covers the other case, a record whose earlier
    // reference was dropped.
    EXPECT_EQ(objects[0], again[0]);
    EXPECT_EQ("name 3", again[3]->textValue("comicName"));
}

// Runs each condition twice, once parsed from text and once built by calls, over records partly in
// the file and partly in memory. Both forms must select the same ids in both places.
TEST_F(StoreTest, PredicatesBuiltOrParsedAgreeOnStoredAndUnsavedRecords) {
    Chain c = makeChain();
    // Record i has id i, index i, imageSize i * 1.5 and is finished from 5 on. Records 1 to 3 are
    // saved, 4 to 6 stay in the main context.
    for (int i = 1; i <= 6; ++i) {
        auto o = chapter(c.main, i % 2 ? "odd" : "even", std::to_string(i), i);
        o->setReal("imageSize", i * 1.5);
        o->setBool("isFinishDownload", i > 4);
        if (i == 3) saveChainAndWait(c);
    }
    // A stored record changed in memory so that it now matches differently.
    auto byId = all("DownloadChapter");
    byId->setPredicate(Predicate::parse("chapterId == '2'"));
    auto two = c.main->executeFetchRequest(*byId).objects;
    ASSERT_EQ(1u, two.size());
    // The file still holds index 2 for this record while memory holds 60. It must therefore appear
    // for chapterIndex > 4, which a query on the stored value alone would miss.
    two[0]->setInteger("chapterIndex", 60);

    struct Case {
        std::string format;
        PredicatePtr built;
        std::vector<std::string> expected;
    };
    // The values sit on the edges of the comparisons. Record 3 has imageSize 3 * 1.5 = 4.5, so >=
    // takes it and NOT leaves only 1 and 2. In the OR case record 6 meets both sides and must
    // still be listed once.
    const std::vector<Case> cases = {
        {"comicId == \"odd\"", Predicate::equal("comicId", "odd"), {"1", "3", "5"}},
        {"comicId != 'odd'", Predicate::notEqual("comicId", "odd"), {"2", "4", "6"}},
        {"chapterIndex > 4", Predicate::compare("chapterIndex", Predicate::Op::Greater, 4), {"2", "5", "6"}},
        {"chapterIndex <= 3 AND comicId == 'odd'",
         Predicate::andOf({Predicate::compare("chapterIndex", Predicate::Op::LessOrEqual, 3), Predicate::equal("comicId", "odd")}),
         {"1", "3"}},
        {"chapterId IN {'1', '6'} OR isFinishDownload == YES",
         Predicate::orOf({Predicate::in("chapterId", Value::list({"1", "6"})), Predicate::equal("isFinishDownload", true)}),
         {"1", "5", "6"}},
        {"NOT (imageSize >= 4.5)", Predicate::notOf(Predicate::compare("imageSize", Predicate::Op::GreaterOrEqual, 4.5)),
         {"1", "2"}},
        {"chapterId == nil", Predicate::equal("chapterId", Value::null()), {}},
    };
    for (auto& tc : cases) {
        SCOPED_TRACE(tc.format);
        auto parsed = Predicate::parse(tc.format);
        ASSERT_NE(nullptr, parsed);
        for (auto& p : {parsed, tc.built}) {
            auto req = all("DownloadChapter", {{"chapterId"}});
            req->setPredicate(p);
            auto r = c.main->executeFetchRequest(*req);
            ASSERT_TRUE(r.ok()) << r.error.description();
            EXPECT_EQ(tc.expected, ids(r.objects, "chapterId"));
        }
    }
    // Malformed text gives a null predicate. Callers have to tell this from a request without a
    // predicate, which matches everything.
    for (const char* bad : {"", "comicId ==", "== 3", "comicId IN 3", "(comicId == 1", "comicId == 'open", "a == 1 AND"})
        EXPECT_EQ(nullptr, Predicate::parse(bad)) << bad;
    // Nesting deep enough to run the parser out of stack is refused; ordinary nesting is not.
    EXPECT_EQ(nullptr, Predicate::parse(std::string(100000, '(') + "a == 1" + std::string(100000, ')')));
    // Parentheses, negations and list braces can each nest, so the depth limit has to hold for all
    // three, not just for parentheses.
    EXPECT_EQ(nullptr, Predicate::parse(std::string(300000, '!') + "a == 1"));
    EXPECT_EQ(nullptr, Predicate::parse("a IN " + std::string(100000, '{') + "1" + std::string(100000, '}')));
    EXPECT_NE(nullptr, Predicate::parse(std::string(20, '(') + "NOT a == 1" + std::string(20, ')')));
    // The parser sees only the text and no entity, so an unknown key passes it and is found when
    // the fetch runs against DownloadChapter.
    auto unknownKey = all("DownloadChapter");
    unknownKey->setPredicate(Predicate::parse("nope == 1"));
    EXPECT_EQ(StoreError::Code::UnknownKey, c.main->executeFetchRequest(*unknownKey).error.code);
}

TEST_F(StoreTest, DateComparisonsSelectStoredAndUnsavedRecords) {
    Chain c = makeChain();
    // The offsets used below end in .25, .5 or .75, which a double holds exactly at this size, so
    // the test for equality and the edges of the ranges don't depend on rounding.
    const double t0 = 1700000000;  // dates are seconds since 1970, fractions kept
    const std::pair<const char*, double> rows[] = {
        {"a", t0}, {"b", t0 + 100.25}, {"c", t0 + 100.75}, {"d", t0 + 3600}, {"e", t0 + 86400}};
    for (int i = 0; i < 5; ++i) {
        shelf(c.main, rows[i].first, "", rows[i].second);
        if (i == 2) saveChainAndWait(c);  // a, b, c in the file; d, e only in memory
    }
    // A stored record moved later in memory must be judged by its new date.
    auto byId = all("Bookshelf");
    byId->setPredicate(Predicate::equal("comicId", "a"));
    auto a = c.main->executeFetchRequest(*byId).objects;
    ASSERT_EQ(1u, a.size());
    // Moves a from t0 to t0 + 7200 without saving, which places it between d (3600) and e (86400).
    // The file still says t0, so a would wrongly match <= t0 + 100.75 if the stored date were
    // used.
    std::static_pointer_cast<Bookshelf>(a[0])->setUpdateTime(t0 + 7200);

    using Op = Predicate::Op;
    struct Case {
        std::string format;
        PredicatePtr built;
        std::vector<std::string> expected;  // in date order
    };
    // In the range case d sits exactly on the lower bound and is taken, while e sits exactly on
    // the upper bound and is left out. Nothing is below t0, because b is already 100.25 seconds
    // later.
    const std::vector<Case> cases = {
        {"updateTime > 1700000100.5", Predicate::compare("updateTime", Op::Greater, t0 + 100.5), {"c", "d", "a", "e"}},
        {"updateTime <= 1700000100.75", Predicate::compare("updateTime", Op::LessOrEqual, t0 + 100.75), {"b", "c"}},
        {"updateTime >= 1700003600 AND updateTime < 1700086400",
         Predicate::andOf({Predicate::compare("updateTime", Op::GreaterOrEqual, t0 + 3600),
                           Predicate::compare("updateTime", Op::Less, t0 + 86400)}),
         {"d", "a"}},
        {"updateTime == 1700000100.25", Predicate::equal("updateTime", t0 + 100.25), {"b"}},
        {"updateTime < 1700000000", Predicate::compare("updateTime", Op::Less, t0), {}},
    };
    for (auto& tc : cases) {
        SCOPED_TRACE(tc.format);
        auto parsed = Predicate::parse(tc.format);
        ASSERT_NE(nullptr, parsed);
        for (auto& p : {parsed, tc.built}) {
            // The sort must use the date in memory as well: a belongs after d and before e, not at
            // the front where its stored date would put it.
            auto req = all("Bookshelf", {{"updateTime"}});
            req->setPredicate(p);
            auto r = c.main->executeFetchRequest(*req);
            ASSERT_TRUE(r.ok()) << r.error.description();
            EXPECT_EQ(tc.expected, ids(r.objects));
        }
    }
}

// Covers damaged files, a foreign database, impossible paths and symbolic links. Each must fail to
// open with a logged error, leave a coordinator without a store, and still let the contexts work
// in memory.
TEST_F(StoreTest, StoreThatCannotBeOpenedGivesEmptyFetchesAndFailedSaves) {
    std::string garbage = dir_ + "/garbage.sqlite";
    {
        std::ofstream f(garbage, std::ios::binary);
        for (int i = 0; i < 512; ++i) f << "this is not a database file. ";
    }
    std::string foreign = dir_ + "/foreign.sqlite";
    {
        // A store of another model version is fine; a file of the wrong kind is not.
        std::ofstream f(foreign, std::ios::binary);
        // This writes 15 characters without the closing zero byte, so the file starts like a
        // database but is far shorter than a database header. Either code is accepted because the
        // failure may show at different steps.
        f << "SQLite format 3";
    }
    // Symbolic links planted in the sandbox where the store or its journal belongs, pointing at files of
    // the person's (an empty one a store could be made in, one that is not there yet): each is refused.
    const std::string home = dir_ + "/home", outside = dir_ + "/outside";
    // Must come before documents() is asked for, since that path depends on the root. The outside
    // folder lies beside this root, not below it.
    Sandbox::setRoot(home);
    ASSERT_TRUE(files::makeDirectories(outside));
    ASSERT_TRUE(files::writeAtomic(outside + "/empty", ""));
    ASSERT_TRUE(files::writeAtomic(outside + "/notes", "mine"));
    const std::string docs = Sandbox::documents();
    ASSERT_EQ(0, ::symlink((outside + "/empty").c_str(), (docs + "/linked.sqlite").c_str()));
    ASSERT_EQ(0, ::symlink((outside + "/none").c_str(), (docs + "/dangling.sqlite").c_str()));
    // Here the link is a folder on the way to the store and not the last part of the path, so
    // checking the file name alone would not catch it.
    ASSERT_EQ(0, ::symlink(outside.c_str(), (docs + "/folder").c_str()));
    {
        // Makes a real store with one record. The inner scope lets go of the contexts and the
        // coordinator before a link is put where the journal belongs.
        auto own = PersistentStoreCoordinator::create(shelfModel());
        ASSERT_FALSE(own->addSQLiteStore(docs + "/wal.sqlite").failed());
        Chain c = makeChain(own);
        shelf(c.child, "kept");
        // Each save hands the changes up one level, so the order child, main, root matters: only
        // the root's save writes the file.
        ASSERT_TRUE(c.child->save().ok() && c.main->save().ok() && c.root->save().ok());
    }
    // symlink fails if the name is already taken, so this also needs the closed store to have left
    // no journal behind.
    ASSERT_EQ(0, ::symlink((outside + "/notes").c_str(), (docs + "/wal.sqlite-wal").c_str()));
    // A database of another program: refused, and left as it was (no table of ours is added to it).
    std::string otherProgram = dir_ + "/other.sqlite";
    // Opens read-only, so looking at the file can't create or change it. Any failure gives an
    // empty or short list, which doesn't equal the expected single table and so fails the test.
    auto tablesOf = [](const std::string& path) {
        std::vector<std::string> names;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name", -1, &st,
                                   nullptr) == SQLITE_OK)
                while (sqlite3_step(st) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return names;
    };
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open(otherProgram.c_str(), &db));
        ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "CREATE TABLE notes(t TEXT); INSERT INTO notes VALUES('theirs')", nullptr,
                                          nullptr, nullptr));
        sqlite3_close(db);
    }
    struct Case {
        std::string path;
        // The codes accepted for this path; the returned one has to be among them.
        std::vector<StoreError::Code> codes;
    };
    // The path below missing/dir shows that the store doesn't create parent folders. The last one,
    // wal.sqlite, is itself a good store and is refused only for the link at its journal's name.
    const std::vector<Case> cases = {
        {garbage, {StoreError::Code::NotAStore}},
        {foreign, {StoreError::Code::NotAStore, StoreError::Code::CannotOpen}},
        {otherProgram, {StoreError::Code::NotAStore}},
        {dir_, {StoreError::Code::CannotOpen, StoreError::Code::NotAStore}},
        {dir_ + "/missing/dir/kuv.sqlite", {StoreError::Code::CannotOpen}},
        {docs + "/linked.sqlite", {StoreError::Code::CannotOpen}},
        {docs + "/dangling.sqlite", {StoreError::Code::CannotOpen}},
        {docs + "/folder/kuv.sqlite", {StoreError::Code::CannotOpen}},
        {docs + "/wal.sqlite", {StoreError::Code::CannotOpen}},
    };
    for (auto& tc : cases) {
        SCOPED_TRACE(tc.path);
        LogCapture logs;
        auto psc = PersistentStoreCoordinator::create(shelfModel());
        StoreError err = psc->addSQLiteStore(tc.path);
        EXPECT_TRUE(err.failed());
        EXPECT_NE(tc.codes.end(), std::find(tc.codes.begin(), tc.codes.end(), err.code)) << err.description();
        EXPECT_FALSE(psc->hasStore());
        EXPECT_TRUE(logs.contains("store:"));

        Chain c = makeChain(psc);
        // The caller gets both an empty list and an error, so it can tell a missing store from a
        // store without records.
        auto r = c.main->executeFetchRequest(*all("Bookshelf"));
        EXPECT_TRUE(r.objects.empty());
        EXPECT_EQ(StoreError::Code::NoStore, r.error.code);
        // Work in memory goes on; only the root's write fails, and keeps the changes.
        shelf(c.child, "1");
        ASSERT_TRUE(c.child->save().ok());
        ASSERT_TRUE(c.main->save().ok());
        // The record has by now been saved from the main context into the root, so this fetch
        // finds it in the parent's memory and not in a file.
        EXPECT_EQ(1u, c.main->executeFetchRequest(*all("Bookshelf")).objects.size());
        StoreError saved = c.root->save();
        EXPECT_EQ(StoreError::Code::NoStore, saved.code);
        // The root keeps its changes after a failed save; dropping them would lose the record that
        // was just handed up from the child.
        EXPECT_TRUE(c.root->hasChanges());
    }
    EXPECT_EQ(tablesOf(otherProgram), std::vector<std::string>{"notes"});
    // The damaged file was left as it was, and so were the person's files.
    EXPECT_EQ(512u * 29u, files::read(garbage).value_or("").size());
    // A store made through a link would show up as a further name: "none" through the dangling
    // link, or kuv.sqlite through the linked folder.
    EXPECT_EQ((std::vector<std::string>{"empty", "notes"}), [&] {
        std::vector<std::string> names;
        for (const auto& f : files::list(outside)) names.push_back(f.name);
        return names;
    }());
    // The fallback "?" keeps a file that has disappeared from passing as an empty one.
    EXPECT_EQ("", files::read(outside + "/empty").value_or("?"));
    EXPECT_EQ("mine", files::read(outside + "/notes").value_or(""));
    // With the link gone the store opens with its records.
    ASSERT_TRUE(files::removeFile(docs + "/wal.sqlite-wal"));
    // A new coordinator is needed, since the one that tried this path in the loop was left without
    // a store.
    auto own = PersistentStoreCoordinator::create(shelfModel());
    ASSERT_FALSE(own->addSQLiteStore(docs + "/wal.sqlite").failed());
    EXPECT_EQ(1u, makeChain(own).main->executeFetchRequest(*all("Bookshelf")).objects.size());
}

// Opens one file with a small model, then a larger one, then the small one again. Each Chain in
// its own scope is gone before the next model opens the file.
TEST_F(StoreTest, NewerModelOpensOlderFileAndKeepsItsRows) {
    auto v1 = ManagedObjectModel::create();
    v1->addEntity(EntityDescription("Bookshelf", {{"comicId", AttributeType::Text}, {"comicName", AttributeType::Text}}));
    {
        Chain c = makeChain(openStore(v1));
        ASSERT_TRUE(c.psc->hasStore());
        shelf(c.main, "1", "one");
        shelf(c.main, "2", "two");
        saveChainAndWait(c);
    }
    // Version 2 adds attributes (and an entity); the rows stay, the new attributes read empty.
    auto v2 = shelfModel();
    {
        LogCapture logs;
        Chain c = makeChain(openStore(v2));
        ASSERT_TRUE(c.psc->hasStore());
        // The log line shows that the column was really added during this open, and that the file
        // wasn't simply recreated with the new layout.
        EXPECT_TRUE(logs.contains("added chapterCount"));
        auto rows = c.main->executeFetchRequest(*all("Bookshelf", {{"comicId"}})).objects;
        ASSERT_EQ(2u, rows.size());
        EXPECT_EQ("two", rows[1]->textValue("comicName"));
        // An integer with nothing stored reads as 0, so the value alone can't show whether it was
        // ever set. hasValue makes that difference, as the next check does for the date.
        EXPECT_EQ(0, rows[1]->integerValue("chapterCount"));
        EXPECT_FALSE(rows[1]->hasValue("updateTime"));
        // Writing to an added attribute and to the added entity shows that both can be stored,
        // which the reads from disk below confirm.
        rows[1]->setInteger("chapterCount", 33);
        chapter(c.main, "1", "10", 1);
        saveChainAndWait(c);
    }
    auto rows = fetchFromDisk("Bookshelf", {{"comicId"}});
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ(33, rows[1]->integerValue("chapterCount"));
    EXPECT_EQ("one", rows[0]->textValue("comicName"));
    EXPECT_EQ(1u, fetchFromDisk("DownloadChapter").size());
    // The older model still opens the newer file (extra columns are left alone).
    Chain old = makeChain(openStore(v1));
    EXPECT_TRUE(old.psc->hasStore());
    EXPECT_EQ(2u, old.main->executeFetchRequest(*all("Bookshelf")).objects.size());
}

}  // namespace storetest

namespace storetest {

// Four layers take part: the file, the root, the main context and the child that fetches. Where
// they disagree, the nearer unsaved state wins over the one further up.
TEST_F(StoreTest, ChildFetchMergesEveryAncestorsUnsavedStateOverTheStore) {
    Chain c = makeChain();
    shelf(c.main, "stored-1", "", 1);
    shelf(c.main, "stored-2", "", 2);
    saveChainAndWait(c);
    shelf(c.main, "in-root", "", 3);
    ASSERT_TRUE(c.main->save().ok());  // now unsaved in the root only
    shelf(c.main, "in-main", "", 4);
    // The lambda builds the request inside the call. The shared pointer it returns lives until the
    // end of the whole expression, so the request stays valid while the fetch runs.
    auto stored2 = c.main->executeFetchRequest(*[] {
                                                   auto r = all("Bookshelf");
                                                   r->setPredicate(Predicate::equal("comicId", "stored-2"));
                                                   return r;
                                               }())
                       .objects.at(0);
    // Deleted in the main context only. The root and the file still have stored-2, so the child
    // must take the deletion from its parent.
    c.main->deleteObject(stored2);
    // Sorted by updateTime, the first record is stored-1 with 1; stored-2 has 2 and in-root has 3.
    auto stored1 = c.root->executeFetchRequest(*all("Bookshelf", {{"updateTime"}})).objects.at(0);
    stored1->setValueForKey("comicName", "changed in root");

    auto req = all("Bookshelf", {{"updateTime"}});
    auto seen = c.child->executeFetchRequest(*req).objects;
    EXPECT_EQ((std::vector<std::string>{"stored-1", "in-root", "in-main"}), ids(seen));
    EXPECT_EQ("changed in root", seen[0]->textValue("comicName"));
    EXPECT_EQ(3u, c.child->countForFetchRequest(*req));
    // The ancestors' changes are read, not taken: the child has none of its own.
    EXPECT_FALSE(c.child->hasChanges());
    // A predicate is applied to the merged values, not the stored ones.
    req->setPredicate(Predicate::equal("comicName", "changed in root"));
    EXPECT_EQ((std::vector<std::string>{"stored-1"}), ids(c.child->executeFetchRequest(*req).objects));
}

}  // namespace storetest

namespace storetest {

// A count answers what the same fetch would list, whether the store counts alone (nothing unsaved) or
// the fetch lays unsaved changes over the stored records.
TEST_F(StoreTest, CountAgreesWithTheFetchStoredAndWithUnsavedChangesAnywhereUpTheChain) {
    Chain c = makeChain();
    for (int i = 0; i < 7; ++i) {
        // Odd rows get a name with both kinds of quotes and the wildcards % and _. An equality
        // test must take them literally, whether it runs in SQL or in memory. Rows 0, 3 and 6 are
        // marked as updated.
        auto b = shelf(c.main, "c" + std::to_string(i), i % 2 ? "it's \"odd\" %_" : "even", i);
        b->setIsHasUpdate(i % 3 == 0);
    }
    saveChainAndWait(c);
    // The sort doesn't affect a count, but it makes the limited fetch well defined. A limit of 0
    // means none.
    auto request = [](PredicatePtr pred, size_t limit = 0) {
        auto r = all("Bookshelf", {{"updateTime"}});
        r->setPredicate(std::move(pred));
        r->setFetchLimit(limit);
        return r;
    };
    const std::vector<std::pair<const char*, std::shared_ptr<FetchRequest>>> requests = {
        {"all", request(nullptr)},
        {"updated", request(Predicate::equal("isHasUpdate", Value(true)))},
        {"text needing escapes", request(Predicate::equal("comicName", "it's \"odd\" %_"))},
        {"id list", request(Predicate::in("comicId", Value::list({"c1", "c2", "nope"})))},
        {"limit below the matches", request(nullptr, 3)},
        {"limit above the matches", request(Predicate::equal("isHasUpdate", Value(true)), 50)},
        {"no match", request(Predicate::equal("comicId", "zz"))},
    };
    // Each context is compared with its own fetch, because the contexts may rightly differ: an
    // insert unsaved in the main context is unknown to the root. The fixed number is checked for
    // the child alone, which sees the changes of all the levels above it.
    auto expectAgree = [&](const char* state, size_t expectedAll) {
        SCOPED_TRACE(state);
        for (auto& [name, req] : requests) {
            SCOPED_TRACE(name);
            for (auto& ctx : {c.root, c.main, c.child}) {
                StoreError error;
                EXPECT_EQ(ctx->executeFetchRequest(*req).objects.size(), ctx->countForFetchRequest(*req, &error));
                EXPECT_TRUE(error.ok()) << error.description();
            }
        }
        EXPECT_EQ(expectedAll, c.child->countForFetchRequest(*requests[0].second));
    };
    expectAgree("stored only", 7);

    shelf(c.main, "new", "it's \"odd\" %_")->setIsHasUpdate(true);  // unsaved in the main context
    expectAgree("an insert in the middle", 8);
    // c3 is both updated and has the odd name, so removing it changes the answers of several
    // requests at once. The child's total goes from 8 back to 7.
    auto c3 = c.root->executeFetchRequest(*request(Predicate::equal("comicId", "c3"))).objects.at(0);
    c.root->deleteObject(c3);  // unsaved in the root
    expectAgree("a delete in the root", 7);
    // The main context first hands the new record to the root. The root's save then writes that
    // insert together with its own deletion of c3.
    ASSERT_TRUE(c.main->save().ok());
    ASSERT_TRUE(c.root->save().ok());
    expectAgree("all saved", 7);
    EXPECT_FALSE(c.root->hasChanges());
    // c0 and c6 remain of the three updated rows, and the new record makes three again.
    EXPECT_EQ(3u, c.main->countForFetchRequest(*request(Predicate::equal("isHasUpdate", Value(true)))));

    // A key the entity lacks fails as the fetch does.
    StoreError error;
    // The count is 0 both for no match and for a failure, so the error argument is what tells them
    // apart.
    EXPECT_EQ(0u, c.main->countForFetchRequest(*request(Predicate::equal("noSuchKey", "x")), &error));
    EXPECT_TRUE(error.failed());
    // An unknown sort key fails the count as well, although order has no bearing on a number;
    // otherwise the count would succeed where the fetch fails.
    EXPECT_EQ(0u, c.main->countForFetchRequest(*all("Bookshelf", {{"noSuchKey"}}), &error));
    EXPECT_TRUE(error.failed());
}

}  // namespace storetest

namespace storetest {

// An index the model declares is made in a new file and in one opened from before it was declared,
// on its keys in their order; the rows stay; an index on a key the entity lacks fails the open.
TEST_F(StoreTest, DeclaredIndexIsMadeInNewAndOlderFilesOnItsKeysInOrder) {
    // All three models share these attributes, so the declared index is the one thing that differs
    // between the opens.
    auto attributes = [] {
        return std::vector<AttributeDescription>{{"comicId", AttributeType::Text}, {"comicName", AttributeType::Text}};
    };
    auto indexColumns = [&](const std::string& name) {
        std::vector<std::string> columns;
        sqlite3* db = nullptr;
        EXPECT_EQ(SQLITE_OK, sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr));
        sqlite3_stmt* st = nullptr;
        const std::string sql = "PRAGMA index_info(\"" + name + "\")";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW) columns.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
        sqlite3_finalize(st);
        sqlite3_close(db);
        return columns;
    };
    auto plain = ManagedObjectModel::create();
    plain->addEntity(EntityDescription("Bookshelf", attributes()));
    {
        Chain c = makeChain(openStore(plain));
        ASSERT_TRUE(c.psc->hasStore());
        shelf(c.main, "1", "b's");
        shelf(c.main, "2", "a\"s");
        saveChainAndWait(c);
    }
    // Asks for the very name that is expected later, which shows that the index isn't there before
    // a model declares it.
    EXPECT_TRUE(indexColumns("Z_Bookshelf_comicName_comicId").empty());

    auto indexed = ManagedObjectModel::create();
    indexed->addEntity(EntityDescription("Bookshelf", attributes()).withIndex({"comicName", "comicId"}));
    {
        Chain c = makeChain(openStore(indexed));
        ASSERT_TRUE(c.psc->hasStore());
        // Sorted by name, a"s comes before b's, so record 2 leads. Both rows were written before
        // the index existed, and the quotes in them must survive its creation.
        EXPECT_EQ((std::vector<std::string>{"2", "1"}), ids(c.main->executeFetchRequest(*all("Bookshelf", {{"comicName"}})).objects));
    }
    // The key order matters: an index on comicName first can serve a sort by name, one on comicId
    // first could not.
    EXPECT_EQ((std::vector<std::string>{"comicName", "comicId"}), indexColumns("Z_Bookshelf_comicName_comicId"));

    auto wrong = ManagedObjectModel::create();
    wrong->addEntity(EntityDescription("Bookshelf", attributes()).withIndex({"comicName", "noSuchKey"}));
    // Uses a coordinator directly because the error returned by the open is what is being checked.
    auto psc = PersistentStoreCoordinator::create(wrong);
    EXPECT_EQ(StoreError::Code::Migration, psc->addSQLiteStore(path_).code);
    EXPECT_FALSE(psc->hasStore());
    // The refused open must leave the earlier rows in place, so both records are still read from
    // the file.
    EXPECT_EQ(2u, fetchFromDisk("Bookshelf").size());
}

}  // namespace storetest
