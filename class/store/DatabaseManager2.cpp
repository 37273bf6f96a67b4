#include "class/store/DatabaseManager2.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "class/store/Faulter.h"
#include "class/store/PersistenceManager.h"
#include "class/store/StoreModel.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/ManagedObjectModel.h"
#include "platform/coredata/PersistentStoreCoordinator.h"
#include "platform/foundation/DamagedFiles.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/KeptWrites.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ProgramExit.h"
#include "platform/foundation/RunLoop.h"

using platform::ConcurrencyType;
using platform::LogLevel;
using platform::ManagedObjectContext;
using platform::MergePolicy;

namespace {

// The model and the coordinator live for the process (the coordinator until a test forgets it).
std::mutex gModelMutex;
std::shared_ptr<platform::ManagedObjectModel> gModel;
std::mutex gCoordinatorMutex;
std::shared_ptr<platform::PersistentStoreCoordinator> gCoordinator;

// The root contexts of every store made, for the last try at the program's end.
std::mutex gRootsMutex;
std::vector<std::weak_ptr<ManagedObjectContext>> gRoots;

void saveLevel(const DatabaseManager2::ContextPtr& ctx, const char* failureText) {
    if (!ctx->hasChanges()) return;
    auto err = Faulter::save(*ctx);
    if (err.failed()) platform::logf(LogLevel::Error, "%s%s", failureText, err.description().c_str());
}

void saveChain(const DatabaseManager2::ContextPtr& child, const DatabaseManager2::ContextPtr& middle,
               const DatabaseManager2::ContextPtr& root) {
    // Each level runs whatever happened to the one below it.
    DatabaseManager2::performAndWait(child, [&] { saveLevel(child, "Failed to save _context :"); });
    middle->performAndWait([&] { saveLevel(middle, "Failed to save _context :"); });
    // The file is written on the root's own queue; nobody waits for the disk.
    root->perform([root] { saveLevel(root, "filed save :"); });
}

}  // namespace

// ---- set-up ----

void DatabaseManager2::initializeDB() {
    // From the launch on, a write of the store or of a record that fails is told.
    PersistenceManager::installWriteFailureNotice();
    (void)persistentStoreCoordinator();
}

bool DatabaseManager2::checkpointStore() {
    std::shared_ptr<platform::PersistentStoreCoordinator> coordinator;
    {
        std::lock_guard<std::mutex> lock(gCoordinatorMutex);
        coordinator = gCoordinator;
    }
    return coordinator && coordinator->checkpoint();
}

std::shared_ptr<const platform::ManagedObjectModel> DatabaseManager2::managedObjectModel() {
    std::lock_guard<std::mutex> lock(gModelMutex);
    if (!gModel) gModel = StoreModel::create();
    return gModel;
}

std::shared_ptr<platform::PersistentStoreCoordinator> DatabaseManager2::persistentStoreCoordinator() {
    std::lock_guard<std::mutex> lock(gCoordinatorMutex);
    if (gCoordinator) return gCoordinator;
    const std::string path = PersistenceManager::dbFile();
    platform::logf(LogLevel::Info, "storeUrl===file://%s", path.c_str());
    gCoordinator = platform::PersistentStoreCoordinator::create(managedObjectModel());
    // Older files are migrated on opening (new tables and columns are added, rows kept). A store that
    // cannot be opened leaves the coordinator without one: the process goes on without records.
    // A journal left by a run that did not close the store holds its latest changes; SQLite removes it
    // when the file turns out unreadable, so it is copied first (a run that ended cleanly leaves none).
    const std::string journal = path + "-wal";
    const std::string journalCopy = journal + ".opening";
    platform::files::removeFile(journalCopy);
    const bool journalCopied = platform::files::exists(journal) && platform::files::copy(journal, journalCopy);
    auto err = gCoordinator->addSQLiteStore(path);
    if (err.code == platform::StoreError::Code::NotAStore) {
        // A damaged file (or one that is no store of ours) would leave the shelf, the history and the
        // downloads list empty and every save failing, with nothing said: it is kept beside with its
        // journal, never written over, a new store takes the records from now on, and the launch says so.
        platform::logf(LogLevel::Error, "error===%s", err.description().c_str());
        if (journalCopied && platform::files::rename(journalCopy, journal)) platform::damagedfiles::keepBeside(journal);
        if (platform::damagedfiles::keepBeside(path)) err = gCoordinator->addSQLiteStore(path);
    }
    if (journalCopied) platform::files::removeFile(journalCopy);
    if (err.failed()) platform::logf(LogLevel::Error, "error===%s", err.description().c_str());
    return gCoordinator;
}

void DatabaseManager2::writeKeptChangesBeforeExit() {
    std::vector<ContextPtr> roots;
    {
        std::lock_guard<std::mutex> lock(gRootsMutex);
        for (auto& weak : gRoots)
            if (auto root = weak.lock()) roots.push_back(std::move(root));
    }
    for (auto& root : roots)
        root->perform([root, writing = platform::queuedSave()] { saveLevel(root, "filed save :"); });
    // The client's records whose writes failed (its archives, its settings) get their last try too.
    platform::KeptWrites::retry();
}

void DatabaseManager2::resetForTests() {
    std::lock_guard<std::mutex> lock(gCoordinatorMutex);
    gCoordinator.reset();
}

