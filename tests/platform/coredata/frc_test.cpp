// The fetched-results controller: sections, rows and the change reports a table view applies.
#include <algorithm>
#include <chrono>
#include <thread>

#include "StoreTestSupport.h"
#include "platform/coredata/FetchedResultsController.h"

namespace storetest {

namespace {

// An absent path prints as "-", so an insert reads "- 0:1" (no old row) and a delete reads "0:1 -"
// (no new row).
std::string path(const std::optional<IndexPath>& p) {
    return p ? std::to_string(p->section) + ":" + std::to_string(p->row) : "-";
}

// Writes every report as one line, the way a table view would apply them.
class Recorder : public FetchedResultsControllerDelegate {
public:
    // Lines pile up across reports, so a test that checks a second report clears this first.
    std::vector<std::string> events;
    void controllerWillChangeContent(FetchedResultsController&) override { events.push_back("will"); }
    void controllerDidChangeSection(FetchedResultsController&, const FetchedResultsSectionInfo& info, size_t index,
                                    FetchedResultsChangeType type) override {
        // Any type other than Insert is written as a removal, which holds while sections are only
        // inserted or deleted.
        events.push_back(std::string(type == FetchedResultsChangeType::Insert ? "section+ " : "section- ") + info.name +
                         "@" + std::to_string(index));
    }
    void controllerDidChangeObject(FetchedResultsController&, const std::shared_ptr<ManagedObject>& o,
                                   std::optional<IndexPath> from, FetchedResultsChangeType type,
                                   std::optional<IndexPath> to) override {
        // The enum's numeric value picks the word, so the order here has to match the enum, whose
        // values are taken to start at 1; slot 0 is only a filler.
        static const char* names[] = {"", "insert", "delete", "move", "update"};
        // The id is read from the object even for a delete, so a deleted object must still give
        // its values while the report is delivered.
        events.push_back(std::string(names[static_cast<int>(type)]) + " " + o->textValue("comicId") + " " + path(from) +
                         " " + path(to));
    }
    void controllerDidChangeContent(FetchedResultsController&) override { events.push_back("did"); }
};

}  // namespace

// Each case starts afresh from A (30), B (20) and C (10), newest first, makes its change once,
// then compares both the exact report lines and the list left behind. Changes are made either in
// the child or directly in the main context, because the two reach the controller at different
// moments.
TEST_F(StoreTest, FetchedResultsReportInsertDeleteUpdateAndMove) {
    using Change = std::function<void(const std::shared_ptr<ManagedObjectContext>& ctx)>;
    // The lookup runs in the context it is given, so the object changed belongs to that context
    // and not to its parent. A missing id makes at(0) throw.
    auto find = [](const std::shared_ptr<ManagedObjectContext>& ctx, const std::string& id) {
        auto req = FetchRequest::fetchRequestWithEntityName("Bookshelf");
        req->setPredicate(Predicate::equal("comicId", id));
        return ctx->executeFetchRequest(*req).objects.at(0);
    };
    struct Case {
        const char* name;
        bool inChild;  // made in a private child and saved into the main context, else made there directly
        Change change;
        // The full report in order; an empty list means that not even "will" and "did" may arrive.
        std::vector<std::string> expected;
        std::vector<std::string> rowsAfter;
    };
    // Old paths count rows before the change and new paths count rows after it. D with 25 falls
    // between A (30) and B (20), hence "- 0:1"; C raised from 10 to 40 passes both, hence "0:2
    // 0:0". Rows that merely shift, such as B after D's insertion, get no line of their own.
    const std::vector<Case> cases = {
        {"insert", true, [&](auto ctx) { shelf(ctx, "D", "", 25); }, {"will", "insert D - 0:1", "did"}, {"A", "D", "B", "C"}},
        {"delete", true, [&](auto ctx) { ctx->deleteObject(find(ctx, "B")); }, {"will", "delete B 0:1 -", "did"}, {"A", "C"}},
        {"update in place", true, [&](auto ctx) { find(ctx, "B")->setValueForKey("comicName", "renamed"); },
         {"will", "update B 0:1 -", "did"}, {"A", "B", "C"}},
        {"move", true, [&](auto ctx) { find(ctx, "C")->setValueForKey("updateTime", 40.0); },
         {"will", "move C 0:2 0:0", "did"}, {"C", "A", "B"}},
        {"insert in main", false, [&](auto ctx) { shelf(ctx, "E", "", 5); }, {"will", "insert E - 0:3", "did"},
         {"A", "B", "C", "E"}},
        {"update and delete in main", false,
         [&](auto ctx) {
             // The update is made before the deletion, yet the report lists the delete first. Both
             // changes fall in one turn of the loop, so they share a single "will" and "did".
             find(ctx, "A")->setValueForKey("comicName", "x");
             ctx->deleteObject(find(ctx, "C"));
         },
         {"will", "delete C 0:2 -", "update A 0:0 -", "did"}, {"A", "B"}},
        {"other entity: no report", true,
         [&](auto ctx) { ctx->insertNewObjectForEntityForName("DownloadChapter")->setText("comicId", "Z"); }, {},
         {"A", "B", "C"}},
    };
    for (auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Drops tasks still queued by the previous case, so that they cannot run in the middle of
        // this one.
        RunLoop::main().reset();
        files::removeAll(path_);
        // SQLite keeps recent writes in these side files when it uses a write-ahead log, so they
        // have to go together with the database for the case to start empty.
        files::removeAll(path_ + "-wal");
        files::removeAll(path_ + "-shm");
        Chain c = makeChain();
        shelf(c.main, "A", "", 30);
        shelf(c.main, "B", "", 20);
        shelf(c.main, "C", "", 10);
        // The three records are saved before the controller fetches, so that the setup does not
        // show up in the recorded report.
        saveChainAndWait(c);

        auto frc = FetchedResultsController::create(all("Bookshelf", {{"updateTime", false}}), c.main, "", "cache");
        auto recorder = std::make_shared<Recorder>();
        // The delegate is in place before the first fetch; the checks for no events below
        // therefore also show that performFetch itself reports nothing.
        frc->setDelegate(recorder);
        ASSERT_TRUE(frc->performFetch());
        ASSERT_EQ(1u, frc->numberOfSections());
        ASSERT_EQ(3u, frc->numberOfObjectsInSection(0));
        EXPECT_EQ("A", frc->objectAtIndexPath({0, 0})->textValue("comicId"));
        // Row 3 is one past the end and section 1 does not exist; both give null and do not throw.
        EXPECT_EQ(nullptr, frc->objectAtIndexPath({0, 3}));
        EXPECT_EQ(nullptr, frc->objectAtIndexPath({1, 0}));

        if (tc.inChild) {
            tc.change(c.child);
            EXPECT_TRUE(recorder->events.empty());  // nothing reaches the main context before the save
            // Saving the child delivers the report before save returns, which is why this branch
            // never runs the main loop.
            ASSERT_TRUE(c.child->save().ok());
        } else {
            tc.change(c.main);
            EXPECT_TRUE(recorder->events.empty());  // reported on the next turn of the main loop
            // The result of the wait is not checked: if no report comes in time, the comparison of
            // events below fails.
            RunLoop::main().runUntil([&] { return !recorder->events.empty(); }, 0.5);
        }
        EXPECT_EQ(tc.expected, recorder->events);
        EXPECT_EQ(tc.rowsAfter, ids(frc->fetchedObjects()));
        for (long i = 0; i < long(tc.rowsAfter.size()); ++i) {
            auto o = frc->objectAtIndexPath({0, i});
            ASSERT_NE(nullptr, o);
            // Goes from path to object and back to the same path. The fallback 9:9 lies outside
            // this list, so an object that is not found cannot pass by accident.
            EXPECT_EQ((IndexPath{0, i}), frc->indexPathForObject(o).value_or(IndexPath{9, 9}));
        }
    }
}

TEST_F(StoreTest, FetchedResultsSectionsAppearAndDisappear) {
    Chain c = makeChain();
    for (auto [id, type] : std::vector<std::pair<const char*, const char*>>{{"a1", "action"}, {"a2", "action"}, {"r1", "romance"}}) {
        auto b = shelf(c.main, id);
        b->setText("type", type);
    }
    saveChainAndWait(c);
    // The section key is also the first sort key, which keeps the rows of one section next to each
    // other; comicId then orders the rows inside it.
    auto frc = FetchedResultsController::create(all("Bookshelf", {{"type"}, {"comicId"}}), c.main, "type");
    auto recorder = std::make_shared<Recorder>();
    frc->setDelegate(recorder);
    ASSERT_TRUE(frc->performFetch());
    ASSERT_EQ(2u, frc->numberOfSections());
    EXPECT_EQ("action", frc->sections()[0].name);
    EXPECT_EQ("a", frc->sections()[0].indexTitle);
    EXPECT_EQ(2u, frc->sections()[0].numberOfObjects());
    EXPECT_EQ(1u, frc->numberOfObjectsInSection(1));

    auto added = shelf(c.child, "c1");
    added->setText("type", "comedy");
    // The request returned by the lambda is a temporary that lives until the end of the whole
    // expression, long enough for the fetch that dereferences it.
    auto romance = c.child->executeFetchRequest(*[] {
                                                    auto r = all("Bookshelf");
                                                    r->setPredicate(Predicate::parse("type == 'romance'"));
                                                    return r;
                                                }())
                       .objects.at(0);
    c.child->deleteObject(romance);
    ASSERT_TRUE(c.child->save().ok());
    // Section lines come before row lines, and removals before insertions. Both sections carry
    // index 1: romance counted among the old sections (action, romance), comedy among the new ones
    // (action, comedy). The row paths follow the same rule, so r1 leaves 1:0 and c1 arrives at
    // 1:0.
    EXPECT_EQ((std::vector<std::string>{"will", "section- romance@1", "section+ comedy@1", "delete r1 1:0 -",
                                        "insert c1 - 1:0", "did"}),
              recorder->events);
    ASSERT_EQ(2u, frc->numberOfSections());
    EXPECT_EQ("comedy", frc->sections()[1].name);

    // A record changing its section is a move across sections.
    recorder->events.clear();
    // a2 sorts before c1, so it lands at 1:0 and pushes c1 down. Action still holds a1 and comedy
    // already exists, so no section line is expected.
    auto a2 = frc->objectAtIndexPath({0, 1});
    a2->setValueForKey("type", "comedy");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !recorder->events.empty(); }, 2));
    EXPECT_EQ((std::vector<std::string>{"will", "move a2 0:1 1:0", "did"}), recorder->events);
}

