// Contexts: pushes up the chain, ids, merges, deletes, threads.
#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "StoreTestSupport.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ProgramExit.h"

namespace storetest {

TEST_F(StoreTest, WorkerChildInsertIsInMainContextWhenPushReturnsAndOnDiskAfterRootSave) {
    Chain c = makeChain();
    std::atomic<bool> pushed{false};
    std::atomic<bool> onMainThread{true};
    ManagedObjectID id;
    // The worker's push into the main-queue context waits for the main loop, which runUntil turns.
    detachThread([&] {
        c.child->performAndWait([&] {
            onMainThread = RunLoop::main().isMainThread();
            auto b = shelf(c.child, "42", "Forty-two", 1000);
            b->setIsHasUpdate(true);
            id = b->objectID();
            EXPECT_TRUE(c.child->save().ok());
        });
        pushed = true;
    });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return pushed.load(); }, 10));
    EXPECT_FALSE(onMainThread.load());

    auto inMain = c.main->executeFetchRequest(*all("Bookshelf"));
    ASSERT_TRUE(inMain.ok());
    ASSERT_EQ(1u, inMain.objects.size());
    EXPECT_EQ("Forty-two", inMain.objects[0]->textValue("comicName"));
    EXPECT_TRUE(inMain.objects[0]->isInserted());
    EXPECT_TRUE(c.main->hasChanges());
    EXPECT_FALSE(c.child->hasChanges());
    EXPECT_TRUE(id.isTemporaryID());
    EXPECT_TRUE(fetchFromDisk("Bookshelf").empty());

    ASSERT_TRUE(c.main->save().ok());
    std::atomic<bool> saved{false};
    c.root->perform([&] {
        EXPECT_TRUE(c.root->save().ok());
        saved = true;
    });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return saved.load(); }, 10));
    EXPECT_FALSE(id.isTemporaryID());
    EXPECT_FALSE(c.root->hasChanges());

    auto disk = fetchFromDisk("Bookshelf");
    ASSERT_EQ(1u, disk.size());
    auto b = std::dynamic_pointer_cast<Bookshelf>(disk[0]);
    ASSERT_NE(nullptr, b);  // the registered record class comes back from fetches
    EXPECT_EQ("42", b->comicId());
    EXPECT_EQ("Forty-two", b->comicName());
    EXPECT_TRUE(b->isHasUpdate());
    EXPECT_FALSE(b->isNotRead());
    EXPECT_DOUBLE_EQ(1000, b->updateTime());
    EXPECT_EQ(id.rowID(), b->objectID().rowID());
}

TEST_F(StoreTest, InsertsReachTheFileWholeWhetherOrNotTheirMakerStillHoldsThem) {
    for (bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "handle kept" : "handle dropped");
        Chain c = makeChain();
        std::shared_ptr<Bookshelf> held;
        ManagedObjectID id;
        {
            auto b = shelf(c.child, "9", "Nine", 900);
            b->setIsNotRead(true);
            id = b->objectID();
            if (kept) held = b;
        }
        ASSERT_TRUE(c.child->save().ok());
        EXPECT_FALSE(c.child->hasChanges());
        if (held) {  // the maker's object stays its own, saved and still readable
            EXPECT_FALSE(held->isInserted());
            EXPECT_EQ("Nine", held->comicName());
            EXPECT_EQ(held, c.child->objectRegisteredForID(id));
        } else {
            EXPECT_EQ(nullptr, c.child->objectRegisteredForID(id));
        }
        auto inMain = c.main->objectRegisteredForID(id);
        ASSERT_NE(nullptr, inMain);
        EXPECT_NE(held, inMain);
        EXPECT_TRUE(inMain->isInserted());
        EXPECT_EQ(c.main, inMain->managedObjectContext());
        EXPECT_EQ("Nine", inMain->textValue("comicName"));
        EXPECT_TRUE(inMain->boolValue("isNotRead"));
        // Changed again in the middle context before it is saved: the change goes with it.
        inMain->setText("coverUrl", "cover-9");
        saveChainAndWait(c);
        // The file is the fixture's, shared by both rounds: this round's row is the one of its id.
        std::shared_ptr<Bookshelf> b;
        for (auto& o : fetchFromDisk("Bookshelf"))
            if (o->objectID().rowID() == id.rowID()) b = std::dynamic_pointer_cast<Bookshelf>(o);
        ASSERT_NE(nullptr, b);
        EXPECT_FALSE(id.isTemporaryID());
        EXPECT_EQ("9", b->comicId());
        EXPECT_EQ("Nine", b->comicName());
        EXPECT_EQ("cover-9", b->textValue("coverUrl"));
        EXPECT_TRUE(b->isNotRead());
        EXPECT_DOUBLE_EQ(900, b->updateTime());
    }
}

