#pragma once
// A fresh record store per test: its own sandbox, the store file opened again, a new DatabaseManager2.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "class/common/Utility.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/Faulter.h"
#include "class/store/PersistenceManager.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/PersistentStoreCoordinator.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "tests/class/common/StateTestSupport.h"

class RecordStoreTest : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        platform::RunLoop::main().bindToCurrentThread();
        platform::RunLoop::main().reset();
        Utility::createUserDataDirectory();
        openStore();
    }
    void TearDown() override {
        settle();
        Faulter::setSaveFunctionForTests({});
        db_.reset();
        PersistenceManager::resetDatabaseManagerForTests();
        platform::RunLoop::main().reset();
        StateTest::TearDown();
    }

    // As the launch does it: the coordinator over the sandbox's store file, then the store's contexts. The
    // store is the application's one, which the sync tasks and screens reach too: a second one over the same
    // file would not see what the first still writes.
    void openStore() {
        PersistenceManager::resetDatabaseManagerForTests();
        DatabaseManager2::initializeDB();
        db_ = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
    }
    // As a new process would find the store: everything written so far, nothing held in memory.
    void restartStore() {
        settle();
        db_.reset();
        openStore();
    }
    // Lets the root contexts finish writing.
    void settle() {
        platform::RunLoop::main().runPending();
        platform::waitForPoolIdle(10);
        platform::RunLoop::main().runPending();
    }
    // Runs fn on a worker thread while the main loop turns (worker pushes wait for the main queue).
    void onWorker(const std::function<void()>& fn) {
        std::atomic<bool> done{false};
        platform::detachThread([&] {
            fn();
            done = true;
        });
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return done.load(); }, 20));
    }
    // What is in the file: a root context on a coordinator of its own over the same file.
    std::vector<std::shared_ptr<platform::ManagedObject>> onDisk(const std::string& entity,
                                                                 std::vector<platform::SortDescriptor> order = {}) {
        auto psc = platform::PersistentStoreCoordinator::create(DatabaseManager2::managedObjectModel());
        if (psc->addSQLiteStore(PersistenceManager::dbFile()).failed()) return {};
        auto root = platform::ManagedObjectContext::create(platform::ConcurrencyType::PrivateQueue);
        root->setPersistentStoreCoordinator(psc);
        auto request = platform::FetchRequest::fetchRequestWithEntityName(entity);
        request->setSortDescriptors(std::move(order));
        return root->executeFetchRequest(*request).objects;
    }
    bool eventuallyOnDisk(const std::string& entity, size_t count, double seconds = 5) {
        return platform::RunLoop::main().runUntil([&] { return onDisk(entity).size() == count; }, seconds);
    }

    std::shared_ptr<DatabaseManager2> db_;
};
