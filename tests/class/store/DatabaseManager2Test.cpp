// Store set-up and saving: the chains, the push of one object, whole-context saves, chain saves,
// the serialised long-lived children and a restart of the store.
#include <future>
#include <mutex>

#include "class/store/DownloadComic.h"
#include "platform/foundation/DamagedFiles.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "tests/class/store/RecordStoreTestSupport.h"

using platform::ConcurrencyType;
using platform::ManagedObjectContext;
using platform::RunLoop;

namespace {

// Builds a plain DownloadComic1 that belongs to no context, the form the add and update calls
// take. An empty name becomes "comic " plus the id, which matters where a second record for the
// same id is used as an update.
std::shared_ptr<DownloadComic1> comicRecord(const std::string& id, const std::string& name = "") {
    auto c = DownloadComic1::init();
    c->setComicId(id);
    c->setComicName(name.empty() ? "comic " + id : name);
    c->setCoverUrl("http://img.example/" + id + ".jpg");
    return c;
}

// Inserts a managed record straight into the given context and leaves it unsaved, so the caller
// decides how it travels on: by a push, a context save or a chain save.
std::shared_ptr<DownloadComic> insertComic(const std::shared_ptr<ManagedObjectContext>& ctx, const std::string& id) {
    auto c = ctx->insertNewObject<DownloadComic>("DownloadComic");
    c->setComicId(id);
    return c;
}

class DatabaseManager2Test : public RecordStoreTest {};

TEST_F(DatabaseManager2Test, ChainsAreBuiltAsTheStoreNeedsThem) {
    ASSERT_TRUE(db_->PSC());
    EXPECT_TRUE(db_->PSC()->hasStore());
    EXPECT_EQ(db_->PSC(), DatabaseManager2::persistentStoreCoordinator());
    EXPECT_EQ(db_->PSC()->storePath(), PersistenceManager::dbFile());
    EXPECT_TRUE(platform::files::exists(Utility::userDataDirectory() + "kuv.sqlite"));
    EXPECT_EQ(DatabaseManager2::managedObjectModel(), DatabaseManager2::managedObjectModel());

    // Both chains have the same shape. A child saves into the middle, the middle into the root,
    // and the root alone has no parent and writes to the store. The middle sits on the main queue,
    // so saving a child needs the main queue to be available.
    struct Chain {
        std::shared_ptr<ManagedObjectContext> root, middle, child;
    } chains[] = {{db_->backgroundPaContext(), db_->backgroundContext(), db_->backgroundChildContext()},
                  {db_->downLoadPaContext(), db_->downLoadContext(), db_->downLoadChildContext()}};
    for (const auto& c : chains) {
        EXPECT_EQ(c.root->concurrencyType(), ConcurrencyType::PrivateQueue);
        EXPECT_EQ(c.root->parentContext(), nullptr);
        EXPECT_EQ(c.root->persistentStoreCoordinator(), db_->PSC());
        EXPECT_EQ(c.middle->concurrencyType(), ConcurrencyType::MainQueue);
        EXPECT_EQ(c.middle->parentContext(), c.root);
        EXPECT_EQ(c.child->concurrencyType(), ConcurrencyType::PrivateQueue);
        EXPECT_EQ(c.child->parentContext(), c.middle);
        EXPECT_EQ(c.child->mergePolicy(), platform::MergePolicy::MergeByPropertyObjectTrump);
    }
    ASSERT_TRUE(db_->backgroundTaskQueue());
    // A limit of one makes the queue serial, which later checks on the order of operations rely
    // on.
    EXPECT_EQ(db_->backgroundTaskQueue()->maxConcurrentOperationCount(), 1);
    ASSERT_TRUE(db_->lock());

    // Everybody reaches one store through the persistence manager.
    auto shared = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared, PersistenceManager::sharePersistenceManagerObj()->databaseManager2());
    // The manager reached through the persistence manager is compared by its coordinator, since
    // sharing one coordinator is what makes both work on the same store.
    EXPECT_EQ(shared->PSC(), db_->PSC());
}