// A table applying the reports in batches: deletions at old rows, then insertions at new rows.
class TableReplay : public FetchedResultsControllerDelegate {
public:
    // Filled once by the test from the first fetch and from then on changed only by reports, so
    // any difference from the controller's list means a report was wrong or missing.
    std::vector<std::string> rows;
    int reportsOffTheMainThread = 0;
    void controllerWillChangeContent(FetchedResultsController&) override {
        if (!RunLoop::main().isMainThread()) ++reportsOffTheMainThread;
        // Paths are valid only within their own report, so the rows collected for the last one are
        // dropped here.
        removed_.clear(), added_.clear();
    }
    void controllerDidChangeObject(FetchedResultsController&, const std::shared_ptr<ManagedObject>& o,
                                   std::optional<IndexPath> from, FetchedResultsChangeType type,
                                   std::optional<IndexPath> to) override {
        // A move counts as a removal at the old row plus an insertion at the new one. Updates are
        // skipped because only ids are kept, and the section is ignored, so this table suits
        // single-section lists only.
        if (type == FetchedResultsChangeType::Delete || type == FetchedResultsChangeType::Move) removed_.push_back(from->row);
        if (type == FetchedResultsChangeType::Insert || type == FetchedResultsChangeType::Move)
            added_.push_back({to->row, o->textValue("comicId")});
    }
    void controllerDidChangeContent(FetchedResultsController&) override {
        // Sorting through reverse iterators gives descending order, so each erase leaves the
        // smaller row numbers valid. Removing rows 1 and 2 of A, B, C in ascending order would
        // leave row 2 past the end after the first erase.
        std::sort(removed_.rbegin(), removed_.rend());
        for (long r : removed_) rows.erase(rows.begin() + r);
        // New rows are positions in the finished list, so they are filled from the top down: each
        // insertion then finds the rows above it already in place.
        std::sort(added_.begin(), added_.end());
        for (auto& [r, id] : added_) rows.insert(rows.begin() + r, id);
    }

private:
    std::vector<long> removed_;
    std::vector<std::pair<long, std::string>> added_;
};

