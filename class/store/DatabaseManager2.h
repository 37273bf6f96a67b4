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

#include "class/service/LoginGeneration.h"
#include "class/store/RemovalMemory.h"
#include "class/store/DownloadChapter1.h"
#include "class/store/DownloadComic1.h"
#include "platform/coredata/FetchRequest.h"
#include "platform/foundation/Value.h"

namespace platform {
class ManagedObject;
class ManagedObjectContext;
class ManagedObjectModel;
class Operation;
class OperationQueue;
class SavesOperationQueue;
class PersistentStoreCoordinator;
}  // namespace platform

class DownloadChapter;
class DownloadComic;
class Bookmark;
class ReadHistory;
class RecentReadInfo;
class Bookshelf;
class BookTmpShelf;
class Bookshelf1;
class Comic1;
class Chapter1;
class Page1;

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
    // At the program's end, after its last save: folds the store's journal back into the file (the
    // process ends without closing the file). Opens no store when none is open.
    static bool checkpointStore();
    // At the program's end, before it waits for the writes of stored data: each root context still
    // holding changes that a failed save left there tries once more to write them, counted among the
    // writes the exit waits for; so do the kept writes of the client's records (platform::KeptWrites).
    // What the person did is not dropped for want of a later save; what still fails is told at the next
    // start.
    static void writeKeptChangesBeforeExit();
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
    const std::shared_ptr<platform::SavesOperationQueue>& backgroundTaskQueue() const { return backgroundTaskQueue_; }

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
    // The chapters whose ids are listed, unordered, every field: one fetch however many are asked.
    std::vector<std::shared_ptr<DownloadChapter1>> inThreadGetDownloadChapterWithChapterIdList(
        const std::vector<std::string>& chapterIds);
    // Inserts each chapter: id, name, comic, position, page count and size; no saved ids, not finished.
    void inMainAddDownlaodChapterList(const std::vector<std::shared_ptr<DownloadChapter1>>& chapters);
    void inMainAddDownlaodChapter(const std::shared_ptr<DownloadChapter1>& chapter);
    void inThreadAddDownlaodChapterList(const std::vector<std::shared_ptr<DownloadChapter1>>& chapters);
    // Copies page count, saved ids and the finished flag into the chapter's first record, if any.
    void inThreadUpdateDownloadChapter(const std::shared_ptr<DownloadChapter1>& chapter);
    // Both updates above in one save, so the chapter's saved ids and the comic's counters reach the
    // file together (a process killed between two saves would leave them disagreeing).
    void inThreadUpdateDownloadChapter_andComic(const std::shared_ptr<DownloadChapter1>& chapter,
                                                const std::shared_ptr<DownloadComic1>& comic);
    // One saved file's read-change-write: the chapter's record (every field) and its comic's record
    // (counters) are read once, in one private context, handed to `change` as plain records, and the
    // chapter's page count, saved ids and finished flag and the comic's counters are stored back with
    // one save. Reading and writing through the same context spares fetching both records twice for
    // every file of a download. Answers the changed records; the chapter is nil when it has no record
    // (then nothing is changed or stored), the comic nil when the comic has none.
    struct ChangedDownloadRecords {
        std::shared_ptr<DownloadChapter1> chapter;
        std::shared_ptr<DownloadComic1> comic;
    };
    ChangedDownloadRecords inThreadChangeDownloadChapter_andComic(
        const Text& chapterId, const Text& comicId, const std::function<void(DownloadChapter1&, DownloadComic1*)>& change);
    // Deletes every record whose chapter id is among the elements' ids.
    void inMainDeleteDownloadChapterList(const std::vector<std::shared_ptr<DownloadChapter1>>& chapters);
    void inMainDeleteDownloadChapterList(const std::vector<std::shared_ptr<DownloadChapter>>& chapters);
    void inMainDeleteDownloadChapter(const std::shared_ptr<DownloadChapter1>& chapter);
    void inThreadDeleteDownloadChapterList(const std::vector<std::shared_ptr<DownloadChapter1>>& chapters);
    void inMainDelAllDownloadChapter();

    // ===================== Bookmarks and reading positions (reading chain) =====================
    // Results are the stored records themselves, for use on their context's thread. A comic id that is
    // not a text (nullopt) gives nil without a fetch.
    using BookmarkList = std::vector<std::shared_ptr<Bookmark>>;

    // Every bookmark, newest first (main thread).
    BookmarkList getBookmark();
    // The comic's bookmarks, newest first; nil for a missing id.
    std::optional<BookmarkList> getBookmarkWithComic(const Text& comicId);
    // Inserts a bookmark on the page, stamped now, pushed to the file; nil when an argument is missing.
    std::shared_ptr<Bookmark> addBookmarkWithComic_chapter_page(const std::shared_ptr<Comic1>& comic,
                                                                const std::shared_ptr<Chapter1>& chapter,
                                                                const std::shared_ptr<Page1>& page);
    void deleteBookmark(const std::shared_ptr<Bookmark>& bookmark);

    // The first position of the comic, or nil.
    std::shared_ptr<ReadHistory> inMainGetReadHistoryWithComic(const Text& comicId);
    std::shared_ptr<ReadHistory> inThreadGetReadHistoryWithComic(const Text& comicId);
    // Insert without looking first (callers look up and update), then the chain save.
    std::shared_ptr<ReadHistory> inMainAddReadHistoryWithComic_chapter_page(const std::shared_ptr<Comic1>& comic,
                                                                            const std::shared_ptr<Chapter1>& chapter,
                                                                            const std::shared_ptr<Page1>& page);
    std::shared_ptr<ReadHistory> inThreadAddReadHistoryWithComic_chapter_page(const std::shared_ptr<Comic1>& comic,
                                                                              const std::shared_ptr<Chapter1>& chapter,
                                                                              const std::shared_ptr<Page1>& page);
    void inMainUpdateReadHistory_chapter_page(const std::shared_ptr<ReadHistory>& history,
                                              const std::shared_ptr<Chapter1>& chapter,
                                              const std::shared_ptr<Page1>& page);
    void inThreadUpdateReadHistory_chapter_page(const std::shared_ptr<ReadHistory>& history,
                                                const std::shared_ptr<Chapter1>& chapter,
                                                const std::shared_ptr<Page1>& page);
    void inMainUpdateReadHistoryNewInfo_chapter_page(const std::shared_ptr<ReadHistory>& history, const Text& chapterId,
                                                     const Text& pageId);
    // Creates or updates the comic's position, read at readTime (Unix seconds), in backgroundChildContext
    // without saving: the change reaches the file with that context's next save. A position read later
    // on this device is left as it is.
    void inThreadUpdateReadHistoryWithComicID_withChapterID_withPageID(const Text& comicId, const Text& chapterId,
                                                                       const Text& pageId, double readTime);

    // ===================== Bookshelf and temporary shelf (reading chain) =====================
    using BookshelfList = std::vector<std::shared_ptr<Bookshelf>>;
    using BookTmpShelfList = std::vector<std::shared_ptr<BookTmpShelf>>;
    using Bookshelf1List = std::vector<std::shared_ptr<Bookshelf1>>;

    // A date stays; anything else (missing, null, text, number) is the distant past.
    static double checkDate(const std::optional<double>& value);

    // Adds to the shelf (logged in, below 600) or the temporary shelf (below 10); capacity tested once
    // before the first record; a full shelf is told by a HUD or an alert. Answers whether the records
    // went to the shelf the user sees (not full, and not moved to the temporary shelf of a logged-in
    // user). Main thread.
    bool inMainAddBookshelfWithBookshelfList(const Bookshelf1List& list);
    // Copies each record into its shelf entry (logged in) or temporary entry (logged out); one chain save.
    void inMainUpdateBookshelfWithBookshelfList(const Bookshelf1List& list);
    // Copies one record into the comic's shelf entry: on downLoadContext, or in the given context.
    void inMainUpdateBookshelfWithBookshlef1(const std::shared_ptr<Bookshelf1>& record);
    void inThreadUpdateBookshelfWithGCD_withBookshlef1(const ContextPtr& context,
                                                       const std::shared_ptr<Bookshelf1>& record);
    // Deletes the comic's entry (shelf or temporary shelf by login), then posts "finishSync".
    void inMainDeleteBookshelf(const std::shared_ptr<Bookshelf1>& record);
    // Deletes the entries of all the records the same way with one save through the chain, then posts
    // "finishSync" once (also for an empty list). Main thread.
    void inMainDeleteBookshelves(const Bookshelf1List& records);
    // Delete the first shelf entry of a text id (anything else does nothing), saved.
    void inThreadDeleteBookshelfID(const platform::Value& comicId);
    void inThreadDeleteBookshelfID_withContext(const platform::Value& comicId, const ContextPtr& context);
    // By-id look-ups. A list look-up answers nil unless given a list; a single look-up turns a
    // missing, null or numeric id into "" (matches nothing), except the GCD form, which answers nil
    // for a missing id and reads a number as its decimal text.
    std::optional<BookshelfList> inMainGetBookshelfWithComicIdList(const platform::Value& comicIds);
    std::shared_ptr<Bookshelf> inMainGetBookshelfWithComicId(const platform::Value& comicId);
    std::shared_ptr<Bookshelf> inThreadGetBookshelfWithComicIdGCD_withContext(const platform::Value& comicId,
                                                                              const ContextPtr& context);
    // All shelf entries in display order.
    BookshelfList inMainGetAllBookshelf();
    // The shelf entries whose comic has an update, in display order.
    BookshelfList inMainGetUpdatedBookshelf();
    // Their number, without making the records (0 when the store cannot be read).
    long inMainCountUpdatedBookshelf();
    // The number of stored entries of the shelf (temporary: of the temporary shelf), read from the
    // store without making the entries (main thread).
    long inMainCountShelfEntries(bool temporary);
    BookshelfList inThreadGetAllBookshelfWithContext(const ContextPtr& context);
    BookshelfList inThreadGetAllBookshelf();
    void inMainUpdateBookTmpShelfWithBookshelfList_WithSync(const Bookshelf1List& list, bool sync);

    // Temporary shelf: one new entry per record, no capacity test, then "finishSync".
    void inMainAddBookTmpShelfWithBookshelfList(const Bookshelf1List& list);
    // When found: posts "finishSync", then deletes and saves.
    void inMainDeleteBookTmpShelf(const std::shared_ptr<Bookshelf1>& record);
    void inMainDeleteBookTmpShelf_isUpdate(const std::shared_ptr<Bookshelf1>& record, bool update);
    void inThreadDeleteBookTmpshelfWithComicIDStr(const platform::Value& comicId);
    std::optional<BookTmpShelfList> inMainGetBookTmpShelfWithComicIdList(const platform::Value& comicIds);
    std::shared_ptr<BookTmpShelf> inMainGetBookTmpShelfWithComicId(const platform::Value& comicId);
    std::shared_ptr<BookTmpShelf> inThreadGetBookTmpShelfWithComicId_withContext(const platform::Value& comicId,
                                                                                const ContextPtr& context);
    std::shared_ptr<BookTmpShelf> inThreadGetBookTmpShelfWithComicId(const platform::Value& comicId);
    BookTmpShelfList inMainGetAllTmpBookshelf();
    BookTmpShelfList inThreadGetAllTmpBookshelfWithContext(const ContextPtr& context);
    BookTmpShelfList inThreadGetAllTmpBookshelf();

    // Entries from server information: the context forms overwrite the comic's entry when there is one;
    // the others always insert. Each saved at once.
    void inThreadAddBookshelfWithServiceInfo_withContext(const std::shared_ptr<Bookshelf1>& record,
                                                         const ContextPtr& context);
    void inThreadAddBookTmpshelfWithServiceInfo_withContext(const std::shared_ptr<Bookshelf1>& record,
                                                            const ContextPtr& context);
    void inThreadAddBookshelfWithServiceInfo(const std::shared_ptr<Bookshelf1>& record);
    void inThreadAddBookTmpshelfWithServiceInfo(const std::shared_ptr<Bookshelf1>& record);
    void inMainAddBookshelfWithServiceInfo(const std::shared_ptr<Bookshelf1>& record);

    // The server shelf merge (a worker thread, in practice the background queue): the stored shelf
    // made to match the user's cloud shelf (a list of server shelf maps), what does not fit going to
    // the temporary shelf; stamps the sync, tells the outcome and posts "finishSync". An empty list
    // changes nothing.
    void inThreadUpdateBookshelfToServiceBookshelfGCD_WithShow(const platform::Value& list, bool show);
    // The same for a sync's reply, applied only in the login that asked (`login`), to a request that
    // left at `sentAt`: a row the person added or changed since, and a comic the person took off since,
    // keep the person's change. `updateRecords` are the account's update records the sync fetched with
    // its request when the device had none (Missing when it fetched none): they go under the records
    // present before any row is filled.
    void inThreadUpdateBookshelfToServiceBookshelfGCD_WithShow_sentAt(const platform::Value& list, bool show,
                                                                      double sentAt,
                                                                      const platform::Value& updateRecords,
                                                                      const SameLogin& login);

    // The store's 2-second text HUD over the application's window, put up on the main queue.
    static void showTextHUDForTwoSeconds(const std::string& text);

    // ===================== Recent-read list (reading chain) =====================
    // At most 30 records, most recent reading first. History maps (a server entry, or what a closing
    // reader builds) fill records by key: texts that are absent, null or a number read "", integers
    // read their 32-bit value (null 0), dates whole Unix seconds (absent or null: 1970-01-01).
    using RecentReadList = std::vector<std::shared_ptr<RecentReadInfo>>;

    RecentReadList inThreadGetRecentReadInfo();
    RecentReadList inThreadGetRecentReadInfoWithContext(const ContextPtr& context);
    // The comic's record, or nil (nil without a fetch for a missing id).
    std::shared_ptr<RecentReadInfo> inThreadGetRecentReadInfoWithComic(const Text& comicId);
    // Inserts a record from the comic, chapter and page, read now; then the chain save.
    std::shared_ptr<RecentReadInfo> inThreadAddRecentReadInfoWithComic_chapter_page(
        const std::shared_ptr<Comic1>& comic, const std::shared_ptr<Chapter1>& chapter,
        const std::shared_ptr<Page1>& page);
    std::shared_ptr<RecentReadInfo> inMainAddRecentReadInfoWithComic_chapter_page(
        const std::shared_ptr<Comic1>& comic, const std::shared_ptr<Chapter1>& chapter,
        const std::shared_ptr<Page1>& page);
    // Rewrites chapter, page and time in the record's own context, then pushes on backgroundContext
    // (a record of the long-lived child waits there for that context's next save).
    void inMainUpdateRecentReadInfo_chapter_page_WithComic(const std::shared_ptr<RecentReadInfo>& record,
                                                           const std::shared_ptr<Chapter1>& chapter,
                                                           const std::shared_ptr<Page1>& page,
                                                           const std::shared_ptr<Comic1>& comic);
    void inThreadDeleteRecentReadInfo(const std::shared_ptr<RecentReadInfo>& record);
    void inMainDeleteRecentReadInfo(const std::shared_ptr<RecentReadInfo>& record);
    // Deletes every stored record whose comic id is listed (the history page's selected rows).
    void inMainDeleteRecentReadInfoWithArray(const std::vector<std::string>& comicIds);
    // Deletes every record; with the flag and something deleted, "历史记录清除成功^_^".
    void inThreadDeleteAllReadInfoWithShowAlert_withContext(bool showAlert, const ContextPtr& context);
    void inThreadDeleteAllReadInfoWithShowAlert(bool showAlert);

    // Fills from history maps (nothing saved: the caller saves the context).
    void inThreadAddReadInfoToContextWithDict_withContext(const platform::Value& dict, const ContextPtr& context);
    void inThreadUpdateRecentReadInfoWithGCDWithContext_withDict(const ContextPtr& context,
                                                                 const platform::Value& dict);
    // Stores a closing reader's map in backgroundChildContext (update and chain save, or insert and push).
    void inThreadAddReadInfoToContextWhenBack(const platform::Value& dict);
    // Merges the server's history list into the store and trims it to 30.
    void inThreadUpdateReadInfoToServiceReadInfo_withShow(const platform::Value& list, bool show);
    // The same for the reply to a request that left at `sentAt`: a comic the person read since keeps the
    // person's record, and one the person deleted from the list since is not brought back.
    void inThreadUpdateReadInfoToServiceReadInfo_withShow_sentAt(const platform::Value& list, bool show,
                                                                 double sentAt, const SameLogin& login);
    // Reads the history reply's envelope: merges on success, tells the user about refusals.
    void inThreadUpdateReadInfoToDBFromServerNewGCD_WithShow(const platform::Value& reply, bool show);
    // The same for a sync's reply, in the login that asked.
    void inThreadUpdateReadInfoToDBFromServerNewGCD_WithShow_sentAt(const platform::Value& reply, bool show,
                                                                    double sentAt, const SameLogin& login);
    // The comic ids the person deleted from the recent-read list at or after `since` (this process's
    // memory): a history reply whose request left before does not bring them back.
    static std::vector<std::string> recentReadsRemovedSince(double since);

    // ===================== Change of user =====================
    // After a login or logout (an operation of backgroundTaskQueue): wipes the recent reads and the
    // shelf (the temporary shelf, bookmarks, positions and downloads stay) and, when somebody is now
    // logged in, queues the two sync tasks before returning.
    void inThreadChangeUser();
    // Main thread: queues the shelf sync, then the reading-history sync, whose end (whatever its
    // outcome) posts "UserIsLoginOrLogOut" from the queue's worker thread.
    void syncBookShellfInfo();
    // The two sync tasks, shelf first, are made above the store (they show alerts and HUDs): common
    // fills this at launch. With nothing filled the change of user logs an error, queues nothing and
    // posts "UserIsLoginOrLogOut" at once.
    using AccountSyncTasks = std::function<std::vector<std::shared_ptr<platform::Operation>>()>;
    static void setAccountSyncTasks(AccountSyncTasks make);

    // What an ending of an account could not hand to the service stays on the device for that
    // account's next login, where the change of user puts it back before the sync tasks send it.
    // The given shelf rows replace what the account kept (worker thread, before the wipe removes them,
    // so no row is ever only in flight); returns how many are kept.
    size_t inThreadKeepShelfForUser(const std::string& userId, const BookshelfList& rows);
    // What the ending of an account kept for it, as it is sent: the account it was kept for (empty when
    // nothing could be kept for a known account), the rows in the server's shelf form and the update
    // records (Missing when none).
    struct KeptAtEnding {
        std::string userId;
        platform::Value rows;
        platform::Value records;
    };
    // The ending of the account whose rows the lists hold, on the store's queue (so no sync's apply can
    // come between), and the only way the lists are wiped: the given rows (the shelf, read on the queue)
    // and the device's update records are kept for `userId`, else for the account the lists were filled
    // for (accountOfShelfOnDevice: an account whose ending never ran, as when its login file could not be
    // read), and the update records leave the device; then the lists are wiped. Rows of an account that
    // cannot be known are kept apart (kUnknownAccount) and the person is told; none is dropped unsaid.
    KeptAtEnding inThreadEndAccountLists(const std::string& userId, const BookshelfList& rows);
    // The account a login's change of user filled the device's shelf for; empty once an ending kept its
    // rows, or when nobody's are there. Kept in the user defaults, apart from the login file.
    static std::string accountOfShelfOnDevice();
    static void setAccountOfShelfOnDevice(const std::string& userId);
    // Where rows whose account cannot be known are kept (never any account's id).
    static constexpr const char* kUnknownAccount = "(unknown)";
    static constexpr const char* kUnknownAccountKeptNotice = "书架上有未同步的漫画无法确认所属账号，已保存在本机";
    // Forgets the kept rows of the comics the service took; returns how many rows stay kept.
    static size_t forgetKeptShelfRowsForUser(const std::string& userId, const std::vector<std::string>& taken);
    // The answer to an ending's send forgets only what that send carried: the kept rows that are still
    // the ones sent, of comics the service took (a row kept since by a later ending stays), and the kept
    // update records while they are still the list sent (the service keeps one whole list per account,
    // so a list kept since, even one that holds these, stays whole). Answer how many rows stay kept,
    // and whether the records were forgotten.
    static size_t forgetKeptShelfRowsSentForUser(const std::string& userId, const platform::Value& sentRows,
                                                 const std::vector<std::string>& taken);
    static bool forgetKeptUpdateRecordsSentForUser(const std::string& userId, const platform::Value& sentRecords);
    // The comic update records (the "UpdateTimeArr" list); an empty list forgets what was kept.
    static void keepUpdateRecordsForUser(const std::string& userId, const platform::Value& records);
    // The kept shelf rows and update records of one account, as maps in the server's shelf form and
    // as the records list; Missing when nothing is kept.
    static platform::Value keptForUser(const std::string& userId);
    // Comics the account's shelf has lost on this device whose deletion the service may not have yet:
    // kept before the deletion is sent and forgotten once the service took it, so the account's next
    // whole-shelf sync sends the ones still kept instead of taking the comics back.
    // Each is kept with the time the person deleted it, which is the time its record carries (a
    // later add of the comic elsewhere wins over it).
    struct ShelfDelete {
        std::string comicId;
        double deletedAt = 0;
    };
    static void keepShelfDeletesForUser(const std::string& userId, const std::vector<std::string>& comicIds,
                                        double deletedAt);
    static std::vector<ShelfDelete> shelfDeletesForUser(const std::string& userId);
    // Forgets the deletions the service took, each as it was kept: a comic deleted again since (kept with
    // its newer time) stays kept until that deletion is taken too. An id kept without a time (older files)
    // goes with its comic.
    static void forgetShelfDeletesForUser(const std::string& userId, const std::vector<ShelfDelete>& taken);

    // The comic ids the person took off the account's shelf on this device at or after `since` (this
    // process's memory, dropped at a change of account): a sync's reply that left before does not
    // bring them back.
    static std::vector<std::string> shelfRemovedSince(double since);
    // Marks a shelf row's comic as taken off by the person now.
    static void noteShelfRemoved(const std::string& comicId);
    // The account's update records ("UpdateTimeArr") with `incoming` added under them: a comic's record
    // already there stands, the others are added. Written through; answers the list stored.
    static platform::Value addUpdateRecordsUnderPresent(const platform::Value& incoming);