TEST_F(DatabaseManager2Test, WorkerPushReachesTheMainQueueContextBeforeReturningAndTheFileShortlyAfter) {
    // Both flags start at the opposite of what is expected, so the checks fail if the block on the
    // main queue never ran.
    bool seenInMainWhenReturned = false;
    bool middleLeftUnsaved = true;
    // The push runs on a worker and waits for the main queue, as does dispatchMainSync below, so
    // the main queue has to be served while the worker is busy.
    onWorker([&] {
        db_->inThreadAddDownlaodComicWithComic(comicRecord("7", "Seven"));
        // Right after the call: the main-queue context already answers with the record.
        ASSERT_TRUE(platform::dispatchMainSync([&] {
            auto found = DatabaseManager2::fetchWithTemplate(db_->downLoadContext(), "GetDownloadComicByComicId",
                                                             platform::Value::map({{"ID", "7"}}));
            seenInMainWhenReturned = found.size() == 1 && found[0]->textValue("comicName") == "Seven";
            middleLeftUnsaved = db_->downLoadContext()->hasChanges();
        }));
    });
    EXPECT_TRUE(seenInMainWhenReturned);
    EXPECT_FALSE(middleLeftUnsaved);  // saved on into the root, which writes on its own queue
    // The file is polled, not read once, because the root saves on its own queue and may finish
    // after the push has returned.
    ASSERT_TRUE(eventuallyOnDisk("DownloadComic", 1));
    auto disk = onDisk("DownloadComic");
    EXPECT_EQ(disk[0]->textValue("comicId"), "7");
    EXPECT_EQ(disk[0]->textValue("coverUrl"), "http://img.example/7.jpg");
}

TEST_F(DatabaseManager2Test, MainThreadPushSavesTheMiddleAtOnceAndWritesTheFileWithoutWaiting) {
    db_->inMainAddDownlaodComicWithComic(comicRecord("1"));
    // When the call returns, the middle has already handed its changes to the root. Nothing is
    // claimed about the file at this point; that is waited for below.
    EXPECT_FALSE(db_->downLoadContext()->hasChanges());
    // The root writes on its own queue and clears its changes just after the file has the record.
    EXPECT_TRUE(RunLoop::main().runUntil(
        [&] { return onDisk("DownloadComic").size() == 1 && !db_->downLoadPaContext()->hasChanges(); }, 5));
}

TEST_F(DatabaseManager2Test, DeletionsTravelUpTheChainLikeChanges) {
    db_->inMainAddDownlaodComicWithComic(comicRecord("1"));
    db_->inMainAddDownlaodComicWithComic(comicRecord("2"));
    ASSERT_TRUE(eventuallyOnDisk("DownloadComic", 2));
    // Two records are stored and one is deleted, so the remaining id shows that the deletion hit
    // the right record and reached the file.
    onWorker([&] { db_->inThreadDelDownLoadComicID(std::string("1")); });
    ASSERT_TRUE(eventuallyOnDisk("DownloadComic", 1));
    EXPECT_EQ(onDisk("DownloadComic")[0]->textValue("comicId"), "2");
}

TEST_F(DatabaseManager2Test, PushWithoutIdOrContextDoesNothing) {
    platform::LogCapture log;
    auto c = insertComic(db_->downLoadContext(), "1");
    Faulter::faultObjectWithID_inContext(platform::ManagedObjectID(), db_->downLoadContext());
    Faulter::faultObjectWithID_inContext(c->objectID(), nullptr);
    // The insert is still pending, so neither call saved anything on its way out, and the empty
    // log shows that both returned without a message.
    EXPECT_TRUE(db_->downLoadContext()->hasChanges());
    EXPECT_EQ(log.text(), "");
}