// Inserted objects are held by the context's changes until saved; they must be found, counted and
// fetched as the same object before and after each save, and a deleted one must be gone.
TEST_F(StoreTest, AnInsertedObjectIsTheContextsOwnBeforeAndAfterItsSave) {
    Chain c = makeChain();
    auto kept = shelf(c.root, "1");
    auto dropped = shelf(c.child, "2");
    auto stays = shelf(c.child, "3");
    EXPECT_EQ(kept, c.root->objectRegisteredForID(kept->objectID()));
    EXPECT_EQ(stays, c.child->objectRegisteredForID(stays->objectID()));
    EXPECT_EQ(2u, c.child->registeredObjectCount());
    c.child->deleteObject(dropped);
    EXPECT_EQ(nullptr, c.child->objectRegisteredForID(dropped->objectID()));
    EXPECT_EQ(1u, c.child->registeredObjectCount());

    ASSERT_TRUE(c.child->save().ok());
    EXPECT_EQ(stays, c.child->objectRegisteredForID(stays->objectID()));
    EXPECT_EQ(1u, c.child->registeredObjectCount());
    ASSERT_TRUE(c.main->save().ok());
    EXPECT_EQ(0u, c.main->registeredObjectCount());  // nobody held the middle context's object
    ASSERT_TRUE(c.root->save().ok());
    // The root's own insert is still its object, the one a fetch gives, and it takes further changes.
    EXPECT_EQ(kept, c.root->objectRegisteredForID(kept->objectID()));
    auto fetched = c.root->executeFetchRequest(*all("Bookshelf", {{"comicId"}})).objects;
    ASSERT_EQ(2u, fetched.size());
    EXPECT_EQ(kept, fetched[0]);
    kept->setText("coverUrl", "again");
    EXPECT_TRUE(kept->isUpdated());
    ASSERT_TRUE(c.root->save().ok());
    EXPECT_EQ("again", fetchFromDisk("Bookshelf", {{"comicId"}})[0]->textValue("coverUrl"));
}

TEST_F(StoreTest, TemporaryIdNamesTheObjectInEveryAncestorThenBecomesPermanent) {
    Chain c = makeChain();
    auto b = shelf(c.child, "7");
    ManagedObjectID id = b->objectID();
    EXPECT_TRUE(id.isTemporaryID());
    EXPECT_NE(std::string::npos, id.URIRepresentation().find("/Bookshelf/t"));
    // Not yet above the child.
    EXPECT_EQ(nullptr, c.main->objectWithID(id));
    StoreError err;
    EXPECT_EQ(nullptr, c.root->existingObjectWithID(id, &err));
    EXPECT_EQ(StoreError::Code::ObjectNotFound, err.code);

    ASSERT_TRUE(c.child->save().ok());
    auto inMain = c.main->objectWithID(id);
    ASSERT_NE(nullptr, inMain);
    EXPECT_EQ("7", inMain->textValue("comicId"));
    EXPECT_EQ(id, inMain->objectID());
    EXPECT_EQ(inMain, c.main->objectRegisteredForID(id));

    ASSERT_TRUE(c.main->save().ok());
    auto inRoot = c.root->existingObjectWithID(id, &err);
    ASSERT_NE(nullptr, inRoot) << err.description();
    EXPECT_TRUE(inRoot->isInserted());
    EXPECT_TRUE(id.isTemporaryID());

    ASSERT_TRUE(c.root->save().ok());
    EXPECT_FALSE(id.isTemporaryID());
    EXPECT_FALSE(b->objectID().isTemporaryID());  // the child's own object shares the identity
    EXPECT_NE(std::string::npos, id.URIRepresentation().find("/Bookshelf/p"));

    // A change made in the child after the root saved still finds its record on the way up.
    b->setComicName("renamed");
    saveChainAndWait(c);
    auto disk = fetchFromDisk("Bookshelf");
    ASSERT_EQ(1u, disk.size());
    EXPECT_EQ("renamed", disk[0]->textValue("comicName"));
}

// The client's main context lives as long as the program: records are fetched into it and let go, the
// shelf is read again and again (each read let go), and new ones are entered, batch after batch, by the
// main thread itself and by workers. Once the store forgets the keys of records nobody holds, the main
// thread's next keys are made in their memory. Every lookup must find the one object of its record, and
// every record must reach the file with its last change.
TEST_F(StoreTest, LongLivedContextFindsEveryRecordAcrossBatchesWhoseKeysReuseMemory) {
    Chain c = makeChain();
    constexpr int kShelf = 100, kBatches = 8, kEach = 40, kReads = 12;
    auto ofType = [&](const std::string& type) {
        auto req = all("Bookshelf");
        req->setPredicate(Predicate::parse("type == '" + type + "'"));
        return c.main->executeFetchRequest(*req).objects;
    };
    auto make = [](const std::shared_ptr<ManagedObjectContext>& ctx, int batch, const char* side) {
        for (int i = 0; i < kEach; ++i) {
            auto b = shelf(ctx, std::to_string(batch) + side + std::to_string(i));
            b->setText("type", std::to_string(batch));
            EXPECT_TRUE(ctx->objectRegisteredForID(b->objectID()) == b) << b->textValue("comicId") << " is not found";
        }
    };
    for (int i = 0; i < kShelf; ++i) shelf(c.main, "s" + std::to_string(i))->setText("type", "shelf");
    saveChainAndWait(c);
    for (int batch = 0; batch < kBatches; ++batch) {
        // The last batch read and let go, then the shelf read again and again.
        if (batch > 0) EXPECT_EQ(static_cast<size_t>(2 * kEach), ofType(std::to_string(batch - 1)).size());
        for (int r = 0; r < kReads; ++r) EXPECT_EQ(static_cast<size_t>(kShelf), ofType("shelf").size());
        // A batch made on the main thread, and a worker's pushed into the main context.
        make(c.main, batch, "m");
        c.child->performAndWait([&] {
            make(c.child, batch, "w");
            ASSERT_TRUE(c.child->save().ok());
        });
        // The main thread marks the new records through a fetch, and the chain saves.
        auto mine = ofType(std::to_string(batch));
        ASSERT_EQ(static_cast<size_t>(2 * kEach), mine.size());
        for (auto& o : mine) {
            EXPECT_TRUE(o->isInserted()) << o->textValue("comicId") << " was made again instead of found";
            EXPECT_TRUE(c.main->objectRegisteredForID(o->objectID()) == o) << o->textValue("comicId");
            o->setInteger("chapterCount", batch + 1);
        }
        EXPECT_EQ(static_cast<size_t>(2 * kEach), c.main->insertedObjects().size());
        mine.clear();
        saveChainAndWait(c);
        if (HasFailure()) break;
    }
    auto disk = fetchFromDisk("Bookshelf");
    ASSERT_EQ(static_cast<size_t>(kShelf + kBatches * 2 * kEach), disk.size());
    for (auto& o : disk) {
        const std::string type = o->textValue("type");
        if (type != "shelf") EXPECT_EQ(std::stoi(type) + 1, o->integerValue("chapterCount")) << o->textValue("comicId");
    }
}