std::shared_ptr<DatabaseManager2> DatabaseManager2::init() {
    std::shared_ptr<DatabaseManager2> db(new DatabaseManager2());
    db->lock_ = std::make_shared<std::mutex>();
    db->psc_ = persistentStoreCoordinator();
    auto makeChain = [&](ContextPtr& root, ContextPtr& middle, ContextPtr& child, const char* name) {
        root = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
        root->performAndWait([&] {
            root->setPersistentStoreCoordinator(db->psc_);
            root->setMergePolicy(MergePolicy::MergeByPropertyObjectTrump);
            root->setName(std::string(name) + ".root");
        });
        middle = ManagedObjectContext::create(ConcurrencyType::MainQueue);
        middle->setParentContext(root);
        middle->setMergePolicy(MergePolicy::MergeByPropertyObjectTrump);
        middle->setName(std::string(name) + ".main");
        child = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
        child->performAndWait([&] {
            child->setParentContext(middle);
            child->setMergePolicy(MergePolicy::MergeByPropertyObjectTrump);
            child->setName(std::string(name) + ".child");
        });
    };
    makeChain(db->backgroundPaContext_, db->backgroundContext_, db->backgroundChildContext_, "reading");
    makeChain(db->downLoadPaContext_, db->downLoadContext_, db->downLoadChildContext_, "download");
    {
        std::lock_guard<std::mutex> lock(gRootsMutex);
        std::erase_if(gRoots, [](const std::weak_ptr<ManagedObjectContext>& root) { return root.expired(); });
        gRoots.push_back(db->backgroundPaContext_);
        gRoots.push_back(db->downLoadPaContext_);
    }
    db->backgroundTaskQueue_ = platform::SavesOperationQueue::create(1, "kuv.store.backgroundTasks");
    // The readers' places and the change of user are saved through it: nothing on it waits for the network,
    // and each of its operations counts as a queued save, so the background and the exit wait for it.
    // What the main contexts hold unsaved (a screen's change whose save is still to come) goes up to the
    // file when the application goes to the background; the root's write counts as a queued save.
    std::weak_ptr<DatabaseManager2> weak = db;
    db->saver_ = platform::addSaver([weak] {
        auto self = weak.lock();
        if (!self) return;
        for (const auto& chain : {std::pair{self->backgroundContext_, self->backgroundPaContext_},
                                  std::pair{self->downLoadContext_, self->downLoadPaContext_}}) {
            const ContextPtr middle = chain.first, root = chain.second;
            middle->performAndWait([&] { saveLevel(middle, "Failed to save _context :"); });
            // A root save already queued holds its own count; nothing to write, nothing to wait for.
            if (root->hasChanges()) root->perform([root] { saveLevel(root, "filed save :"); });
        }
    });
    return db;
}

DatabaseManager2::~DatabaseManager2() { psc_.reset(); }

// ---- saving ----

void DatabaseManager2::backgroundSaveContext() {
    saveChain(backgroundChildContext_, backgroundContext_, backgroundPaContext_);
}

void DatabaseManager2::saveDownloadMiddleLater() {
    // A save until it reaches the root's queue: the way to the background and the exit wait for it.
    downLoadContext_->perform([middle = downLoadContext_, root = downLoadPaContext_, save = platform::queuedSave()] {
        saveLevel(middle, "Failed to save _context :");
        root->perform([root] { saveLevel(root, "filed save :"); });
    });
}

void DatabaseManager2::downloadSaveContext() { saveChain(downLoadChildContext_, downLoadContext_, downLoadPaContext_); }

// ---- helpers ----

void DatabaseManager2::performAndWait(const ContextPtr& context, const std::function<void()>& block) {
    if (!context || !block) return;
    if (context->concurrencyType() == ConcurrencyType::MainQueue || !platform::RunLoop::main().isMainThread()) {
        context->performAndWait(block);
        return;
    }
    // The main thread waiting on a private queue: keep the main loop turning meanwhile, since whoever
    // holds that queue may be waiting for the main queue to save a middle context.
    auto done = std::make_shared<std::atomic<bool>>(false);
    context->perform([&block, done] {
        struct Done {
            std::shared_ptr<std::atomic<bool>> flag;
            ~Done() { flag->store(true); }
        } mark{done};
        block();
    });
    while (!done->load()) platform::RunLoop::main().runUntil([&] { return done->load(); }, 60);
}

DatabaseManager2::ContextPtr DatabaseManager2::newWorkerContext(const ContextPtr& parent) {
    auto ctx = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
    ctx->performAndWait([&] {
        ctx->setParentContext(parent);
        ctx->setMergePolicy(MergePolicy::MergeByPropertyObjectTrump);
    });
    return ctx;
}

DatabaseManager2::ContextPtr DatabaseManager2::newBackgroundWorkerContext() const {
    return newWorkerContext(backgroundContext_);
}

DatabaseManager2::ContextPtr DatabaseManager2::newDownLoadWorkerContext() const {
    return newWorkerContext(downLoadContext_);
}

DatabaseManager2::ObjectList DatabaseManager2::fetchWithTemplate(const ContextPtr& context,
                                                                 const std::string& templateName,
                                                                 const platform::Value& variables,
                                                                 std::vector<platform::SortDescriptor> order) {
    if (!context) return {};
    auto request = managedObjectModel()->fetchRequestFromTemplateWithName(templateName, variables);
    if (!request) return {};
    request->setIncludesPropertyValues(true);
    request->setReturnsObjectsAsFaults(false);
    if (!order.empty()) request->setSortDescriptors(std::move(order));
    auto result = context->executeFetchRequest(*request);
    // A failed fetch reads as no records; the error is not reported.
    if (!result.ok()) return {};
    return std::move(result.objects);
}

void DatabaseManager2::onMain(const std::function<void()>& block) {
    // Unrun only once the exit has closed the main loop: the step reads as finding nothing, and a save
    // it carried is counted as unwritten by the hop itself (the next start tells the person).
    if (!platform::dispatchMainSync(block)) platform::log(platform::LogLevel::Warning, "store: a step for the main thread was dropped at exit");
}
