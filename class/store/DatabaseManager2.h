#pragma once
// The on-device record store: one coordinator over "kuv.sqlite" in the user data directory and two
// chains of three contexts each: the reading chain (shelf, temporary shelf, bookmarks, reading
// positions, recent reads) and the download chain (download records).
//
//   chain     root (private, writes the file)   middle (main queue)    child (private, long-lived)
//   reading   backgroundPaContext               backgroundContext      backgroundChildContext
//   download  downLoadPaContext                 downLoadContext        downLoadChildContext
//
// The rule for its operations:
//  - inMain… and unprefixed operations: the main thread, the chain's main-queue context (called from
//    another thread they wait for the main queue);
//  - inThread… operations: a worker thread, on a short-lived private context under the main-queue
//    context made for the call, or on the chain's long-lived child where the operation says so; the
//    work on a long-lived child always runs on that child's own queue, one caller at a time;
//  - …WithContext operations: the caller's context.
// Each change is pushed up to the file at once (Faulter); the main thread never waits for the disk.
// Failures are logged and read as no record; nothing throws.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "class/store/DownloadChapter1.h"
#include "class/store/DownloadComic1.h"
#include "platform/coredata/FetchRequest.h"
#include "platform/foundation/Value.h"

namespace platform {
class ManagedObject;
class ManagedObjectContext;
class ManagedObjectModel;
class OperationQueue;
class PersistentStoreCoordinator;
}  // namespace platform

class DownloadChapter;
class DownloadComic;

class DatabaseManager2 : public std::enable_shared_from_this<DatabaseManager2> {
public:
    using Text = std::optional<std::string>;
    using ContextPtr = std::shared_ptr<platform::ManagedObjectContext>;
    using ObjectList = std::vector<std::shared_ptr<platform::ManagedObject>>;

    // ---- set-up (process-wide model and coordinator) ----
    // Loads the model and opens the store file; at launch, on the main thread, once the user data
    // directory exists.
    static void initializeDB();
    static std::shared_ptr<const platform::ManagedObjectModel> managedObjectModel();
    // Made on the first call over PersistenceManager::dbFile(); when the file cannot be opened the
    // coordinator stays without a store (fetches read nothing, root saves fail and are logged).
    static std::shared_ptr<platform::PersistentStoreCoordinator> persistentStoreCoordinator();
    // Tests: forgets the coordinator, so the next request opens the store file of the sandbox then set.
    static void resetForTests();

    // The six contexts and the background task queue. Made once, by PersistenceManager.
    static std::shared_ptr<DatabaseManager2> init();
    ~DatabaseManager2();
    DatabaseManager2(const DatabaseManager2&) = delete;
    DatabaseManager2& operator=(const DatabaseManager2&) = delete;

    const std::shared_ptr<std::mutex>& lock() const { return lock_; }
    void setLock(std::shared_ptr<std::mutex> l) { lock_ = std::move(l); }
    const std::shared_ptr<platform::PersistentStoreCoordinator>& PSC() const { return psc_; }
    void setPSC(std::shared_ptr<platform::PersistentStoreCoordinator> psc) { psc_ = std::move(psc); }
    const ContextPtr& downLoadContext() const { return downLoadContext_; }
    const ContextPtr& backgroundContext() const { return backgroundContext_; }
    const ContextPtr& downLoadPaContext() const { return downLoadPaContext_; }
    const ContextPtr& downLoadChildContext() const { return downLoadChildContext_; }
    const ContextPtr& backgroundPaContext() const { return backgroundPaContext_; }
    const ContextPtr& backgroundChildContext() const { return backgroundChildContext_; }
    // One operation at a time: sync tasks, history saves, the change of user.
    const std::shared_ptr<platform::OperationQueue>& backgroundTaskQueue() const { return backgroundTaskQueue_; }

    // Saves a chain: child, then middle (on the main queue), then the root on its own queue without
    // waiting. A failed level is logged and does not stop the levels above.
    void backgroundSaveContext();
    void downloadSaveContext();

    // ---- helpers for the operations ----
    // Runs the block on the context's queue and waits for it. On the main thread the main loop keeps
    // turning while it waits, so a worker that holds the context's queue and waits for the main queue
    // can finish (no deadlock).
    static void performAndWait(const ContextPtr& context, const std::function<void()>& block);
    // The work of a long-lived child: on that child's queue, one caller at a time, the caller waiting.
    // Every operation that uses backgroundChildContext or downLoadChildContext runs its whole body
    // (fetches, changes and the push or chain save) inside one of these; a nested call from inside
    // runs at once.
    void performOnBackgroundChild(const std::function<void()>& block) { performAndWait(backgroundChildContext_, block); }
    void performOnDownLoadChild(const std::function<void()>& block) { performAndWait(downLoadChildContext_, block); }
    // A new private context under the reading or the download chain's main-queue context, for one call.
    ContextPtr newBackgroundWorkerContext() const;
    ContextPtr newDownLoadWorkerContext() const;
    // Fetch from a template of the model with its variables (e.g. {"ID": "12"}), fully populated, in
    // the given order; an empty list when the fetch fails or the template is unknown.
    static ObjectList fetchWithTemplate(const ContextPtr& context, const std::string& templateName,
                                        const platform::Value& variables = platform::Value(),
                                        std::vector<platform::SortDescriptor> order = {});

    // ===================== Download records (download chain) =====================
    // Reads return new plain records; writes take plain records. A missing id or record makes a getter
    // answer nil (an empty list) and any other operation do nothing.