// The client keeps its coordinator open for the program's life, and a stretch of saves may pass without
// a fetch (records written, then deleted, by the same context). Once nothing holds those records, the
// store holds no memory for them: the heap after many such rounds is about what it was after a few.
TEST_F(StoreTest, ACoordinatorKeptOpenThroughSavesAloneKeepsNoMemoryForRecordsGone) {
    auto root = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
    root->setPersistentStoreCoordinator(openStore());
    constexpr int kEach = 500;
    auto round = [&](int r) {
        std::vector<std::shared_ptr<Bookshelf>> made;
        for (int i = 0; i < kEach; ++i) made.push_back(shelf(root, std::to_string(r) + "-" + std::to_string(i)));
        ASSERT_TRUE(root->save().ok());
        for (auto& o : made) root->deleteObject(o);
        ASSERT_TRUE(root->save().ok());
    };
    for (int r = 0; r < 5; ++r) round(r);
    const size_t before = mallinfo2().uordblks;
    for (int r = 5; r < 40; ++r) round(r);
    const size_t after = mallinfo2().uordblks;
    // 35 rounds of 500 records: the keys of those records alone would be over a megabyte.
    EXPECT_LT(after, before + 512 * 1024) << before << " -> " << after;
    EXPECT_TRUE(fetchFromDisk("Bookshelf").empty());
}

TEST_F(StoreTest, TwoContextsChangingDifferentAttributesBothWin) {
    Chain c = makeChain();
    shelf(c.main, "1", "original")->setCoverUrl("cover-0");
    saveChainAndWait(c);

    auto first = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
    first->setParentContext(c.main);
    first->setMergePolicy(MergePolicy::MergeByPropertyObjectTrump);
    auto second = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
    second->setParentContext(c.main);

    auto inFirst = first->executeFetchRequest(*all("Bookshelf")).objects;
    auto inSecond = second->executeFetchRequest(*all("Bookshelf")).objects;
    ASSERT_EQ(1u, inFirst.size());
    ASSERT_EQ(1u, inSecond.size());
    inFirst[0]->setValueForKey("comicName", "from first");
    inSecond[0]->setValueForKey("coverUrl", "from second");
    EXPECT_EQ(std::vector<std::string>{"coverUrl"}, inSecond[0]->changedKeys());
    // The middle context holds an unsaved change of its own to a third attribute.
    auto inMain = c.main->executeFetchRequest(*all("Bookshelf")).objects;
    ASSERT_EQ(1u, inMain.size());
    inMain[0]->setValueForKey("latestReadChapterId", "ch-9");

    ASSERT_TRUE(first->save().ok());
    ASSERT_TRUE(second->save().ok());
    EXPECT_EQ("from first", inMain[0]->textValue("comicName"));
    EXPECT_EQ("from second", inMain[0]->textValue("coverUrl"));
    EXPECT_EQ("ch-9", inMain[0]->textValue("latestReadChapterId"));

    saveChainAndWait(c);
    auto disk = fetchFromDisk("Bookshelf");
    ASSERT_EQ(1u, disk.size());
    EXPECT_EQ("from first", disk[0]->textValue("comicName"));
    EXPECT_EQ("from second", disk[0]->textValue("coverUrl"));
    EXPECT_EQ("ch-9", disk[0]->textValue("latestReadChapterId"));
}

TEST_F(StoreTest, DeletesTravelUpTheChainAndReachTheFileWithTheRootSave) {
    Chain c = makeChain();
    shelf(c.main, "keep");
    shelf(c.main, "drop");
    saveChainAndWait(c);

    auto req = all("Bookshelf", {{"comicId"}});
    auto inChild = c.child->executeFetchRequest(*req).objects;
    ASSERT_EQ(2u, inChild.size());
    c.child->deleteObject(inChild[0]);  // "drop"
    EXPECT_TRUE(c.child->hasChanges());
    EXPECT_TRUE(inChild[0]->isDeleted());
    ASSERT_EQ(1u, c.child->deletedObjects().size());
    EXPECT_EQ((std::vector<std::string>{"keep"}), ids(c.child->executeFetchRequest(*req).objects));
    EXPECT_EQ(2u, c.main->executeFetchRequest(*req).objects.size());

    ASSERT_TRUE(c.child->save().ok());
    EXPECT_EQ((std::vector<std::string>{"keep"}), ids(c.main->executeFetchRequest(*req).objects));
    EXPECT_TRUE(c.main->hasChanges());
    EXPECT_EQ(1u, c.main->deletedObjects().size());
    ASSERT_TRUE(c.main->save().ok());
    EXPECT_EQ((std::vector<std::string>{"keep"}), ids(c.root->executeFetchRequest(*req).objects));
    EXPECT_EQ(2u, fetchFromDisk("Bookshelf").size());  // not written until the root saves

    ASSERT_TRUE(c.root->save().ok());
    EXPECT_EQ((std::vector<std::string>{"keep"}), ids(fetchFromDisk("Bookshelf")));
}