TEST_F(StoreTest, FetchedResultsStayInStepWithChangesArrivingFromAWorkerMeanwhile) {
    Chain c = makeChain();
    shelf(c.main, "A", "", 30);
    shelf(c.main, "B", "", 20);
    shelf(c.main, "C", "", 10);
    saveChainAndWait(c);
    auto inMain = [&](const std::string& id) {
        auto req = all("Bookshelf");
        req->setPredicate(Predicate::equal("comicId", id));
        return c.main->executeFetchRequest(*req).objects.at(0);
    };
    // Held so that the observer can watch C's value in the main context without another fetch.
    auto cInMain = inMain("C");

    // Told before the controller: while the main context reports one change, a worker's save moves C
    // to the top, so the controller's new fetch shows a move that this report does not carry.
    std::atomic<bool> workerDone{false};
    // The worker's save changes the main context too and can bring the observer back; without this
    // flag it would start another worker.
    bool started = false;
    auto token = c.main->addChangeObserver([&](const ContextChanges&) {
        if (started) return;
        started = true;
        detachThread([&] {
            auto worker = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
            worker->setParentContext(c.main);
            auto req = all("Bookshelf");
            req->setPredicate(Predicate::equal("comicId", "C"));
            worker->executeFetchRequest(*req).objects.at(0)->setValueForKey("updateTime", 40.0);
            EXPECT_TRUE(worker->save().ok());  // its report waits for the main loop
            // Set only after save has returned, so waiting for it also waits for the save.
            workerDone = true;
        });
        // Holds up the main context's report until C reads 40 there, so the controller, told next,
        // fetches a list that is ahead of the report in hand. The deadline turns a lost change
        // into a failed check instead of a hang.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (cInMain->dateValue("updateTime") != 40.0 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    });

    auto frc = FetchedResultsController::create(all("Bookshelf", {{"updateTime", false}}), c.main);
    auto table = std::make_shared<TableReplay>();
    frc->setDelegate(table);
    ASSERT_TRUE(frc->performFetch());
    table->rows = ids(frc->fetchedObjects());
    ASSERT_EQ((std::vector<std::string>{"A", "B", "C"}), table->rows);

    // A rename leaves the sort order by date alone, so the change of rows can come only from the
    // worker: C (40), A (30), B (20).
    inMain("A")->setValueForKey("comicName", "renamed");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return workerDone.load(); }, 10));
    EXPECT_EQ((std::vector<std::string>{"C", "A", "B"}), ids(frc->fetchedObjects()));
    // The table must end up equal to the controller's list, which fails if C's move is left out or
    // applied twice.
    EXPECT_EQ(ids(frc->fetchedObjects()), table->rows);
    EXPECT_EQ(0, table->reportsOffTheMainThread);  // the worker's change is reported on the main queue
    // The observer refers to locals of this test, so it is removed before they go out of scope.
    c.main->removeChangeObserver(token);
}

