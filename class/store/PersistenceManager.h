#pragma once
// The file side of the store: the path of every file the system keeps in its sandbox directories, and
// keyed archives (one object under one root key per file).
//
// Saves are atomic: the new archive goes to a temporary file that is then renamed over the old one,
// so a failed write keeps the previous file; a failed save of a record is kept and tried again. Archive files are readable by their owner only.
// Loads never throw: a missing, unreadable or damaged file, a missing key or a record of another
// class reads as null (the typed list loads: an empty list). Every operation may be called from any
// thread; two writers of one path at once are not kept apart.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Value.h"

class SearchHistory;

class Comic1;
class DatabaseManager2;
class Page1;
class Tucao;

class PersistenceManager {
public:
    // The one instance, made on the first call (safe from any thread).
    static std::shared_ptr<PersistenceManager> sharePersistenceManagerObj();

    // The record store, made on the first call (after the launch has opened the store file).
    std::shared_ptr<DatabaseManager2> databaseManager2();
    // Tests: forgets the record store and its coordinator, so the next call opens the store file of
    // the sandbox then set.
    static void resetDatabaseManagerForTests();

    // ---- paths ("+" joins with no separator; the directories end with "/"). Ids come from servers:
    // a path an id cannot safely name (see the id checks below) is "". ----
    static std::string comicDirWithComicId(const std::string& comicId);            // ComicBook/ + id + "/"
    static std::string delComicInfoFileWithComicId(const std::string& comicId);    // the same directory
    static std::string comicInfoFileWithComicId(const std::string& comicId);       // + "comicInfo.txt"
    static std::string chapterDirWithComicId_chapterId(const std::string& comicId, const std::string& chapterId);
    // The chapter directory + "/chapterInfo.txt" (the doubled separator names the same file).
    static std::string chapterInfoFileWithComicId_chapterId(const std::string& comicId,
                                                            const std::string& chapterId);
    static std::string pageFileWithComicId_chapterId_pageId(const std::string& comicId,
                                                            const std::string& chapterId,
                                                            const std::string& pageId);  // ... + ".png"
    static std::string tucaoFileWithComicId_chapterId_pageId(const std::string& comicId,
                                                             const std::string& chapterId,
                                                             const std::string& pageId);  // ... + ".txt"
    // The same two files inside a chapter folder already worked out (a download works it out once per
    // chapter, not once per file).
    static std::string pageFileInChapterDir(const std::string& chapterDir, const std::string& pageId);
    static std::string tucaoFileInChapterDir(const std::string& chapterDir, const std::string& pageId);
    static std::string pageCacheFileWithPageId(const std::string& pageId);  // page cache + id + ".png"
    static std::string comicReadHistory();   // appCache/comicReadHis.txt
    static std::string userFile();           // userData/User.txt
    static std::string appStatusFile();      // userData/AppStatus.txt
    static std::string searchHistoryFile();  // userData/SearchHistory.txt
    static std::string dbFile();             // userData/kuv.sqlite

    // ---- archives ----
    // Permission bits of every archive file written here.
    static constexpr unsigned kArchiveFileMode = 0600;
    // Whether a file is one of the client's records rather than a cache: everything outside the
    // sandbox's caches, and the page-read log (comicReadHistory), which lives there but holds pages read
    // that no one can ask the service for. A durable save of a record that fails (a full disk) is kept
    // and tried again (platform::KeptWrites) and the person is told once (Faulter::kSaveFailedNotice); a
    // change still unwritten at the end is told at the next start.
    static bool isRecordFile(const std::string& path);
    // What a reader of an archive file reads: the bytes of a save kept for a later try, else the file's.
    // Every load here goes through it, so a record saved on a full disk reads as saved.
    static std::optional<std::string> readArchive(const std::string& path);
    // Whether an archive file is there to be read (readArchive): on the disk or kept for a later try.
    static bool archiveExists(const std::string& path);
    // Removes an archive file, and what a kept save holds for it (a later try must not bring it back).
    static bool removeArchive(const std::string& path);
    // Tells the person (kSaveFailedNotice, once until all is written) when writes of records or of the
    // store start failing; the first time in a run whose last run left changes unwritten, with that too
    // (kSaveFailedAfterLastRunNotice). Made on the first save; the launch makes it at once.
    static void installWriteFailureNotice();

    template <class T>
    static std::shared_ptr<T> loadObjectWithKey_fromFile(std::string_view key, const std::string& path) {
        const auto data = readArchive(path);
        return data ? platform::KeyedArchive::unarchiveObjectWithData<T>(*data, key) : nullptr;
    }
    // Answers whether the file now holds the object; on failure the previous file stays as it was.
    static bool saveObject_WithKey_toFile(const platform::Codable& object, std::string_view key,
                                          const std::string& path);
    static bool saveObject_WithKey_toFile(const std::shared_ptr<const platform::Codable>& object,
                                          std::string_view key, const std::string& path);