TEST_F(StoreTest, InsertThenDeleteBeforeReachingTheFileLeavesNothing) {
    Chain c = makeChain();
    // Deleted in the context that inserted it: it never leaves.
    auto gone = shelf(c.child, "x");
    c.child->deleteObject(gone);
    EXPECT_FALSE(c.child->hasChanges());
    // Inserted below, pushed, then deleted below and pushed again: the middle forgets it.
    auto pushed = shelf(c.child, "y");
    ASSERT_TRUE(c.child->save().ok());
    EXPECT_TRUE(c.main->hasChanges());
    c.child->deleteObject(pushed);
    ASSERT_TRUE(c.child->save().ok());
    EXPECT_FALSE(c.main->hasChanges());
    EXPECT_TRUE(c.main->executeFetchRequest(*all("Bookshelf")).objects.empty());
    saveChainAndWait(c);
    EXPECT_TRUE(fetchFromDisk("Bookshelf").empty());
}

TEST_F(StoreTest, RefreshAndResetDropUnsavedState) {
    Chain c = makeChain();
    shelf(c.main, "1", "stored");
    saveChainAndWait(c);
    auto b = c.child->executeFetchRequest(*all("Bookshelf")).objects.at(0);
    b->setValueForKey("comicName", "edited");
    b->setValueForKey("coverUrl", "edited cover");
    EXPECT_TRUE(b->isUpdated());
    EXPECT_EQ(1u, c.child->updatedObjects().size());

    // Merging keeps the changed attributes.
    c.child->refreshObject(b, true);
    EXPECT_EQ("edited", b->textValue("comicName"));
    c.child->refreshObject(b, false);
    EXPECT_EQ("stored", b->textValue("comicName"));
    EXPECT_FALSE(b->hasChanges());
    EXPECT_FALSE(c.child->hasChanges());

    auto inserted = shelf(c.child, "2");
    EXPECT_TRUE(c.child->hasChanges());
    EXPECT_EQ(2u, c.child->registeredObjectCount());
    c.child->reset();
    EXPECT_FALSE(c.child->hasChanges());
    EXPECT_EQ(0u, c.child->registeredObjectCount());
    EXPECT_EQ(nullptr, b->managedObjectContext());
    // An object inserted and never saved is let go too.
    EXPECT_EQ(nullptr, inserted->managedObjectContext());
    EXPECT_FALSE(inserted->isInserted());
    ASSERT_TRUE(c.child->save().ok());
    EXPECT_FALSE(c.main->hasChanges());
}

TEST_F(StoreTest, RecordClassesAndTypedAccessors) {
    Chain c = makeChain();
    auto b = c.main->insertNewObject<Bookshelf>("Bookshelf");
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(1, b->awakeCount);
    EXPECT_EQ(c.main, b->managedObjectContext());
    EXPECT_EQ("Bookshelf", b->entityName());
    // Never set: empty, 0, NO, null.
    EXPECT_EQ("", b->comicId());
    EXPECT_EQ(0, b->integerValue("chapterCount"));
    EXPECT_FALSE(b->isNotRead());
    EXPECT_TRUE(b->valueForKey("comicId").isNull());
    EXPECT_TRUE(b->valueForKey("noSuchKey").isMissing());
    EXPECT_FALSE(b->setValueForKey("noSuchKey", 1));
    // Values take the attribute's type.
    b->setValueForKey("chapterCount", "12abc");
    b->setValueForKey("comicId", 12345);
    b->setValueForKey("isNotRead", "YES");
    EXPECT_EQ(12, b->integerValue("chapterCount"));
    EXPECT_EQ("12345", b->comicId());
    EXPECT_TRUE(b->isNotRead());
    EXPECT_EQ("12345", b->dictionaryRepresentation()["comicId"].text());

    // Entities without a registered class come back as plain objects; unknown entities as nothing.
    auto ch = c.main->insertNewObjectForEntityForName("DownloadChapter");
    ASSERT_NE(nullptr, ch);
    EXPECT_EQ(nullptr, std::dynamic_pointer_cast<Bookshelf>(ch));
    LogCapture logs;
    EXPECT_EQ(nullptr, c.main->insertNewObjectForEntityForName("Nope"));
    EXPECT_TRUE(logs.contains("Nope"));
    // A context without coordinator or parent cannot insert or save, and says so.
    auto loose = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
    EXPECT_EQ(nullptr, loose->insertNewObjectForEntityForName("Bookshelf"));
    EXPECT_EQ(StoreError::Code::NoCoordinator, loose->executeFetchRequest(*all("Bookshelf")).error.code);
}