TEST_F(DatabaseManager2Test, PushOfAnUnchangedObjectStillCarriesEarlierChangesAbove) {
    // A child save left the record changed in the middle; pushing it from the child (unchanged there)
    // goes on to the middle and the root all the same.
    platform::ManagedObjectID id;
    onWorker([&] {
        db_->performOnDownLoadChild([&] {
            auto c = insertComic(db_->downLoadChildContext(), "9");
            // The id is read before the save and used after it, so it has to go on naming the same
            // record once the child has saved.
            id = c->objectID();
            // A save on the child moves the record up one level only. The middle is now changed
            // and the child is not, which is the state the push is to be tried on.
            ASSERT_TRUE(db_->downLoadChildContext()->save().ok());
        });
    });
    ASSERT_TRUE(db_->downLoadContext()->hasChanges());
    // The child has nothing to save for this id. A push that stopped at the first unchanged level
    // would leave the record in the middle for good, and neither check below would hold.
    onWorker([&] { Faulter::faultObjectWithID_inContext(id, db_->downLoadChildContext()); });
    EXPECT_FALSE(db_->downLoadContext()->hasChanges());
    EXPECT_TRUE(eventuallyOnDisk("DownloadComic", 1));
}

TEST_F(DatabaseManager2Test, PushFromTheMainThreadOnAPrivateContextDoesNotWaitForIt) {
    auto ctx = db_->newDownLoadWorkerContext();
    auto c = insertComic(ctx, "1");
    // The main thread may not wait here: the private context's save needs the main queue for its
    // parent, so each would wait for the other. The push is queued instead and the checks come
    // after the loop has turned.
    Faulter::faultObjectWithID_inContext(c->objectID(), ctx);
    // Queued on the context's own queue; it reaches the main queue and the file as the loop turns.
    ASSERT_TRUE(eventuallyOnDisk("DownloadComic", 1));
    EXPECT_FALSE(ctx->hasChanges());
    EXPECT_FALSE(db_->downLoadContext()->hasChanges());
}

TEST_F(DatabaseManager2Test, ResetSavesWhatIsPendingThenForgetsEveryLevel) {
    auto ctx = db_->newDownLoadWorkerContext();
    auto c = insertComic(ctx, "1");
    // Order is the point of the reset: pending changes are saved through the chain first and the
    // registered objects are dropped after that. The other way round the insert would be lost.
    Faulter::resetContext(ctx);
    EXPECT_EQ(ctx->registeredObjectCount(), 0u);
    EXPECT_EQ(db_->downLoadContext()->registeredObjectCount(), 0u);
    // A record held across a reset has lost its context, so code that keeps such a pointer must
    // fetch the record again.
    EXPECT_EQ(c->managedObjectContext(), nullptr);
    // The file is read once, without polling, because the reset has written every level by the
    // time it returns.
    EXPECT_EQ(onDisk("DownloadComic").size(), 1u);
    EXPECT_EQ(db_->getAllDownloadComic().size(), 1u);
}

TEST_F(DatabaseManager2Test, SaveContextLogsNoChangesOncePerLevelOfAnUnchangedChain) {
    struct Case {
        const char* name;
        std::shared_ptr<ManagedObjectContext> context;
        // The number of contexts from the given one up to the root: 3 for a child, 2 for a middle,
        // 1 for a root. Each of them logs its own line.
        int levels;
    } cases[] = {
        {"reading child", db_->backgroundChildContext(), 3}, {"reading middle", db_->backgroundContext(), 2},
        {"reading root", db_->backgroundPaContext(), 1},     {"download child", db_->downLoadChildContext(), 3},
        {"download middle", db_->downLoadContext(), 2},      {"download root", db_->downLoadPaContext(), 1},
    };
    for (const auto& c : cases) {
        for (bool fromWorker : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (fromWorker ? " from a worker" : " from the main thread"));
            // The capture is made inside the inner loop, so each combination of context and thread
            // counts from zero.
            platform::LogCapture log;
            if (fromWorker)
                onWorker([&] { Faulter::saveContext(c.context); });
            else
                Faulter::saveContext(c.context);
            // Levels save on their own queues, so a line can arrive after the call has returned;
            // counting before things have settled could come out short.
            settle();
            EXPECT_EQ(log.count("没有改变"), c.levels);
            EXPECT_FALSE(log.contains("error"));
        }
    }
    EXPECT_TRUE(onDisk("DownloadComic").empty());
}