private:
    DatabaseManager2() = default;
    // The merges themselves; the public forms above say whose reply they may take.
    void mergeServerShelf(const platform::Value& list, bool show, double sentAt, const platform::Value& updateRecords);
    void mergeServerHistory(const platform::Value& list, bool show, double sentAt);
    void readServerHistoryReply(const platform::Value& reply, bool show, double sentAt);
    void restoreKeptForUser(const std::string& userId, const ContextPtr& context);
    KeptAtEnding keepForEndingAccount(const std::string& userId, const BookshelfList& rows);
    // The account's lists on the device wiped (worker thread): the recent reads and the shelf, and the
    // memory of what the person removed from them; the temporary shelf, bookmarks, positions and
    // downloads stay. Only after their rows were kept (inThreadEndAccountLists).
    void wipeAccountLists();
    // What the person removed since a sync left, per list: dropped at a change of account.
    static RemovalMemory& shelfRemovals();
    static RemovalMemory& recentReadRemovals();
    static ContextPtr newWorkerContext(const ContextPtr& parent);
    // Saves the download chain's main context on the main queue, then its root on the root's queue;
    // nobody waits.
    void saveDownloadMiddleLater();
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
    std::shared_ptr<platform::SavesOperationQueue> backgroundTaskQueue_;
    ContextPtr downLoadPaContext_;
    ContextPtr downLoadChildContext_;
    ContextPtr backgroundPaContext_;
    ContextPtr backgroundChildContext_;
    // Registered with the platform's savers: on the way to the background the main contexts' changes go
    // to the file (ProgramExit.h).
    std::shared_ptr<void> saver_;
};
