// The Core Data table base: its fresh set-up, the fetch it builds from its fields, the failures it
// logs, and how the store's changes become row and section changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "class/common/OrvCoreDataTableView.h"
#include "platform/coredata/ManagedObject.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/ManagedObjectModel.h"
#include "platform/coredata/PersistentStoreCoordinator.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TableViewCell.h"

using namespace platform;

namespace {

// A subclass as the feature tables are written: cells showing the record's title, and a record of
// the rows whose cells were asked for.
class NotesTable : public OrvCoreDataTableView {
public:
    using OrvCoreDataTableView::OrvCoreDataTableView;
    // The constructor alone leaves a table with batch size 0 and no data source, as the first test
    // checks, so setUpTable has to follow it. By the time it runs, a shared_ptr already owns the
    // table.
    static std::shared_ptr<NotesTable> create(const Rect& frame) {
        auto t = std::make_shared<NotesTable>(frame);
        t->setUpTable();
        return t;
    }
    // Grows by one entry for each call to the method below. Tests clear it just before a change,
    // so what it holds afterwards is exactly the rows the table asked for because of that change.
    std::vector<IndexPath> cellRequests;
    std::shared_ptr<TableViewCell> tableView_cellForRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
        cellRequests.push_back(ip);
        auto cell = tv.dequeueReusableCellWithIdentifier("note");
        // A new cell is made only when there is none to reuse. The text is set on both paths,
        // since a reused cell still shows its former row.
        if (!cell) cell = TableViewCell::initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "note");
        auto o = objectAtIndexPath(ip);
        cell->textLabel()->setText(o ? o->textValue("title") : "?");
        return cell;
    }
    // Reads the cells the table already holds rather than asking for new ones, so it can be called
    // before cellRequests is compared. A "-" means the row has no cell, while "?" means a cell was
    // made but no record was found for it.
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (long s = 0; s < numberOfSections(); ++s)
            for (long r = 0; r < numberOfRowsInSection(s); ++r) {
                auto c = cellForRowAtIndexPath({s, r});
                out.push_back(c ? c->textLabel()->text() : "-");
            }
        return out;
    }
};

class CoreDataTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The context made below works on the main queue, so the main run loop must belong to the
        // test's thread before then. commit() later runs its pending work from that same thread.
        RunLoop::main().bindToCurrentThread();
        RunLoop::main().reset();
        Device::reset();
        // mkdtemp writes the chosen name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/kuv-orvtable-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        auto model = ManagedObjectModel::create();
        model->addEntity(EntityDescription("Note", {{"title", AttributeType::Text},
                                                    {"shelf", AttributeType::Text},
                                                    {"rank", AttributeType::Integer64}}));
        psc_ = PersistentStoreCoordinator::create(model);
        ASSERT_FALSE(psc_->addSQLiteStore(dir_ + "/notes.sqlite").code != StoreError::Code::None);
        ctx = ManagedObjectContext::create(ConcurrencyType::MainQueue);
        ctx->setPersistentStoreCoordinator(psc_);
        table = NotesTable::create(Rect(0, 0, 320, 480));
        table->setContext(ctx);
        table->setEntityName("Note");
        // These setters only fill in the fields. The fetch is built from them later, in
        // createFetchTableViewInfomation, so a test can still change them before loadThree.
        // Sorting by rank makes the row order independent of the order of insertion.
        table->setSortArray({SortDescriptor("rank")});
    }
    // Lets go of users before what they use: the table, then its context, then the coordinator.
    // The directory is removed last, after the fixture has dropped its hold on the store inside
    // it.
    void TearDown() override {
        table.reset();
        ctx.reset();
        psc_.reset();
        RunLoop::main().reset();
        Device::reset();
        files::removeAll(dir_);
    }
    // Only inserts into the context; nothing is saved until commit(). The shelf defaults to "A",
    // so records fall into one section unless a test asks for another.
    std::shared_ptr<ManagedObject> note(const std::string& title, int64_t rank, const std::string& shelf = "A") {
        auto o = ctx->insertNewObjectForEntityForName("Note");
        o->setText("title", title);
        o->setText("shelf", shelf);
        o->setInteger("rank", rank);
        return o;
    }
    // Saves and lets the context tell its observers.
    void commit() {
        ASSERT_EQ(ctx->save().code, StoreError::Code::None);
        RunLoop::main().runPending();
    }
    void loadThree() {
        note("one", 1);
        note("two", 2);
        note("three", 3);
        // The records are saved before the first fetch, so they reach the table as fetched rows
        // and not as reported changes. The layout pass then builds the cells that titles() reads.
        commit();
        table->createFetchTableViewInfomation();
        table->layoutSubviews();
    }

    std::string dir_;
    std::shared_ptr<PersistentStoreCoordinator> psc_;
    std::shared_ptr<ManagedObjectContext> ctx;
    std::shared_ptr<NotesTable> table;
};

