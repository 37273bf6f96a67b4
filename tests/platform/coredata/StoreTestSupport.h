/*
 * Gives a store test its model, record class, contexts and file, so that a case has to spell out
 * only its changes and expectations. The fixture's SetUp comes first, since it binds the main run
 * loop and sets the path that openStore falls back on. makeChain stacks three contexts over one
 * coordinator; records inserted through shelf move up that chain with saveChainAndWait, one save
 * per level. fetchFromDisk then reads the same file through a separate coordinator, so it does not
 * see what is still held in the chain's contexts.
 */
#pragma once
// Shared by the store's tests: a small shelf model, a record class, a three-level context chain
// (private root on the file, main-queue middle, private child) and a temporary directory per test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/coredata/FetchRequest.h"
#include "platform/coredata/ManagedObject.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/ManagedObjectModel.h"
#include "platform/coredata/PersistentStoreCoordinator.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"

namespace storetest {

using namespace platform;

// Typed access to some of the entity's attributes. The key strings have to match those in
// bookshelfAttributes; attributes without an accessor here, such as userId, are reached by key.
class Bookshelf : public ManagedObject {
public:
    std::string comicId() const { return textValue("comicId"); }
    void setComicId(const std::string& v) { setText("comicId", v); }
    std::string comicName() const { return textValue("comicName"); }
    void setComicName(const std::string& v) { setText("comicName", v); }
    std::string coverUrl() const { return textValue("coverUrl"); }
    void setCoverUrl(const std::string& v) { setText("coverUrl", v); }
    bool isHasUpdate() const { return boolValue("isHasUpdate"); }
    void setIsHasUpdate(bool v) { setBool("isHasUpdate", v); }
    bool isNotRead() const { return boolValue("isNotRead"); }
    void setIsNotRead(bool v) { setBool("isNotRead", v); }
    double updateTime() const { return dateValue("updateTime"); }
    void setUpdateTime(double v) { setDate("updateTime", v); }
    // A plain member, not an attribute of the model, so it is not stored with the record.
    int awakeCount = 0;

protected:
    // Counts the calls so that a test can tell an inserted record from a fetched one, for which
    // this hook does not run.
    void awakeFromInsert() override { ++awakeCount; }
};

// Returned by value, so a test can change its copy to build a differing model without touching the
// others.
inline std::vector<AttributeDescription> bookshelfAttributes() {
    return {
        {"comicId", AttributeType::Text},       {"comicName", AttributeType::Text},
        {"coverUrl", AttributeType::Text},      {"type", AttributeType::Text},
        {"latestReadChapterId", AttributeType::Text}, {"userId", AttributeType::Text},
        {"isHasUpdate", AttributeType::Boolean}, {"isNotRead", AttributeType::Boolean},
        {"updateTime", AttributeType::Date},    {"lastReadTime", AttributeType::Date},
        {"chapterCount", AttributeType::Integer64},
    };
}

// The static's initializer runs once per process, even with several threads calling, so both
// shelfModel and SetUp may call this freely.
inline void registerRecordClasses() {
    static bool registered = [] {
        registerManagedObjectClass<Bookshelf>("Bookshelf");
        return true;
    }();
    (void)registered;
}

// Every call builds a new model, and two coordinators opened with the default share no model
// object. Only Bookshelf has a record class registered here; DownloadChapter is read by key.
inline std::shared_ptr<ManagedObjectModel> shelfModel() {
    registerRecordClasses();
    auto m = ManagedObjectModel::create();
    m->addEntity(EntityDescription("Bookshelf", bookshelfAttributes()));
    m->addEntity(EntityDescription("DownloadChapter", {
                                                          {"chapterId", AttributeType::Text},
                                                          {"comicId", AttributeType::Text},
                                                          {"chapterIndex", AttributeType::Integer64},
                                                          {"imageSize", AttributeType::Real},
                                                          {"isFinishDownload", AttributeType::Boolean},
                                                      }));
    // No predicate: the template matches every record of the entity.
    m->addFetchRequestTemplate("GetAllBookshelf", "Bookshelf", nullptr);
    // ID_LIST is a variable to be filled in when the template is used, here with a list because
    // the operator is In; the Equal template below takes a single ID.
    m->addFetchRequestTemplate("GetBookshelfByComicId", "Bookshelf",
                               Predicate::compareVariable("comicId", Predicate::Op::In, "ID_LIST"));
    m->addFetchRequestTemplate("GetDownloadChapterByComicId", "DownloadChapter",
                               Predicate::compareVariable("comicId", Predicate::Op::Equal, "ID"));
    // The same kind of condition as for the bookshelf, but written as text, so the predicate
    // parser is exercised too.
    m->addFetchRequestTemplate("GetDownloadChapterByChapterId", "DownloadChapter", Predicate::parse("chapterId IN $ID_LIST"));
    return m;
}

// Members are destroyed in reverse order, so the chain lets go of child, main and root before the
// coordinator.
struct Chain {
    std::shared_ptr<PersistentStoreCoordinator> psc;
    std::shared_ptr<ManagedObjectContext> root, main, child;
};

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().bindToCurrentThread();
        RunLoop::main().reset();
        registerRecordClasses();
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/kuv-store-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir_ = tmpl;
        path_ = dir_ + "/kuv.sqlite";
    }
    void TearDown() override {
        // Background blocks may still be using the store, so they are waited for before the loop
        // is reset and the directory removed.
        waitForPoolIdle(10);
        RunLoop::main().reset();
        files::removeAll(dir_);
    }

    // A null model stands for shelfModel and an empty path for the test's own file. Calling it
    // twice with the defaults gives two independent coordinators over one file.
    std::shared_ptr<PersistentStoreCoordinator> openStore(std::shared_ptr<ManagedObjectModel> model = nullptr,
                                                          const std::string& path = "") {
        auto psc = PersistentStoreCoordinator::create(model ? model : shelfModel());
        psc->addSQLiteStore(path.empty() ? path_ : path);
        return psc;
    }

    Chain makeChain(std::shared_ptr<PersistentStoreCoordinator> psc = nullptr) {
        Chain c;
        c.psc = psc ? psc : openStore();
        // Only the root is given the coordinator; the other two reach the store through their
        // parents.
        c.root = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
        c.root->setPersistentStoreCoordinator(c.psc);
        c.main = ManagedObjectContext::create(ConcurrencyType::MainQueue);
        c.main->setParentContext(c.root);
        c.child = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
        c.child->setParentContext(c.main);
        return c;
    }

    // A fresh root context on a new coordinator over the same file: what is really on disk.
    std::vector<std::shared_ptr<ManagedObject>> fetchFromDisk(const std::string& entity,
                                                              std::vector<SortDescriptor> sort = {}) {
        auto root = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
        root->setPersistentStoreCoordinator(openStore());
        auto req = FetchRequest::fetchRequestWithEntityName(entity);
        req->setSortDescriptors(std::move(sort));
        return root->executeFetchRequest(*req).objects;
    }

    static std::shared_ptr<FetchRequest> all(const std::string& entity, std::vector<SortDescriptor> sort = {}) {
        auto r = FetchRequest::fetchRequestWithEntityName(entity);
        r->setSortDescriptors(std::move(sort));
        return r;
    }

    static std::shared_ptr<Bookshelf> shelf(const std::shared_ptr<ManagedObjectContext>& ctx, const std::string& comicId,
                                            const std::string& name = "", double updateTime = 0) {
        auto b = ctx->insertNewObject<Bookshelf>("Bookshelf");
        // Not an ASSERT, since those need a function returning void; the failure is recorded and
        // null returned. The record is inserted but not saved.
        EXPECT_NE(nullptr, b);
        if (!b) return nullptr;
        b->setComicId(comicId);
        // With no name given, comic "7" is called "name 7", so records stay distinguishable.
        b->setComicName(name.empty() ? "name " + comicId : name);
        b->setUpdateTime(updateTime);
        return b;
    }

    // Keeps the order of the objects, so a sorted fetch can be compared with a plain list.
    static std::vector<std::string> ids(const std::vector<std::shared_ptr<ManagedObject>>& objects,
                                        const std::string& key = "comicId") {
        std::vector<std::string> out;
        for (auto& o : objects) out.push_back(o->textValue(key));
        return out;
    }

    // Saves the whole chain the way the system does: child, then middle, then the root on its queue.
    void saveChainAndWait(Chain& c) {
        // Bottom up, because a save hands changes only to the parent: saving main before child
        // would leave the child's changes behind.
        ASSERT_TRUE(c.child->save().ok());
        ASSERT_TRUE(c.main->save().ok());
        std::atomic<bool> done{false};
        StoreError err;
        c.root->perform([&] {
            // err is written before the atomic flag is set, so the waiting thread sees the
            // finished result once it sees done.
            err = c.root->save();
            done = true;
        });
        // Runs the loop instead of blocking, so that work sent to the main queue during the root's
        // save can still be served.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }, 10));
        ASSERT_TRUE(err.ok()) << err.description();
    }

    std::string dir_;
    std::string path_;
};

}  // namespace storetest