TEST_F(DatabaseManager2Test, SaveContextFromAWorkerWritesEveryLevelBeforeReturning) {
    size_t onDiskWhenReturned = 0;
    onWorker([&] {
        auto ctx = db_->newDownLoadWorkerContext();
        insertComic(ctx, "1");
        insertComic(ctx, "2");
        Faulter::saveContext(ctx);
        // The file is read on the worker directly after the call, with no waiting, which is what
        // separates this from a save asked for on the main thread.
        onDiskWhenReturned = onDisk("DownloadComic").size();
    });
    EXPECT_EQ(onDiskWhenReturned, 2u);
}

TEST_F(DatabaseManager2Test, SaveContextFromTheMainThreadReachesTheFile) {
    insertComic(db_->downLoadContext(), "1");
    platform::LogCapture log;
    Faulter::saveContext(db_->downLoadContext());
    EXPECT_FALSE(db_->downLoadContext()->hasChanges());
    // From the main thread the middle is saved on return, but the root's write may still be under
    // way, hence the wait.
    ASSERT_TRUE(eventuallyOnDisk("DownloadComic", 1));
    EXPECT_FALSE(log.contains("error.description==="));
}

TEST_F(DatabaseManager2Test, FailedChildSaveDoesNotStopTheMiddleAndRootSaves) {
    auto child = db_->downLoadChildContext();
    // The replacement compares addresses, so only this child fails and the other contexts save
    // normally. The lambda holds a shared pointer, which keeps the compared context alive while
    // the hook is set.
    Faulter::setSaveFunctionForTests([child](ManagedObjectContext& ctx) {
        if (&ctx == child.get()) return platform::StoreError::make(platform::StoreError::Code::SQLite, "disk on fire");
        return ctx.save();
    });
    // Two records are placed at different levels, one in the child and one in the middle. Which of
    // them reaches the file then shows exactly which level's save was stopped.
    onWorker([&] { db_->performOnDownLoadChild([&] { insertComic(child, "in child"); }); });
    insertComic(db_->downLoadContext(), "in middle");

    platform::LogCapture log;
    db_->downloadSaveContext();
    EXPECT_EQ(log.count("Failed to save _context :"), 1);
    EXPECT_TRUE(log.contains("disk on fire"));
    ASSERT_TRUE(eventuallyOnDisk("DownloadComic", 1));
    EXPECT_EQ(onDisk("DownloadComic")[0]->textValue("comicId"), "in middle");
    // The failed level keeps its changes for its next save.
    EXPECT_TRUE(child->hasChanges());

    Faulter::setSaveFunctionForTests({});
    // With saving restored, a second chain save is enough: the child still has its insert, passes
    // it to the middle, and the file goes from 1 record to 2.
    onWorker([&] { db_->downloadSaveContext(); });
    EXPECT_TRUE(eventuallyOnDisk("DownloadComic", 2));
    EXPECT_FALSE(child->hasChanges());
}