// A record class fills a record through call-site keys, its context's lock held once for all the
// fields: only the fields whose value changed count as changes, a text set over a text takes the new
// one whatever their lengths, a text for a number is converted, and the context's observers hear of it.
TEST_F(StoreTest, ARecordFilledUnderOneHoldOfItsLockKeepsTrackOfWhatChanged) {
    static const AttributeKey kComicId("comicId"), kComicName("comicName"), kCoverUrl("coverUrl"),
        kUpdateTime("updateTime"), kIsNotRead("isNotRead");
    Chain c = makeChain();
    auto made = shelf(c.main, "1", "short");
    made->setCoverUrl("a cover address longer than fifteen bytes");
    made->setIsNotRead(true);
    made.reset();
    saveChainAndWait(c);
    auto fetched = c.main->executeFetchRequest(*all("Bookshelf")).objects;
    ASSERT_EQ(1u, fetched.size());
    auto& b = *fetched[0];
    int reports = 0;
    auto token = c.main->addChangeObserver([&](const ContextChanges& changes) { reports += changes.updated.size(); });
    {
        ManagedObject::EditScope editing(b);
        b.setText(kComicId, "1");                                           // the same: no change
        b.setText(kComicName, "a name longer than fifteen bytes, now");      // short to long
        b.setText(kCoverUrl, "short");                                      // long to short
        b.setText(kUpdateTime, "12.5");                                     // text for a date
        b.setBool(kIsNotRead, true);                                        // the same: no change
    }
    EXPECT_EQ((std::vector<std::string>{"comicName", "coverUrl", "updateTime"}), b.changedKeys());
    EXPECT_EQ("a name longer than fifteen bytes, now", b.textValue(kComicName));
    EXPECT_EQ("short", b.textValue(kCoverUrl));
    EXPECT_DOUBLE_EQ(12.5, b.realValue(kUpdateTime));
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return reports == 1; }, 5));
    c.main->removeChangeObserver(token);

    saveChainAndWait(c);
    auto disk = fetchFromDisk("Bookshelf");
    ASSERT_EQ(1u, disk.size());
    EXPECT_EQ("a name longer than fifteen bytes, now", disk[0]->textValue("comicName"));
    EXPECT_EQ("short", disk[0]->textValue("coverUrl"));
    EXPECT_DOUBLE_EQ(12.5, disk[0]->realValue("updateTime"));
}

// Inside an edit scope the thread's own accessors skip the lock it holds; another thread's accessor
// still waits for the scope to end, and edits after a nested scope on another context still count.
TEST_F(StoreTest, AnEditScopeKeepsOtherThreadsOutUntilItEnds) {
    Chain c = makeChain();
    auto b = shelf(c.main, "1", "before");
    auto other = shelf(c.child, "2");
    std::atomic<bool> read{false};
    std::string seen;
    {
        ManagedObject::EditScope editing(*b);
        b->setComicName("half");
        dispatchGlobal([&] {
            seen = b->comicName();
            read = true;
        });
        EXPECT_FALSE(RunLoop::main().runUntil([&] { return read.load(); }, 0.3));
        {
            ManagedObject::EditScope inner(*other);
            other->setComicName("inner");
        }
        b->setComicName("whole");
    }
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return read.load(); }, 5));
    EXPECT_EQ("whole", seen);
    EXPECT_EQ("inner", other->comicName());
    saveChainAndWait(c);
    EXPECT_EQ((std::vector<std::string>{"whole", "inner"}), ids(fetchFromDisk("Bookshelf", {{"comicId", true}}), "comicName"));
}

TEST_F(StoreTest, ManyWorkersWithShortLivedContextsPushAtOnce) {
    Chain c = makeChain();
    constexpr int kWorkers = 6, kEach = 20;
    std::atomic<int> finished{0};
    for (int w = 0; w < kWorkers; ++w) {
        detachThread([&, w] {
            auto mine = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
            mine->performAndWait([&] { mine->setParentContext(c.main); });
            for (int i = 0; i < kEach; ++i) {
                auto b = shelf(mine, std::to_string(w) + "-" + std::to_string(i));
                EXPECT_TRUE(mine->save().ok());
                // Read back through the whole chain while others write.
                auto found = mine->executeFetchRequest(*all("Bookshelf"));
                EXPECT_TRUE(found.ok());
                EXPECT_GE(found.objects.size(), static_cast<size_t>(i + 1));
            }
            ++finished;
        });
    }
    // Meanwhile the main thread saves into the root and the root writes on its own queue.
    std::atomic<int> rootSaves{0};
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            if (c.main->hasChanges()) {
                EXPECT_TRUE(c.main->save().ok());
                c.root->perform([&] {
                    EXPECT_TRUE(c.root->save().ok());
                    ++rootSaves;
                });
            }
            return finished.load() == kWorkers;
        },
        30));
    saveChainAndWait(c);
    EXPECT_EQ(static_cast<size_t>(kWorkers * kEach), c.main->executeFetchRequest(*all("Bookshelf")).objects.size());
    EXPECT_EQ(static_cast<size_t>(kWorkers * kEach), fetchFromDisk("Bookshelf").size());
    waitForPoolIdle(10);
    EXPECT_GE(rootSaves.load(), 1);
}

}  // namespace storetest

namespace storetest {

TEST_F(StoreTest, PerformRunsOnTheContextsQueue) {
    Chain c = makeChain();
    // Main queue: perform waits for the loop; performAndWait on the main thread runs at once.
    bool ranMain = false;
    c.main->perform([&] { ranMain = RunLoop::main().isMainThread(); });
    EXPECT_FALSE(ranMain);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return ranMain; }, 5));
    bool inline_ = false;
    c.main->performAndWait([&] { inline_ = true; });
    EXPECT_TRUE(inline_);

    // Private queue: blocks run off the main thread, in order; performAndWait nested on the same
    // queue runs at once instead of waiting for itself.
    std::vector<int> order;
    std::atomic<bool> done{false};
    std::atomic<bool> offMain{true};
    for (int i = 0; i < 5; ++i)
        c.child->perform([&, i] {
            if (RunLoop::main().isMainThread()) offMain = false;
            order.push_back(i);
            if (i == 4) {
                c.child->performAndWait([&] { order.push_back(99); });
                done = true;
            }
        });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }, 5));
    EXPECT_TRUE(offMain.load());
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 99}), order);

    // A private context's perform keeps the context alive until the block has run.
    std::atomic<bool> saved{false};
    {
        auto temp = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
        temp->setParentContext(c.main);
        std::weak_ptr<ManagedObjectContext> weak = temp;
        temp->perform([weak, &saved] {
            auto self = weak.lock();
            if (!self) return;
            auto o = self->insertNewObjectForEntityForName("Bookshelf");
            o->setText("comicId", "late");
            // The push into the main-queue context waits for the main loop, turned below.
            saved = self->save().ok();
        });
    }
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return saved.load(); }, 5));
    EXPECT_EQ(1u, c.main->executeFetchRequest(*all("Bookshelf")).objects.size());
}

}  // namespace storetest