TEST_F(StoreTest, ChangeReportsSurviveARunLoopResetThatDroppedTheirTask) {
    // A long-lived main-queue context outlives the run loop resets between test cases.
    Chain c = makeChain();
    auto frc = FetchedResultsController::create(all("Bookshelf", {{"comicId"}}), c.main);
    auto recorder = std::make_shared<Recorder>();
    frc->setDelegate(recorder);
    ASSERT_TRUE(frc->performFetch());
    shelf(c.main, "dropped");
    RunLoop::main().reset();  // the scheduled report is gone
    // This change has to schedule a report of its own; a context that still counted the dropped
    // task as pending would stay silent from here on.
    shelf(c.main, "next");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !recorder->events.empty(); }, 2));
    // The first change was kept although its task was lost, so both inserts arrive in one report,
    // with rows in comicId order.
    EXPECT_EQ((std::vector<std::string>{"will", "insert dropped - 0:0", "insert next - 0:1", "did"}), recorder->events);
}

TEST_F(StoreTest, FetchedResultsOnAStorelessContextIsEmptyAndFailsTheFetch) {
    auto psc = PersistentStoreCoordinator::create(shelfModel());
    psc->addSQLiteStore(dir_);  // a directory: no store
    Chain c = makeChain(psc);
    auto frc = FetchedResultsController::create(all("Bookshelf"), c.main);
    StoreError err;
    EXPECT_FALSE(frc->performFetch(&err));
    EXPECT_EQ(StoreError::Code::NoStore, err.code);
    // After a failed fetch there is still one section, with no rows, so a table view can ask for
    // its counts as usual.
    EXPECT_EQ(1u, frc->numberOfSections());
    EXPECT_EQ(0u, frc->numberOfObjectsInSection(0));
    EXPECT_TRUE(frc->fetchedObjects().empty());
    auto unknown = FetchedResultsController::create(all("NoSuchEntity"), c.main);
    // The same error object is reused, so the failed fetch must overwrite NoStore. This context
    // has no store either, which means the unknown entity is the error that wins.
    EXPECT_FALSE(unknown->performFetch(&err));
    EXPECT_EQ(StoreError::Code::UnknownEntity, err.code);
}

}  // namespace storetest