    // A root list of records.
    template <class T>
    static std::optional<std::vector<std::shared_ptr<T>>> loadObjectsWithKey_fromFile(std::string_view key,
                                                                                     const std::string& path) {
        const auto data = readArchive(path);
        if (!data) return std::nullopt;
        return platform::KeyedArchive::unarchiveObjectsWithData<T>(*data, key);
    }
    template <class T>
    static bool saveObjects_WithKey_toFile(const std::vector<std::shared_ptr<T>>& objects, std::string_view key,
                                           const std::string& path, bool durable = true) {
        return writeArchive([&] { return platform::KeyedArchive::archivedDataWithRootObjects(objects, key); },
                            path, durable);
    }

    // Plain values (maps, lists, texts, numbers) under a key; Missing when there is none.
    static platform::Value loadValueWithKey_fromFile(std::string_view key, const std::string& path);
    static bool saveValue_WithKey_toFile(const platform::Value& value, std::string_view key,
                                         const std::string& path);

    // ---- typed archives ----
    // A downloaded comic with its chapter list under "comic"; the load gives null when there is nothing.
    // The save refuses (false) a comic less whole than the one the file holds (Comic1::mayReplace).
    bool saveComicInfo_toFile(const std::shared_ptr<Comic1>& comic, const std::string& path);
    std::shared_ptr<Comic1> loadComicInfoWithFile(const std::string& path);
    // A downloaded chapter's page list under "chapter"; the load gives an empty list when there is nothing.
    // Not durable: whole or absent, without waiting for the disk (the download's copy of the server's
    // list, asked for again when a resumed chapter finds none).
    bool saveChapterInfo_toFile(const std::vector<std::shared_ptr<Page1>>& pages, const std::string& path,
                                bool durable = true);
    std::vector<std::shared_ptr<Page1>> loadChapterInfoWithFile(const std::string& path);
    // A page's on-page comments under "Tucao"; the load gives an empty list when there is nothing.
    bool saveTucao_toFile(const std::vector<std::shared_ptr<Tucao>>& tucaos, const std::string& path);
    std::vector<std::shared_ptr<Tucao>> loadTucaoWithFile(const std::string& path);

    // Hot keywords of the old search page, "CloudTagData" in the common cache directory + the name;
    // the save creates the directory when it is missing.
    platform::Value loadCloudTag(const std::string& fileName);
    bool SaveCloudTagData_toFile(const platform::Value& data, const std::string& fileName);
    // The older search page's history: read from searchHistoryFile under "History" (a new empty one when
    // there is none), kept and answered; the save writes the kept one back. A file there that cannot be
    // read is kept beside (platform::damagedfiles) and the person told kSearchHistoryDamagedText ("提示").
    static constexpr const char* kSearchHistoryDamagedText = "搜索记录文件已损坏，已另存备份，之后的搜索照常记录";
    std::shared_ptr<SearchHistory> loadSearchHistory();
    bool saveSearchHistory();
    std::shared_ptr<SearchHistory> searchHistory();
    // The same pair under "SearchComicCache".
    platform::Value loadSearchComicWithFile(const std::string& fileName);
    bool saveSearchComic_toFile(const platform::Value& data, const std::string& fileName);

    // Whether a server id may name an entry of the downloads (the files module's checked join): not
    // empty, no "/", no NUL, no leading "." (so not "." or ".."). A chapter id also must not be the
    // comic folder's own file's name, and a page id must leave the chapter's page list alone with both
    // of its files and hold no ',' (the download record joins saved ids with commas).
    static bool isSafePathId(const std::string& id);
    static bool isSafeChapterId(const std::string& id);
    static bool isSafePageId(const std::string& id);
    // Removes a downloaded chapter's directory with everything in it; failures are ignored, and unsafe
    // ids remove nothing.
    static void deleteDownloadChapter(const std::string& comicId, const std::string& chapterId);
    // Removes a downloaded comic's directory with everything in it; unsafe ids remove nothing.
    static void deleteDownloadComic(const std::string& comicId);
    // Does nothing.
    static void deleteCache() {}

    PersistenceManager(const PersistenceManager&) = delete;
    PersistenceManager& operator=(const PersistenceManager&) = delete;

private:
    PersistenceManager() = default;
    std::mutex databaseMutex_;
    std::mutex searchHistoryMutex_;
    std::shared_ptr<SearchHistory> searchHistory_;
    std::shared_ptr<DatabaseManager2> databaseManager2_;
    static bool fileExists(const std::string& path);
    // Encodes (a throwing record counts as a failure) and writes atomically with kArchiveFileMode;
    // durable: synced to the disk before answering.
    static bool writeArchive(const std::function<std::string()>& encode, const std::string& path,
                             bool durable = true);
};