TEST_F(DatabaseManager2Test, FailedSavesAreLoggedWithTheirOwnTexts) {
    // Every level fails here, and the three ways of saving follow one after another. Each has its
    // own log text, so a log line tells which path failed.
    Faulter::setSaveFunctionForTests([](ManagedObjectContext&) {
        return platform::StoreError::make(platform::StoreError::Code::SQLite, "no room");
    });
    platform::LogCapture log;
    db_->inMainAddDownlaodComicWithComic(comicRecord("1"));  // push
    insertComic(db_->downLoadContext(), "2");
    Faulter::saveContext(db_->downLoadContext());  // whole context
    db_->downloadSaveContext();                     // chain
    settle();
    EXPECT_GE(log.count("error saving : "), 1);
    EXPECT_GE(log.count("error.description==="), 1);
    EXPECT_EQ(log.count("Failed to save _context :"), 1);  // the middle; the child had nothing
    EXPECT_EQ(log.count("filed save :"), 0);                // the root never got the changes
    EXPECT_TRUE(onDisk("DownloadComic").empty());
    // A failed save keeps the changes where they were, so the records wait in the middle for a
    // later attempt.
    EXPECT_TRUE(db_->downLoadContext()->hasChanges());
}

// The disk fills and the store is the first to meet it: its root save fails for want of room, the
// reserve set aside at launch is given up, and the save goes through at once, with no later save, no
// other write and no exit to carry it.
TEST_F(DatabaseManager2Test, ARootSaveThatFailsForWantOfSpaceIsWrittenInTheReservesRoom) {
    platform::files::setDiskForTests(platform::files::TestDisk{64 * 1024 + 100, 100});
    // The reserve has to be set aside while the test disk still has room for it; the disk is made
    // nearly full only afterwards.
    platform::KeptWrites::prepare(64 * 1024);
    platform::files::setDiskForTests(platform::files::TestDisk{100, 100});
    // The store shares the test's disk: a root save needs room for its journal.
    Faulter::setSaveFunctionForTests([](ManagedObjectContext& ctx) {
        // A context without a parent is the root. With 100 bytes free it is below 32768 and fails;
        // once the reserve of 65536 is given up the limit is passed and the repeated save goes
        // through.
        if (!ctx.parentContext() && platform::files::freeSpace(platform::Sandbox::root()) < 32 * 1024)
            return platform::StoreError::make(platform::StoreError::Code::SQLite, "database or disk is full");
        return ctx.save();
    });
    db_->inMainAddDownlaodComicWithComic(comicRecord("7", "满 & \"盘\""));
    EXPECT_TRUE(eventuallyOnDisk("DownloadComic", 1));
    // The reserve is spent, and nothing is left waiting to be written, so the record arrived by
    // the root's repeated save and not by a later one.
    EXPECT_FALSE(platform::KeptWrites::reserveInPlace());
    EXPECT_FALSE(platform::KeptWrites::anythingUnwritten());
    Faulter::setSaveFunctionForTests({});
    platform::files::setDiskForTests(std::nullopt);
}