TEST_F(CoreDataTableTest, FreshTableFetchesInBatchesOfTenAndAllowsNoMoveOrEdit) {
    auto fresh = OrvCoreDataTableView::initWithFrame(Rect(0, 0, 320, 480));
    EXPECT_EQ(fresh->batchSize(), 10);
    EXPECT_FALSE(fresh->canMoveRow());
    EXPECT_EQ(fresh->editStyle(), 0);
    EXPECT_FALSE(fresh->bounces());
    EXPECT_EQ(fresh->separatorInset(), EdgeInsets::zero());
    // The table acts as its own data source and delegate. The casts turn the object's address into
    // that of the matching base part, so that pointers of the same type are compared.
    EXPECT_EQ(fresh->dataSource().get(), static_cast<TableViewDataSource*>(fresh.get()));
    EXPECT_EQ(fresh->tableDelegate().get(), static_cast<TableViewDelegate*>(fresh.get()));

    loadThree();
    ASSERT_TRUE(table->frc());
    EXPECT_EQ(table->frc()->fetchRequest()->fetchBatchSize(), 10u);
    EXPECT_FALSE(table->tableView_canMoveRowAtIndexPath(*table, {0, 0}));
    EXPECT_EQ(table->tableView_editingStyleForRowAtIndexPath(*table, {0, 0}), TableViewCellEditingStyle::None);
    // Both fields are changed after the fetch and no new fetch follows, so the two answers below
    // must come from the current field values. Edit style 0 answered None above; 1 answers Delete.
    table->setEditStyle(1);
    table->setCanMoveRow(true);
    EXPECT_EQ(table->tableView_editingStyleForRowAtIndexPath(*table, {0, 1}), TableViewCellEditingStyle::Delete);
    EXPECT_TRUE(table->tableView_canMoveRowAtIndexPath(*table, {0, 1}));

    // Made from an interface file: no set-up at all.
    OrvCoreDataTableView fromNib(Rect(0, 0, 320, 480));
    EXPECT_EQ(fromNib.batchSize(), 0);
    EXPECT_FALSE(fromNib.dataSource());
}

TEST_F(CoreDataTableTest, FetchFollowsTheFieldsAndListsTheRecords) {
    loadThree();
    EXPECT_EQ(table->titles(), (std::vector<std::string>{"one", "two", "three"}));
    const auto& request = table->frc()->fetchRequest();
    EXPECT_EQ(request->entityName(), "Note");
    ASSERT_EQ(request->sortDescriptors().size(), 1u);
    EXPECT_EQ(table->frc()->managedObjectContext(), ctx);

    // A new order and a predicate: configured and fetched again.
    table->setSortArray({SortDescriptor("rank", false)});
    table->setPredicate(Predicate::equal("shelf", "A"));
    table->setCacheName(std::string("notes"));
    // With rank 9 in descending order this record would come first, ahead of "three". Its absence
    // from the titles shows that the predicate was applied and not just the new order.
    note("elsewhere", 9, "B");
    commit();
    table->createFetchTableViewInfomation();
    table->layoutSubviews();
    EXPECT_EQ(table->titles(), (std::vector<std::string>{"three", "two", "one"}));
    EXPECT_EQ(table->frc()->cacheName(), "notes");

    // An empty sort array leaves the request without sort descriptors.
    table->setSortArray({});
    // Only the request is examined here, so it is configured without being fetched.
    table->configureFetch();
    EXPECT_TRUE(table->frc()->fetchRequest()->sortDescriptors().empty());
}

TEST_F(CoreDataTableTest, FetchFailuresAreLoggedAndTheTableStaysUsable) {
    LogCapture captured;
    auto bare = OrvCoreDataTableView::initWithFrame(Rect(0, 0, 320, 480));
    // No fetch was configured for this table, so there is no controller to run. The call must log
    // that and return, leaving a table that reports zero sections.
    bare->performFetch();
    EXPECT_TRUE(captured.contains("没有创建 frc"));
    EXPECT_EQ(bare->numberOfSectionsInTableView(*bare), 0);

    table->setEntityName("NoSuchEntity");
    table->createFetchTableViewInfomation();
    EXPECT_TRUE(captured.contains("Fetch error"));
    EXPECT_EQ(table->tableView_numberOfRowsInSection(*table, 0), 0);

    // No context: the fetch fails the same way instead of crashing.
    table->setEntityName("Note");
    table->setContext(nullptr);
    // The count is still 1 because setting the fields does not fetch by itself. Only the next
    // createFetchTableViewInfomation call raises it to 2.
    EXPECT_EQ(captured.count("Fetch error"), 1);
    table->createFetchTableViewInfomation();
    EXPECT_EQ(captured.count("Fetch error"), 2);
}