namespace storetest {

TEST_F(StoreTest, TwoCoordinatorsOnOneFileNumberNewRowsApart) {
    Chain a = makeChain();
    Chain b = makeChain();  // opened before a writes anything
    shelf(a.main, "a1");
    shelf(a.main, "a2");
    saveChainAndWait(a);
    shelf(b.main, "b1");
    shelf(b.main, "b2");
    saveChainAndWait(b);
    shelf(a.main, "a3");
    saveChainAndWait(a);
    auto rows = fetchFromDisk("Bookshelf", {{"comicId"}});
    EXPECT_EQ((std::vector<std::string>{"a1", "a2", "a3", "b1", "b2"}), ids(rows));
    std::set<int64_t> rowIDs;
    for (auto& r : rows) rowIDs.insert(r->objectID().rowID());
    EXPECT_EQ(5u, rowIDs.size());
}

// Both coordinators' roots saving at once, each from its own queue: every save numbers its rows inside
// its own transaction, so none takes a row the other wrote and every record arrives.
TEST_F(StoreTest, TwoCoordinatorsSavingAtOnceLoseNoRecord) {
    Chain a = makeChain();
    Chain b = makeChain();
    constexpr int kRounds = 25, kEach = 4;
    std::atomic<int> done{0}, failed{0};
    for (Chain* chain : {&a, &b}) {
        const std::string side = chain == &a ? "a" : "b";
        chain->root->perform([&, chain, side] {
            for (int r = 0; r < kRounds; ++r) {
                for (int i = 0; i < kEach; ++i) shelf(chain->root, side + std::to_string(r) + "-" + std::to_string(i));
                if (chain->root->save().failed()) ++failed;
            }
            ++done;
        });
    }
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done.load() == 2; }, 30));
    EXPECT_EQ(0, failed.load());
    auto rows = fetchFromDisk("Bookshelf");
    ASSERT_EQ(static_cast<size_t>(2 * kRounds * kEach), rows.size());
    std::set<int64_t> rowIDs;
    std::set<std::string> names;
    for (auto& r : rows) {
        rowIDs.insert(r->objectID().rowID());
        names.insert(r->textValue("comicId"));
    }
    EXPECT_EQ(rows.size(), rowIDs.size());
    EXPECT_EQ(rows.size(), names.size());
}

}  // namespace storetest

namespace storetest {

// The middle context saves into the root from the main thread while the root may be writing the file
// on its own queue. A record inserted, pushed and then deleted at once must not outlive its deletion
// in the file, whichever moment of the root's write the deletion arrives at.
TEST_F(StoreTest, DeletionArrivingWhileTheRootWritesTheInsertStillReachesTheFile) {
    Chain c = makeChain();
    constexpr int kRounds = 300;
    std::atomic<int> rootSaves{0};
    auto saveRoot = [&] {
        c.root->perform([&] {
            EXPECT_TRUE(c.root->save().ok());
            ++rootSaves;
        });
    };
    for (int i = 0; i < kRounds; ++i) {
        auto b = shelf(c.main, std::to_string(i));
        const ManagedObjectID id = b->objectID();
        ASSERT_TRUE(c.main->save().ok());
        saveRoot();
        c.main->deleteObject(b);
        ASSERT_TRUE(c.main->save().ok());
        // Once the insert's save is over, whenever the deletion reached the root (before, during or after
        // that save), the record is gone for the chain until the next save removes its row.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return rootSaves.load() == 2 * i + 1; }, 10));
        EXPECT_EQ(nullptr, c.main->objectWithID(id)) << "round " << i;
        saveRoot();
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return rootSaves.load() == 2 * i + 2; }, 10));
    }
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return rootSaves.load() == 2 * kRounds; }, 30));
    EXPECT_FALSE(c.root->hasChanges());
    EXPECT_TRUE(c.main->executeFetchRequest(*all("Bookshelf")).objects.empty());
    EXPECT_EQ(0u, fetchFromDisk("Bookshelf").size());
}

}  // namespace storetest

namespace storetest {

// The main thread fetches through a private child while a worker saves that child into the observed
// main-queue context: every fetch sees each pushed record in one level or the other, and the worker's
// wait for the main queue (to report its change) never deadlocks with those fetches.
TEST_F(StoreTest, MainThreadFetchThroughAChildBeingSavedNeverMissesAPushedRecord) {
    Chain c = makeChain();
    int reports = 0;
    auto token = c.main->addChangeObserver([&](const ContextChanges&) { ++reports; });
    constexpr int kRecords = 200;
    std::atomic<bool> done{false};
    detachThread([&] {
        for (int i = 0; i < kRecords; ++i) {
            shelf(c.child, std::to_string(i));
            EXPECT_TRUE(c.child->save().ok());
        }
        done = true;
    });
    size_t seen = 0;
    bool shrank = false;
    // Fetches back to back, turning the main loop between them for the worker's reports.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done.load() && std::chrono::steady_clock::now() < until) {
        size_t n = c.child->executeFetchRequest(*all("Bookshelf")).objects.size();
        shrank = shrank || n < seen;
        seen = std::max(seen, n);
        RunLoop::main().runPending();
    }
    ASSERT_TRUE(done.load());
    EXPECT_FALSE(shrank);
    EXPECT_EQ(static_cast<size_t>(kRecords), c.main->executeFetchRequest(*all("Bookshelf")).objects.size());
    EXPECT_GE(reports, 1);
    c.main->removeChangeObserver(token);
}