TEST_F(DatabaseManager2Test, RecordsSurviveARestartOfTheStore) {
    db_->inMainAddDownlaodComicWithComic(comicRecord("5", "Five"));
    // This second record for id "5" carries the name "comic 5", yet "Five" is expected after the
    // restart: the update brings the download progress and leaves the stored name alone.
    auto comic = comicRecord("5");
    comic->setDownloadingChapterName("第一话");
    comic->setDownloadingChapterCount(2);
    comic->setDownloadingPageCount(30);
    db_->inMainUpdateDownlaodComicWithComic(comic);
    auto chapter = DownloadChapter1::init();
    chapter->setChapterId("51");
    chapter->setComicId("5");
    chapter->setChapterName("第一话");
    chapter->setImageCount(12);
    chapter->setImageSize(2048);
    db_->inMainAddDownlaodChapter(chapter);

    // The restart follows the last push with no wait in between, so saves still on their way to
    // the file have to be finished before the store is opened again.
    restartStore();

    auto comics = db_->getAllDownloadComic();
    ASSERT_EQ(comics.size(), 1u);
    EXPECT_EQ(comics[0]->comicName(), "Five");
    EXPECT_EQ(comics[0]->downloadingChapterName(), "第一话");
    EXPECT_EQ(comics[0]->downloadingChapterCount(), 2);
    EXPECT_EQ(comics[0]->downloadingPageCount(), 30);
    auto stored = db_->inMainGetDownloadChapterWithChapterId(std::string("51"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->chapterName(), "第一话");
    EXPECT_EQ(stored->imageCount(), 12);
    EXPECT_EQ(stored->imageSize(), 2048);
    // The field was never set on the chapter; it comes back as an empty string.
    EXPECT_EQ(stored->pageCompleteIds(), "");
}

// A damaged store file (or one that is no store of ours) is kept beside, never written over, and a new
// store takes the records: the shelf, the history and the downloads list are not left failing unsaid.
TEST_F(DatabaseManager2Test, AnUnreadableStoreFileIsKeptBesideAndANewStoreTakesTheRecords) {
    // Both the fixture's manager and the shared one are let go before the file is replaced, so
    // that openStore really opens the damaged file and does not go on with a store already in use.
    db_.reset();
    PersistenceManager::resetDatabaseManagerForTests();
    platform::damagedfiles::resetForTests();
    const std::string file = PersistenceManager::dbFile();
    const std::string damaged = std::string(4096, 'x');
    ASSERT_TRUE(platform::files::writeAtomic(file, damaged));
    platform::LogCapture log;
    openStore();
    EXPECT_TRUE(log.contains("storeUrl===file://" + file));
    EXPECT_TRUE(log.contains("error==="));
    EXPECT_TRUE(db_->PSC()->hasStore());
    // The kept copy stands at the store's path plus the suffix and is compared in full, so a cut
    // or altered copy would fail. The list below names the store's own path, not the copy's.
    EXPECT_EQ(platform::files::read(file + platform::damagedfiles::kSuffix), std::optional<std::string>(damaged));
    EXPECT_EQ(platform::damagedfiles::takeKeptThisRun(), std::vector<std::string>{file});
    EXPECT_TRUE(db_->getAllDownloadComic().empty());
    db_->inMainAddDownlaodComicWithComic(comicRecord("1"));
    // Reopening shows that the new store is a working file on disk and not just records held in
    // memory.
    restartStore();
    EXPECT_EQ(db_->getAllDownloadComic().size(), 1u);
    EXPECT_FALSE(log.contains("error saving : "));
}

// ---- the long-lived children are used by one caller at a time ----

TEST_F(DatabaseManager2Test, WorkOnALongLivedChildNeverOverlaps) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 5;
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::atomic<int> finished{0};
    for (int t = 0; t < kThreads; ++t) {
        platform::detachThread([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                db_->performOnDownLoadChild([&] {
                    // The counter is raised on entry and lowered on leaving, so two callers inside
                    // at once would make it 2. The push comes between the two: the child must stay
                    // held even while its holder waits for the main queue.
                    most = std::max(most.load(), ++inside);
                    auto c = insertComic(db_->downLoadChildContext(), std::to_string(t) + "-" + std::to_string(r));
                    // The push waits for the main queue while this caller holds the child.
                    Faulter::faultObjectWithID_inContext(c->objectID(), db_->downLoadChildContext());
                    --inside;
                });
            }
            ++finished;
        });
    }
    // The main thread turns its loop instead of blocking, because every push needs the main queue.
    // It also keeps the captured locals alive until all 4 threads have counted themselves
    // finished.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return finished.load() == kThreads; }, 30));
    EXPECT_EQ(most.load(), 1);
    // Four threads with five rounds each use distinct ids from "0-0" to "3-4", so 20 records must
    // arrive and none may be lost between callers.
    EXPECT_TRUE(eventuallyOnDisk("DownloadComic", kThreads * kRounds));
}