TEST_F(CoreDataTableTest, StoreChangesBecomeRowChangesWithoutAFullReload) {
    loadThree();
    table->cellRequests.clear();

    note("one and a half", 15);  // rank 15 sorts after three (3)
    commit();
    EXPECT_TRUE(table->lastUpdateSucceeded());
    EXPECT_EQ(table->titles(), (std::vector<std::string>{"one", "two", "three", "one and a half"}));
    // Just the inserted row was asked for. A full reload would have asked for all four.
    EXPECT_EQ(table->cellRequests, (std::vector<IndexPath>{{0, 3}}));

    // The record itself is kept, not its index path, because the path goes stale when the row
    // moves below.
    auto two = table->objectAtIndexPath({0, 1});
    ASSERT_TRUE(two);
    table->cellRequests.clear();
    two->setText("title", "TWO");
    commit();
    EXPECT_EQ(table->titles(), (std::vector<std::string>{"one", "TWO", "three", "one and a half"}));
    EXPECT_EQ(table->cellRequests, (std::vector<IndexPath>{{0, 1}}));

    // The ranks become 1, 3, 15 and 100, so the record goes from row 1 to row 3 and the two rows
    // behind it move up.
    two->setInteger("rank", 100);  // moves to the end
    commit();
    EXPECT_EQ(table->titles(), (std::vector<std::string>{"one", "three", "one and a half", "TWO"}));

    ctx->deleteObject(table->objectAtIndexPath({0, 0}));
    commit();
    EXPECT_TRUE(table->lastUpdateSucceeded());
    EXPECT_EQ(table->titles(), (std::vector<std::string>{"three", "one and a half", "TWO"}));
}

TEST_F(CoreDataTableTest, SectionsAppearAndDisappearWithTheirRecords) {
    table->setSectionKey(std::string("shelf"));
    // The section key has to lead the sort so that records of one shelf lie together. With rank
    // first, "bee" (rank 1, shelf B) would land among the records of shelf A.
    table->setSortArray({SortDescriptor("shelf"), SortDescriptor("rank")});
    loadThree();
    ASSERT_EQ(table->numberOfSections(), 1);
    EXPECT_EQ(table->tableView_titleForHeaderInSection(*table, 0), "A");

    auto b = note("bee", 1, "B");
    commit();
    EXPECT_TRUE(table->lastUpdateSucceeded());
    ASSERT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->tableView_titleForHeaderInSection(*table, 1), "B");
    EXPECT_EQ(table->numberOfRowsInSection(1), 1);

    // This was the only record on shelf B, so its section must go along with its row, taking the
    // count from 2 back to 1.
    ctx->deleteObject(b);
    commit();
    EXPECT_TRUE(table->lastUpdateSucceeded());
    EXPECT_EQ(table->numberOfSections(), 1);
    // Section 5 is out of range with one section left; the answer is an empty title.
    EXPECT_EQ(table->tableView_titleForHeaderInSection(*table, 5), "");
}

// The reports some systems make of an unchanged object: a move to its own place, an update without a
// place. On 8.x an update without a place reloads the whole table, elsewhere only that row; a move to
// its own place keeps the table consistent on every version.
TEST_F(CoreDataTableTest, SystemVersionWorkaroundsForOddReports) {
    using Change = OrvFetchedResults::Change;
    using Path = OrvFetchedResults::Path;
    struct Case {
        const char* version;
        Change type;
        std::optional<Path> newPath;
        size_t cellsAsked;
    };
    // The three rows loaded below explain the counts: 3 means a full reload, 1 means only row 1
    // was asked for again. The version "10" has no minor part and, compared as text, would sort
    // before "8".
    const Case cases[] = {
        {"8.4", Change::Update, std::nullopt, 3},     {"9.0", Change::Update, std::nullopt, 1},
        {"7.1", Change::Update, std::nullopt, 1},     {"8.0", Change::Move, Path{0, 1}, 1},
        {"9.3", Change::Move, Path{0, 1}, 1},         {"10", Change::Update, Path{0, 1}, 1},
    };
    loadThree();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // The version changes after the table was loaded, so it has to be looked up when a change
        // is handled, not remembered from set-up.
        Device::setSystemVersion(c.version);
        table->cellRequests.clear();
        // The reports are delivered by hand in the order a controller uses: will change, the
        // object, did change. No record was touched, so the titles must stay the same in each
        // case.
        table->fetchedResultsWillChange();
        table->fetchedResultsDidChangeObject(Path{0, 1}, c.type, c.newPath);
        table->fetchedResultsDidChange();
        EXPECT_TRUE(table->lastUpdateSucceeded());
        EXPECT_EQ(table->cellRequests.size(), c.cellsAsked);
        EXPECT_EQ(table->titles(), (std::vector<std::string>{"one", "two", "three"}));
    }
}

TEST_F(CoreDataTableTest, TableGoneBeforeTheStoreChangesIsNotTold) {
    loadThree();
    // Holding the controller here keeps it alive after the table is destroyed, so the save below
    // still reaches a working controller.
    auto frc = table->frc();
    table.reset();
    note("late", 4);
    commit();  // the controller's observer is gone: nothing is told, nothing crashes
    // Three loaded records plus "late" make 4: the controller kept following the store without its
    // table.
    EXPECT_EQ(frc->numberOfObjectsInSection(0), 4);
}

}  // namespace