    // All comics, oldest registration first, every field.
    std::vector<std::shared_ptr<DownloadComic1>> getAllDownloadComic();
    // The first record of the comic: id, name, cover and the eight counters (not the chapter name).
    std::shared_ptr<DownloadComic1> inMainGetDownloadComicWithComic(const Text& comicId);
    std::shared_ptr<DownloadComic1> inThreadGetDownloadComicWithComic(const Text& comicId);
    // Inserts a record with the id, name and cover, registered now, counters 0 (never looks first).
    void inMainAddDownlaodComicWithComic(const std::shared_ptr<DownloadComic1>& comic);
    void inThreadAddDownlaodComicWithComic(const std::shared_ptr<DownloadComic1>& comic);
    // Copies the chapter name and the eight counters into the comic's first record, if there is one.
    void inMainUpdateDownlaodComicWithComic(const std::shared_ptr<DownloadComic1>& comic);
    void inThreadUpdateDownlaodComicWithComic(const std::shared_ptr<DownloadComic1>& comic);
    // Deletes every record of the comic (the thread form on the download chain's long-lived child).
    void inMainDelDownLoadComicID(const Text& comicId);
    void inThreadDelDownLoadComicID(const Text& comicId);
    // Deletes the records of the listed comics; an element without an id is given "" first.
    void inMainDelDownLoadComic(const std::vector<std::shared_ptr<DownloadComic1>>& comics);
    void inMainDelDownLoadComic(const std::vector<std::shared_ptr<DownloadComic>>& comics);

    // All chapters, unordered, every field.
    std::vector<std::shared_ptr<DownloadChapter1>> inMainGetAllDownloadChapter();
    // The comic's chapters by position, every field.
    std::vector<std::shared_ptr<DownloadChapter1>> inMainGetAllDownloadChapterWichComicID(const Text& comicId);
    // The comic's chapters, unordered, every field but imageType.
    std::vector<std::shared_ptr<DownloadChapter1>> inMainGetDownloadChapterWithComicId(const Text& comicId);
    std::vector<std::shared_ptr<DownloadChapter1>> inThreadGetDownloadChapterWithComicId(const Text& comicId);
    // The chapters whose ids are listed, unordered, every field but imageType.
    std::vector<std::shared_ptr<DownloadChapter1>> inMainGetDownloadChapterWithChapterIdList(
        const std::vector<std::string>& chapterIds);
    // One chapter (every field but imageType), or nil.
    std::shared_ptr<DownloadChapter1> inMainGetDownloadChapterWithChapterId(const Text& chapterId);
    // One chapter with every field, or nil.
    std::shared_ptr<DownloadChapter1> inThreadGetDownloadChapterWithChapterId(const Text& chapterId);
    // Inserts each chapter: id, name, comic, position, page count and size; no saved ids, not finished.
    void inMainAddDownlaodChapterList(const std::vector<std::shared_ptr<DownloadChapter1>>& chapters);
    void inMainAddDownlaodChapter(const std::shared_ptr<DownloadChapter1>& chapter);
    void inThreadAddDownlaodChapterList(const std::vector<std::shared_ptr<DownloadChapter1>>& chapters);
    // Copies page count, saved ids and the finished flag into the chapter's first record, if any.
    void inThreadUpdateDownloadChapter(const std::shared_ptr<DownloadChapter1>& chapter);
    // Deletes every record whose chapter id is among the elements' ids.
    void inMainDeleteDownloadChapterList(const std::vector<std::shared_ptr<DownloadChapter1>>& chapters);
    void inMainDeleteDownloadChapterList(const std::vector<std::shared_ptr<DownloadChapter>>& chapters);
    void inMainDeleteDownloadChapter(const std::shared_ptr<DownloadChapter1>& chapter);
    void inThreadDeleteDownloadChapterList(const std::vector<std::shared_ptr<DownloadChapter1>>& chapters);
    void inMainDelAllDownloadChapter();

private:
    DatabaseManager2() = default;
    static ContextPtr newWorkerContext(const ContextPtr& parent);
    // Runs main operations on the main queue (at once when already there).
    static void onMain(const std::function<void()>& block);
    std::shared_ptr<DownloadComic1> getDownloadComic(const ContextPtr& context, const std::string& comicId);
    void addDownloadComic(const ContextPtr& context, const DownloadComic1& comic);
    void updateDownloadComic(const ContextPtr& context, const DownloadComic1& comic);
    void deleteDownloadComics(const ContextPtr& context, const std::string& templateName, const platform::Value& vars);
    void addDownloadChapters(const ContextPtr& context, const std::vector<std::shared_ptr<DownloadChapter1>>& chapters);
    void deleteDownloadChapters(const ContextPtr& context, const std::vector<std::string>& chapterIds);
    std::vector<std::shared_ptr<DownloadChapter1>> chaptersWithComicId(const ContextPtr& context,
                                                                        const std::string& templateName,
                                                                        const std::string& comicId,
                                                                        bool ordered, bool withImageType);

    std::shared_ptr<std::mutex> lock_;
    ContextPtr downLoadContext_;
    ContextPtr backgroundContext_;
    std::shared_ptr<platform::PersistentStoreCoordinator> psc_;
    std::shared_ptr<platform::OperationQueue> backgroundTaskQueue_;
    ContextPtr downLoadPaContext_;
    ContextPtr downLoadChildContext_;
    ContextPtr backgroundPaContext_;
    ContextPtr backgroundChildContext_;
};
