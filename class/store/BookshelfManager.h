#pragma once
// The in-memory bookshelf over the stored shelf (logged in) or the temporary shelf (logged out),
// reached through AppGlobalData::bookshelfManager (ShelfSession::bookshelfManager here in the store). Reloads and recounts run on the main thread.
#include <functional>
#include <memory>
#include <string>
#include <mutex>
#include <vector>

class Bookshelf1;

class BookshelfManager : public std::enable_shared_from_this<BookshelfManager> {
public:
    BookshelfManager() = default;  // empty; made (as a shared object) by AppGlobalData

    // Empties the list and reloads it from the store, then posts kBookshelfLatestCountChanged. On the
    // main thread it takes effect before returning; from any other thread it is queued on the main
    // queue and returns at once. The store's records are read into the list when it is first used
    // after that (any of the operations below but count()), so a launch with a large shelf makes no
    // entry before its first frame: what any caller gets is what the reload would have listed.
    void getAllBookshelfFromDB();
    // Reads the store's records into the list now, when a reload left them unread (main thread).
    void loadIfNeeded();
    // The list as last reloaded or changed (a copy).
    std::vector<std::shared_ptr<Bookshelf1>> getAllBookshelf() const;
    // The number of listed entries; when the list is unread, the store's count (no entry is made).
    // Main thread.
    long count() const;
    // The listed entry of the comic (the list's own record), or null.
    std::shared_ptr<Bookshelf1> getBookshelfWithComicId(const std::string& comicId) const;
    // Whether an entry of the same comic is listed.
    bool isBookshelfExist(const std::shared_ptr<Bookshelf1>& entry) const;
    // Appends the entries, hands them to the store (which reloads the list first and picks the shelf
    // or the temporary shelf by their capacities), recounts and posts "finishSync". Answers whether
    // the entries were stored on the shelf the user sees (the account shelf when logged in, the
    // temporary shelf otherwise); the added entries are listed again from the store. Main thread.
    bool addBookshelf(const std::shared_ptr<Bookshelf1>& entry);
    bool addBookshelfList(const std::vector<std::shared_ptr<Bookshelf1>>& list);
    // Changes the comic's entry as the store holds it now (the shelf or the temporary shelf, by login):
    // `change` gets the entry with every field as it stands, sets only what it changes and answers
    // whether it changed anything; then the entry is stored, the listed entry takes its fields and the
    // updates are recounted; no "finishSync". A page's copy of an entry may be older than a sync that
    // ended since: there is no writing a whole copy back, so what the sync brought stays. Answers whether
    // the comic has an entry. Main thread.
    bool changeBookshelf(const std::string& comicId, const std::function<bool(Bookshelf1&)>& change);
    // Deletes the comic's listed entry from the store (which posts "finishSync") and the list, recounts
    // when it had an update, and posts "finishSync". Only the entry's comicId is used. Main thread.
    void deleteBookshelf(const std::shared_ptr<Bookshelf1>& entry);
    // Posts kBookshelfLatestCountChanged.
    void calculateLatestCount();
    // The number of stored temporary-shelf entries (main thread).
    long backTmpShelfCount() const;
    // Entries of the list whose comic has an update, as last counted.
    long latestCount() const;


private:
    void reloadOnMain();
    // Reads the records now when the list is unread; every reader of the list goes through it.
    void ensureLoaded() const;
    void readStore();
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Bookshelf1>> shelf_;
    long latestCount_ = 0;
    // A reload asked for and not yet read from the store (the list is then empty).
    bool unread_ = false;
};
