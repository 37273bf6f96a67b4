/*
 * Keeps the shelf list in memory and fills it lazily: a reload only empties the list and marks it
 * unread, and the next reader on the main thread fetches the rows. The login state at that moment
 * picks the account shelf or the temporary one. One mutex guards the list, the update count and
 * the unread mark; it is not recursive, so store calls, notices and calls between the manager's
 * own methods happen with it released.
 */
#include "class/store/BookshelfManager.h"

#include <algorithm>

#include "class/store/ShelfSession.h"
#include "class/store/Bookshelf1.h"
#include "class/model/User.h"
#include "class/store/BookTmpShelf.h"
#include "class/store/Bookshelf.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/PersistenceManager.h"
#include "class/store/StoreNotices.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"

void BookshelfManager::getAllBookshelfFromDB() {
    if (platform::RunLoop::main().isMainThread()) {
        reloadOnMain();
        return;
    }
    // A queued reload does not keep the manager alive: if the last owner lets go first, lock()
    // gives null and nothing runs.
    std::weak_ptr<BookshelfManager> weak = weak_from_this();
    platform::dispatchMain([weak] {
        if (auto self = weak.lock()) self->reloadOnMain();
    });
}

// latestCount_ keeps its old value here; readStore replaces it along with the list. The inner
// block releases the lock before the post, so a listener may call straight back into the manager.
void BookshelfManager::reloadOnMain() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shelf_.clear();
        unread_ = true;
    }
    // The application shell's badge counts the updated entries in the store, not in the list.
    kBookshelfLatestCountChanged.post();
}

void BookshelfManager::loadIfNeeded() { ensureLoaded(); }

void BookshelfManager::ensureLoaded() const {
    bool unread;
    {
        // The flag is copied and the lock dropped because readStore takes the same mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        unread = unread_;
    }
    // The store's main context is the main thread's; elsewhere the list is as last read.
    if (unread && platform::RunLoop::main().isMainThread()) const_cast<BookshelfManager*>(this)->readStore();
}

// Builds the records without the lock, then puts list, count and mark in place together, so
// another thread sees either the old set or the new one. With no database the result is an empty
// list that counts as read until the next reload.
void BookshelfManager::readStore() {
    // A logged-in user sees the stored shelf in its display order, anybody else the temporary shelf.
    std::vector<std::shared_ptr<Bookshelf1>> loaded;
    auto db = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
    auto session = ShelfSession::current();
    auto user = session ? session->user() : nullptr;
    auto fill = [&loaded](const auto& entries) {
        loaded.reserve(entries.size());
        for (const auto& entry : entries) {
            auto record = std::make_shared<Bookshelf1>();
            record->updateInfo(*entry);
            loaded.push_back(std::move(record));
        }
    };
    if (db && user && user->isLogin())
        fill(db->inMainGetAllBookshelf());
    else if (db)
        fill(db->inMainGetAllTmpBookshelf());
    long updated = 0;
    for (auto& entry : loaded)
        if (entry && entry->isHasUpdate) ++updated;
    std::lock_guard<std::mutex> lock(mutex_);
    shelf_ = std::move(loaded);
    latestCount_ = updated;
    unread_ = false;
}

long BookshelfManager::count() const {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!unread_) return long(shelf_.size());
    }
    auto db = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
    auto session = ShelfSession::current();
    auto user = session ? session->user() : nullptr;
    // The argument asks for the temporary shelf, so a missing session or user counts as logged
    // out.
    return db ? db->inMainCountShelfEntries(!(user && user->isLogin())) : 0;
}

// Needed after a flag is changed on a shared entry, because latestCount_ is stored and not derived
// on reading.
void BookshelfManager::calculateLatestCount() {
    ensureLoaded();
    long updated = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : shelf_)
            if (entry && entry->isHasUpdate) ++updated;
        latestCount_ = updated;
    }
    kBookshelfLatestCountChanged.post();
}

bool BookshelfManager::isBookshelfExist(const std::shared_ptr<Bookshelf1>& entry) const {
    return entry && getBookshelfWithComicId(entry->comicId) != nullptr;
}