TEST_F(DatabaseManager2Test, ConcurrentDeletesThroughTheSharedChildAllLand) {
    for (int i = 0; i < 8; ++i) db_->inMainAddDownlaodComicWithComic(comicRecord(std::to_string(i)));
    std::atomic<int> finished{0};
    for (int i = 0; i < 8; ++i) {
        // The index is captured by value, since the loop moves on while the thread is still
        // running; the counter is shared by reference.
        platform::detachThread([&, i] {
            db_->inThreadDelDownLoadComicID(std::to_string(i));
            ++finished;
        });
    }
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return finished.load() == 8; }, 30));
    EXPECT_TRUE(db_->getAllDownloadComic().empty());
    // The fetch above already sees no records when the threads are done, while the file follows in
    // its own time and is waited for.
    EXPECT_TRUE(eventuallyOnDisk("DownloadComic", 0));
}

TEST_F(DatabaseManager2Test, MainThreadWaitingForAChildHeldByAWorkerDoesNotDeadlock) {
    std::atomic<bool> holding{false};
    std::atomic<bool> workerDone{false};
    platform::detachThread([&] {
        db_->performOnDownLoadChild([&] {
            holding = true;
            auto c = insertComic(db_->downLoadChildContext(), "held");
            Faulter::faultObjectWithID_inContext(c->objectID(), db_->downLoadChildContext());  // needs main
        });
        workerDone = true;
    });
    // The main thread asks for the child only once the worker is known to hold it; otherwise the
    // two might never meet and the case would pass without being tried.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return holding.load(); }, 10));
    bool ranAfterWorker = false;
    // The worker cannot let go until the main queue has served its push, and the main thread wants
    // the child. The wait must therefore keep serving the main queue. Finding the child without
    // changes shows that the worker's push was complete before this block ran.
    db_->performOnDownLoadChild([&] { ranAfterWorker = !db_->downLoadChildContext()->hasChanges(); });
    EXPECT_TRUE(ranAfterWorker);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return workerDone.load(); }, 10));
    EXPECT_TRUE(eventuallyOnDisk("DownloadComic", 1));
}

TEST_F(DatabaseManager2Test, ChainSaveFromTheMainThreadWaitsForTheChildsTurn) {
    std::atomic<bool> holding{false};
    std::promise<void> release;
    auto released = release.get_future();
    platform::detachThread([&] {
        db_->performOnBackgroundChild([&] {
            holding = true;
            // Holds the child while the main thread asks for the chain save.
            released.wait();
            auto b = db_->backgroundChildContext()->insertNewObjectForEntityForName("Bookmark");
            b->setText("comicId", "from worker");
        });
    });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return holding.load(); }, 10));
    // The release comes from another thread, as the main thread is about to wait in the chain save
    // and could not give it itself.
    platform::dispatchGlobal([&] { release.set_value(); });
    // The worker inserts its bookmark only after the release, so the chain save has to take its
    // turn behind it. A save that did not wait would find the child empty and leave the bookmark
    // unsaved.
    db_->backgroundSaveContext();  // the child's save runs after the worker's work
    EXPECT_FALSE(db_->backgroundChildContext()->hasChanges());
    EXPECT_TRUE(eventuallyOnDisk("Bookmark", 1));
}

TEST_F(DatabaseManager2Test, BackgroundTaskQueueRunsOneOperationAtATime) {
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::vector<int> order;
    std::mutex m;
    for (int i = 0; i < 6; ++i) {
        db_->backgroundTaskQueue()->addOperationWithBlock([&, i] {
            most = std::max(most.load(), ++inside);
            {
                // The list is locked although the operations should not overlap: the check must
                // stay well defined even if the serial rule it examines were broken.
                std::lock_guard<std::mutex> lock(m);
                order.push_back(i);
            }
            --inside;
        });
    }
    // Waiting here is what allows the results to be read without the lock, and it keeps the
    // captured locals alive until the last operation has ended.
    db_->backgroundTaskQueue()->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

}  // namespace