// The main context's observers hear of each insert once, in the order the records came (made there or
// pushed up by a worker), and not at all of one deleted before the report; one changed before it is
// told as inserted only.
TEST_F(StoreTest, ObserversHearOfInsertsInOrderOnceAndNotOfOnesGoneBeforeTheReport) {
    Chain c = makeChain();
    std::vector<std::string> inserted;
    size_t updated = 0, deleted = 0;
    int reports = 0;
    auto token = c.main->addChangeObserver([&](const ContextChanges& changes) {
        ++reports;
        inserted = ids(changes.inserted);
        updated += changes.updated.size();
        deleted += changes.deleted.size();
    });
    shelf(c.main, "a");
    auto b = shelf(c.main, "b");
    auto d = shelf(c.main, "d");
    c.main->deleteObject(b);
    d->setComicName("changed before the report");
    std::vector<std::string> expected{"a", "d"};
    for (int i = 0; i < 300; ++i) {
        shelf(c.child, "p" + std::to_string(i));
        expected.push_back("p" + std::to_string(i));
    }
    ASSERT_TRUE(c.child->save().ok());  // the push reports to the main context's observers
    RunLoop::main().runUntil([] { return false; }, 0.2);  // a scheduled report finds nothing more
    EXPECT_EQ(1, reports);
    EXPECT_EQ(expected, inserted);
    EXPECT_EQ(0u, updated);
    EXPECT_EQ(0u, deleted);
    c.main->removeChangeObserver(token);
}

// A large batch of inserts with some of them deleted before the save, at the start, in the middle and
// at the end, and more inserted after: each context keeps the rest in the order they were made, finds
// each by its id, and the file gets exactly the rest.
TEST_F(StoreTest, InsertsWithDeletionsAmongThemKeepTheirOrderThroughTheChain) {
    Chain c = makeChain();
    std::vector<std::shared_ptr<Bookshelf>> made;
    std::vector<std::string> kept;
    for (int i = 0; i < 700; ++i) made.push_back(shelf(c.child, "c" + std::to_string(i)));
    for (int i = 0; i < 700; ++i) {
        if (i == 0 || i == 699 || i % 3 == 1) c.child->deleteObject(made[static_cast<size_t>(i)]);
        else kept.push_back("c" + std::to_string(i));
    }
    for (int i = 700; i < 900; ++i) {
        made.push_back(shelf(c.child, "c" + std::to_string(i)));
        kept.push_back("c" + std::to_string(i));
    }
    EXPECT_EQ(kept, ids(c.child->insertedObjects()));
    EXPECT_EQ(nullptr, c.child->objectRegisteredForID(made[1]->objectID()));
    EXPECT_EQ(made[2], c.child->objectRegisteredForID(made[2]->objectID()));
    EXPECT_EQ(made[899], c.child->objectRegisteredForID(made[899]->objectID()));

    ASSERT_TRUE(c.child->save().ok());
    EXPECT_EQ(kept, ids(c.main->insertedObjects()));
    EXPECT_NE(nullptr, c.main->objectRegisteredForID(made[2]->objectID()));
    EXPECT_EQ(nullptr, c.main->objectRegisteredForID(made[4]->objectID()));
    // Deleting in the middle context too, then saving the chain.
    auto gone = c.main->objectRegisteredForID(made[5]->objectID());
    ASSERT_NE(nullptr, gone);
    c.main->deleteObject(gone);
    kept.erase(std::find(kept.begin(), kept.end(), "c5"));
    EXPECT_EQ(kept, ids(c.main->insertedObjects()));
    EXPECT_EQ(kept, ids(c.main->executeFetchRequest(*all("Bookshelf")).objects));
    saveChainAndWait(c);
    auto onDisk = ids(fetchFromDisk("Bookshelf"));
    std::sort(onDisk.begin(), onDisk.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, onDisk);
}

// The program's exit while the root's save waits its turn on the root's queue: the exit waits for that
// save, so what the main context pushed up is on disk whole when the process may end.
TEST_F(StoreTest, TheExitWaitsForARootSaveStillQueued) {
    Chain c = makeChain();
    for (int i = 0; i < 20; ++i) shelf(c.main, "c" + std::to_string(i));
    ASSERT_TRUE(c.main->save().ok());
    std::atomic<bool> release{false};
    c.root->perform([&] {
        while (!release) std::this_thread::yield();
    });
    c.root->perform([root = c.root] { EXPECT_TRUE(root->save().ok()); });

    std::atomic<bool> finished{false}, inTime{false};
    std::thread exit([&] {
        inTime = finishSavesBeforeExit(10);
        finished = true;
    });
    ASSERT_TRUE(RunLoop::main().runUntil([] { return isProgramExiting(); }, 10));
    EXPECT_FALSE(finished.load());
    EXPECT_TRUE(fetchFromDisk("Bookshelf").empty());
    release = true;
    exit.join();
    EXPECT_TRUE(inTime.load());
    resetProgramExitForTests();
    EXPECT_EQ(20u, fetchFromDisk("Bookshelf").size());
}