namespace storetest {

// The controller lists what the context's own fetch would, in its order, without making the objects:
// over stored records with unsaved changes in the main context on top.
TEST_F(StoreTest, FetchedResultsListWhatAFetchFindsInItsOrder) {
    Chain c = makeChain();
    // k3 and k4 share the date 20, so the cases sorted by date also check that both lists break a
    // tie in the same way.
    const std::vector<std::tuple<const char*, const char*, bool, double>> stored = {
        {"k1", "action", true, 10}, {"k2", "romance", false, 30}, {"k3", "action", false, 20},
        {"k4", "", true, 20},       {"k5", "comedy", false, 0},   {"k6", "romance", true, 40},
    };
    for (auto& [id, type, update, time] : stored) {
        auto b = shelf(c.main, id, "", time);
        // k4 has an empty type here and is left without one, which supplies the null for the text
        // sort and for the sections.
        if (*type) b->setText("type", type);
        b->setBool("isHasUpdate", update);
    }
    saveChainAndWait(c);
    // Unsaved in the main context: one new, one moved by a change, one gone.
    shelf(c.main, "k7", "", 25)->setText("type", "action");
    auto byId = [&](const char* id) {
        auto req = all("Bookshelf");
        req->setPredicate(Predicate::equal("comicId", id));
        return c.main->executeFetchRequest(*req).objects.at(0);
    };
    // Raises k1 from 10, near the bottom by date, to 50 at the top, so a list built from the
    // stored values alone would put it in the wrong place.
    byId("k1")->setValueForKey("updateTime", 50.0);
    c.main->deleteObject(byId("k5"));

    struct Case {
        const char* name;
        std::vector<SortDescriptor> sort;
        // Null means no filter is set on the request.
        const char* predicate;
        size_t limit;
        const char* sectionKey;
    };
    // The unsaved changes decide several of these. By date, newest first, the list starts k1 (50),
    // k6 (40), k2 (30), k7 (25), so the limit of 3 keeps k1, k6 and k2, while the stored values
    // alone would have put k6 first. The filter lets k1 through only because of its new date.
    const std::vector<Case> cases = {
        {"stored order", {}, nullptr, 0, ""},
        {"by date, newest first", {{"updateTime", false}}, nullptr, 0, ""},
        {"by flag, then date", {{"isHasUpdate", false}, {"updateTime", false}}, nullptr, 0, ""},
        {"by text with nulls first", {{"type"}, {"comicId", false}}, nullptr, 0, ""},
        {"filtered", {{"updateTime"}}, "updateTime >= 20", 0, ""},
        {"limited", {{"updateTime", false}}, nullptr, 3, ""},
        {"in sections", {{"type"}, {"updateTime"}}, nullptr, 0, "type"},
    };
    for (auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        auto req = all("Bookshelf", tc.sort);
        if (tc.predicate) req->setPredicate(Predicate::parse(tc.predicate));
        req->setFetchLimit(tc.limit);
        // The expected ids come from the context itself with the very request the controller gets,
        // so the test compares the two paths and not a list written by hand.
        auto expected = ids(c.main->executeFetchRequest(*req).objects);
        auto frc = FetchedResultsController::create(req, c.main, tc.sectionKey);
        ASSERT_TRUE(frc->performFetch());
        EXPECT_EQ(expected, ids(frc->fetchedObjects()));
        // Counts the rows of the sections already passed, so rows + r is the place in the flat
        // list. With sections of 1, 3 and 2 rows, the first row of the last section is number 4.
        size_t rows = 0;
        for (size_t s = 0; s < frc->numberOfSections(); ++s) {
            for (size_t r = 0; r < frc->numberOfObjectsInSection(s); ++r) {
                auto o = frc->objectAtIndexPath({long(s), long(r)});
                ASSERT_NE(nullptr, o);
                EXPECT_EQ(expected.at(rows + r), o->textValue("comicId"));
                if (*tc.sectionKey) {
                    EXPECT_EQ(frc->sections()[s].name, o->textValue("type"));
                }
            }
            rows += frc->numberOfObjectsInSection(s);
        }
        // The loops check only rows that exist; this total catches rows missing from the sections.
        EXPECT_EQ(expected.size(), rows);
    }
}

// A long list costs the rows shown: counting makes no object, a row makes its batch.
TEST_F(StoreTest, FetchedResultsMakeOnlyTheBatchesOfTheRowsAskedFor) {
    {
        // The records are written through a chain that is gone before the controller's chain is
        // made, so none of the objects made here count as registered in the new main context.
        Chain writer = makeChain();
        // Adding 1000 keeps the ids equally long. Dates rise with i, so newest first puts c1099 in
        // row 0 and c(1099 - r) in row r.
        for (int i = 0; i < 100; ++i) shelf(writer.main, "c" + std::to_string(1000 + i), "", i);
        saveChainAndWait(writer);
    }
    Chain c = makeChain();
    auto req = all("Bookshelf", {{"updateTime", false}});
    req->setFetchBatchSize(10);
    auto frc = FetchedResultsController::create(req, c.main);
    ASSERT_TRUE(frc->performFetch());
    EXPECT_EQ(100u, frc->numberOfObjectsInSection(0));
    EXPECT_EQ(0u, c.main->registeredObjectCount());

    auto row = frc->objectAtIndexPath({0, 55});
    ASSERT_NE(nullptr, row);
    // Row 55 from the top is 1099 - 55 = 1044.
    EXPECT_EQ("c1044", row->textValue("comicId"));
    EXPECT_EQ(10u, c.main->registeredObjectCount());  // rows 50-59
    EXPECT_EQ((IndexPath{0, 55}), frc->indexPathForObject(row).value_or(IndexPath{9, 9}));
    EXPECT_EQ(row, frc->objectAtIndexPath({0, 55}));  // made once

    // A change report names rows by record: rows nobody asked for stay unmade.
    auto recorder = std::make_shared<Recorder>();
    frc->setDelegate(recorder);
    // The other dates end at 99, so 500 takes this row to the top.
    row->setValueForKey("updateTime", 500.0);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !recorder->events.empty(); }, 2));
    EXPECT_EQ((std::vector<std::string>{"will", "move c1044 0:55 0:0", "did"}), recorder->events);
    EXPECT_EQ(row, frc->objectAtIndexPath({0, 0}));
    // The old first row has moved down by one, and reading it may make the batch it lies in.
    EXPECT_EQ("c1099", frc->objectAtIndexPath({0, 1})->textValue("comicId"));
    // Ten objects from the first batch and at most ten more for the batch of row 1; the report
    // itself may not add others.
    EXPECT_LE(c.main->registeredObjectCount(), 20u);
    // Asked for last, because the full list takes in rows of every batch and could raise the count
    // checked above.
    EXPECT_EQ(100u, frc->fetchedObjects().size());
}

}  // namespace storetest
