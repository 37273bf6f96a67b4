#pragma once
// The comic information cache, in the application cache directory: the last known detail of the
// comics opened (so the detail page and the reader can show a comic before or without its detail
// request), chapters' page lists, and the last replies of the book-city lists. Each entry is a keyed
// archive file holding one object under one key.
//
// Comic entries are held to maxCacheCount (10): writing an eleventh removes the entry used longest
// ago (reads count as use). The directories are made again when a write finds them gone (the
// clear-cache row deletes them). A missing or damaged entry reads as nil; nothing is logged.
// Callable from any thread.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "class/model/Comic1.h"
#include "class/model/Page1.h"
#include "class/service/LoginGeneration.h"
#include "class/store/PersistenceManager.h"
#include "class/store/StoredReply.h"
#include "platform/foundation/Value.h"

class ComicCache {
public:
    // The one instance, made on the first call (safe from any thread); makes the cache directories.
    static std::shared_ptr<ComicCache> shareComicCacheObj();
    // Forgets the instance, so the next use makes it (and its directories) again, as a new process would.
    static void resetForTests();

    int64_t maxCacheCount() const { return maxCacheCount_; }
    void setMaxCacheCount(int64_t n) { maxCacheCount_ = n; }

    // Makes the comic and the chapter cache directories when they are missing.
    void createComicCacheDirectrory();
    // comic cache directory + id + ".txt"; chapter cache directory + id + ".txt". An id holding "/" gives
    // "" (names no file), so a reply cannot make the cache write outside its directory.
    std::string filePathWithComicId(const std::string& comicId) const;
    std::string filePathWithChapterId(const std::string& chapterId) const;

    // Writes the comic under "comic" at the path of its id, replacing an earlier entry unless the comic is
    // less whole than it (Comic1::mayReplace): then the earlier entry stays. `readIn` is the login the
    // copy was read or asked for in: its chapters' buy states are that login's, so a copy of a login no
    // longer in use is not written (the entries are that login's no more; its end emptied the cache).
    void cacheComic(const std::shared_ptr<Comic1>& comic, LoginGeneration readIn);
    std::shared_ptr<Comic1> getComicWithComicId(const std::string& comicId);
    void removeCacheComicWithComicId(const std::string& comicId);
    // Removes every comic entry: the kept comics carry the chapter states of the account they were
    // asked for, which are no other account's.
    void removeAllCachedComics();

    // A book-city list reply under a key, at a path inside the book-city cache directory.
    void saveRequestData_WithKey_toFile(const platform::Value& data, std::string_view key, const std::string& path);
    // Nil (Missing) at once when the book-city cache directory does not exist.
    platform::Value loadLocalDataWithKey_fromFile(std::string_view key, const std::string& path);
    // A book-city list reply (none: the request failed) against its stored copy under the key at the
    // path, by StoredReply's rule: a usable reply is stored and shown, anything else shows the copy.
    StoredReply<platform::Value>::Outcome settleRequestData(std::optional<platform::Value> reply,
                                                            const std::function<bool(const platform::Value&)>& usable,
                                                            std::string_view key, const std::string& path);

    // The write and read of one entry: the archive is written atomically over the old file (a failed
    // write leaves the old entry as it was); a missing key reads as nil.
    bool saveObject_WithKey_toFile(const platform::Codable& object, std::string_view key, const std::string& path);
    template <class T>
    std::shared_ptr<T> loadObjectWithKey_fromFile(std::string_view key, const std::string& path) {
        return PersistenceManager::loadObjectWithKey_fromFile<T>(key, path);
    }

    // A chapter's page list under "ChapterRead"; the read gives an empty list when there is nothing.
    void cacheChapter_chatperPageList(const std::string& chapterId, const Page1::List& pageList);
    Page1::List getChapterWithChapterId(const std::string& chapterId);

    ComicCache(const ComicCache&) = delete;
    ComicCache& operator=(const ComicCache&) = delete;

private:
    ComicCache() = default;
    // Marks an entry as used now (strictly later than every earlier mark of this process).
    void touch(const std::string& path);
    // Removes the comic entries used longest ago until at most maxCacheCount remain.
    void trimComics();

    int64_t maxCacheCount_ = 0;
    std::mutex mutex_;  // one writer of the comic entries at a time, so trimming sees a settled set
    double lastMark_ = 0;
};