bool BookshelfManager::addBookshelf(const std::shared_ptr<Bookshelf1>& entry) {
    return addBookshelfList({entry});
}

bool BookshelfManager::addBookshelfList(const std::vector<std::shared_ptr<Bookshelf1>>& list) {
    // Loads first: entries appended to an unread list would be replaced by the next read.
    ensureLoaded();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : list)
            if (entry) shelf_.push_back(entry);
    }
    bool stored = false;
    // Called with the lock released, since the store reloads this manager's list and that takes
    // the mutex.
    if (auto db = PersistenceManager::sharePersistenceManagerObj()->databaseManager2())
        stored = db->inMainAddBookshelfWithBookshelfList(list);
    // The store's add began by reloading the list; list what it holds now, the new entries included.
    reloadOnMain();
    ::kFinishSync.post();
    return stored;
}

bool BookshelfManager::changeBookshelf(const std::string& comicId, const std::function<bool(Bookshelf1&)>& change) {
    auto db = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
    if (!db || !change) return false;
    // The stored entry, not a listed copy: a sync may have changed the row since the list was loaded.
    auto record = std::make_shared<Bookshelf1>();
    auto session = ShelfSession::current();
    auto user = session ? session->user() : nullptr;
    if (user && user->isLogin()) {
        auto stored = db->inMainGetBookshelfWithComicId(platform::Value(comicId));
        if (!stored) return false;
        record->updateInfo(*stored);
    } else {
        auto stored = db->inMainGetBookTmpShelfWithComicId(platform::Value(comicId));
        if (!stored) return false;
        record->updateInfo(*stored);
    }
    // The record is a private copy, so when change answers false whatever it set is dropped; the
    // result is still true because the row exists.
    if (!change(*record)) return true;
    db->inMainUpdateBookshelfWithBookshelfList({record});
    {
        // Copied into the listed object, not swapped for it, so holders of that shared pointer see
        // the new values. If the list is unread the loop finds nothing, and the recount below
        // loads the stored row.
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& listed : shelf_)
            if (listed && listed->comicId == comicId) listed->updateSelfInfo(*record);
    }
    calculateLatestCount();
    return true;
}

void BookshelfManager::deleteBookshelf(const std::shared_ptr<Bookshelf1>& entry) {
    std::shared_ptr<Bookshelf1> listed = entry ? getBookshelfWithComicId(entry->comicId) : nullptr;
    const bool hadUpdate = listed && listed->isHasUpdate;
    if (listed) {
        if (auto db = PersistenceManager::sharePersistenceManagerObj()->databaseManager2())
            db->inMainDeleteBookshelf(listed);
        std::lock_guard<std::mutex> lock(mutex_);
        shelf_.erase(std::remove(shelf_.begin(), shelf_.end(), listed), shelf_.end());
    } else if (auto db = PersistenceManager::sharePersistenceManagerObj()->databaseManager2()) {
        db->inMainDeleteBookshelf(nullptr);  // finds nothing, still tells the shelf pages
    }
    if (hadUpdate) calculateLatestCount();
    ::kFinishSync.post();
}

// The vector is a copy but its entries are the manager's own, so edits through it show in the list
// without reaching the store or latestCount_.
std::vector<std::shared_ptr<Bookshelf1>> BookshelfManager::getAllBookshelf() const {
    ensureLoaded();
    std::lock_guard<std::mutex> lock(mutex_);
    return shelf_;
}

std::shared_ptr<Bookshelf1> BookshelfManager::getBookshelfWithComicId(const std::string& comicId) const {
    ensureLoaded();
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : shelf_)
        if (entry && entry->comicId == comicId) return entry;
    return nullptr;
}

long BookshelfManager::backTmpShelfCount() const {
    auto db = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
    return db ? db->inMainCountShelfEntries(true) : 0;
}

long BookshelfManager::latestCount() const {
    ensureLoaded();
    std::lock_guard<std::mutex> lock(mutex_);
    return latestCount_;
}