// Counts the statements that read rows from the file, on every connection opened while it is alive
// (the store's own included), through SQLite's statement trace.
class RowReadCounter {
public:
    RowReadCounter() {
        reads() = 0;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&traceConnection));
    }
    ~RowReadCounter() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&traceConnection)); }
    int count() const { return reads().load(); }
    void restart() { reads() = 0; }

private:
    static std::atomic<int>& reads() {
        static std::atomic<int> n{0};
        return n;
    }
    static int traceConnection(sqlite3* db, const char**, const void*) {
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT,
                         [](unsigned, void*, void* stmt, void*) {
                             const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
                             if (sql && std::string_view(sql).substr(0, 6) == "SELECT") ++reads();
                             return 0;
                         },
                         nullptr);
        return SQLITE_OK;
    }
};

// Clearing many stored records (a shelf emptied, or replaced by a sync) from a chain whose root never
// held them: the rows go in the root's one write without being read back one by one, every context's
// observers hear of each deletion, and a deleted record still reads as it was stored, to whoever asks,
// before and after its row is gone.
TEST_F(StoreTest, DeletingStoredRecordsTheRootNeverHeldReadsNoRowBackAndKeepsWhatCallersRead) {
    const std::vector<std::string> gone{"c0", "c2", "c3", "c5", "c7"};
    auto isGone = [&](const std::string& id) { return std::find(gone.begin(), gone.end(), id) != gone.end(); };
    std::vector<std::string> expectTold;
    for (auto& id : gone) expectTold.push_back(id + "/name 'c" + id.substr(1) + "'");
    auto fields = [](const std::shared_ptr<ManagedObject>& o) { return o->textValue("comicId") + "/" + o->textValue("comicName"); };

    enum class Observers { CountsOnly, ReadsAtOnce, KeepsAndReadsAfterTheWrite };
    struct Case {
        const char* name;
        bool fromWorker;  // deleted in a worker under the main context (which never held them), else in main
        Observers does;
    };
    int n = 0;
    for (const Case& t : {Case{"main", false, Observers::CountsOnly}, Case{"worker", true, Observers::CountsOnly},
                          Case{"main, read at once", false, Observers::ReadsAtOnce},
                          Case{"worker, read at once", true, Observers::ReadsAtOnce},
                          Case{"main, read after the write", false, Observers::KeepsAndReadsAfterTheWrite},
                          Case{"worker, read after the write", true, Observers::KeepsAndReadsAfterTheWrite}}) {
        SCOPED_TRACE(t.name);
        const std::string path = dir_ + "/case" + std::to_string(n++) + ".sqlite";
        {
            Chain made = makeChain(openStore(nullptr, path));
            for (int i = 0; i < 8; ++i) shelf(made.main, "c" + std::to_string(i), "name 'c" + std::to_string(i) + "'", 100 + i);
            saveChainAndWait(made);
        }
        waitForPoolIdle(10);
        RowReadCounter counter;
        Chain c = makeChain(openStore(nullptr, path));
        // Both contexts' observers, as the client's lists and pages observe them.
        std::vector<std::string> mainTold, rootTold;
        std::vector<std::shared_ptr<ManagedObject>> kept;
        auto observe = [&](std::vector<std::string>& into) {
            return [&, told = &into](const ContextChanges& changes) {
                for (auto& o : changes.deleted) {
                    EXPECT_TRUE(o->isDeleted());
                    EXPECT_TRUE(changes.touchesEntity("Bookshelf"));
                    if (t.does == Observers::ReadsAtOnce) told->push_back(fields(o));
                    else told->push_back(o->objectID().URIRepresentation());
                    if (t.does == Observers::KeepsAndReadsAfterTheWrite) kept.push_back(o);
                }
            };
        };
        c.main->addChangeObserver(observe(mainTold));
        c.root->addChangeObserver(observe(rootTold));
        auto deleter = t.fromWorker ? c.child : c.main;
        deleter->performAndWait([&] {
            for (auto& o : deleter->executeFetchRequest(*all("Bookshelf", {{"comicId"}})).objects)
                if (isGone(o->textValue("comicId"))) deleter->deleteObject(o);
        });
        counter.restart();
        saveChainAndWait(c);

        RunLoop::main().runPending();
        ASSERT_EQ(gone.size(), mainTold.size());
        ASSERT_EQ(gone.size(), rootTold.size());
        if (t.does == Observers::CountsOnly) EXPECT_EQ(0, counter.count()) << "rows read back to delete them";
        if (t.does == Observers::ReadsAtOnce) {
            EXPECT_EQ(expectTold, mainTold);
            EXPECT_EQ(expectTold, rootTold);
        }
        if (t.does == Observers::KeepsAndReadsAfterTheWrite) {
            std::vector<std::string> late;  // asked only now that their rows are gone
            for (auto& o : kept) late.push_back(fields(o));
            std::vector<std::string> twice;  // each told by both contexts
            for (auto& f : expectTold) twice.insert(twice.end(), {f, f});
            std::sort(late.begin(), late.end());
            EXPECT_EQ(twice, late);
        }
        const std::vector<std::string> left{"c1", "c4", "c6"};
        EXPECT_EQ(left, ids(c.root->executeFetchRequest(*all("Bookshelf", {{"comicId"}})).objects));
        EXPECT_EQ(left, ids(c.main->executeFetchRequest(*all("Bookshelf", {{"comicId"}})).objects));
        auto reopened = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
        reopened->setPersistentStoreCoordinator(openStore(nullptr, path));
        EXPECT_EQ(left, ids(reopened->executeFetchRequest(*all("Bookshelf", {{"comicId"}})).objects));
        kept.clear();
        c = {};
        waitForPoolIdle(10);
    }
}

}  // namespace storetest
