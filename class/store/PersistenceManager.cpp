#include "class/store/PersistenceManager.h"

#include <mutex>

#include "class/model/Tucao.h"
#include "class/service/UtilityBase.h"
#include "class/model/Comic1.h"
#include "class/model/Page1.h"
#include "class/store/AccountSyncTask.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/Faulter.h"
#include "class/store/SearchHistory.h"
#include "class/store/UserNotice.h"
#include "platform/foundation/DamagedFiles.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/KeptWrites.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

std::shared_ptr<PersistenceManager> PersistenceManager::sharePersistenceManagerObj() {
    static std::once_flag once;
    static std::shared_ptr<PersistenceManager> instance;
    std::call_once(once, [] { instance.reset(new PersistenceManager()); });
    return instance;
}

std::shared_ptr<DatabaseManager2> PersistenceManager::databaseManager2() {
    std::lock_guard<std::mutex> lock(databaseMutex_);
    if (!databaseManager2_) databaseManager2_ = DatabaseManager2::init();
    return databaseManager2_;
}

void PersistenceManager::resetDatabaseManagerForTests() {
    // An account sync waits for the service on the pool and applies its reply later on the store's queue:
    // it ends before the store it writes to goes.
    if (AccountSyncTask::inFlight() > 0 && platform::RunLoop::main().isMainThread())
        platform::RunLoop::main().runUntil([] { return AccountSyncTask::inFlight() == 0; }, 20);
    auto pm = sharePersistenceManagerObj();
    {
        std::lock_guard<std::mutex> lock(pm->databaseMutex_);
        pm->databaseManager2_.reset();
    }
    DatabaseManager2::resetForTests();
}

// ---- paths ----
// Every id here comes from a server: it goes into a path only through the files module's checked join.
// A comic's folder holds its comic file beside the chapter folders; a chapter's folder its page list
// beside each page's picture and comments. An id that would take one of those names names nothing ("").

namespace {
constexpr const char* kComicFileName = "comicInfo.txt";
constexpr const char* kChapterFileName = "chapterInfo.txt";
constexpr const char* kPageSuffix = ".png";
constexpr const char* kTucaoSuffix = ".txt";

std::string folderOf(const std::optional<std::string>& path) { return path ? *path + "/" : std::string(); }

std::string entryInChapterDir(const std::string& dir, const std::string& pageId, const char* suffix) {
    if (dir.empty() || !PersistenceManager::isSafePageId(pageId)) return {};
    return platform::files::joinId(dir, pageId, suffix, {kChapterFileName}).value_or(std::string());
}

std::string pageEntry(const std::string& comicId, const std::string& chapterId, const std::string& pageId,
                      const char* suffix) {
    if (!PersistenceManager::isSafePageId(pageId)) return {};
    return entryInChapterDir(PersistenceManager::chapterDirWithComicId_chapterId(comicId, chapterId), pageId, suffix);
}
}  // namespace

std::string PersistenceManager::comicDirWithComicId(const std::string& comicId) {
    return folderOf(platform::files::joinId(UtilityBase::comicBookDirectory(), comicId));
}

std::string PersistenceManager::delComicInfoFileWithComicId(const std::string& comicId) {
    return comicDirWithComicId(comicId);
}

std::string PersistenceManager::comicInfoFileWithComicId(const std::string& comicId) {
    const std::string dir = comicDirWithComicId(comicId);
    return dir.empty() ? dir : dir + kComicFileName;
}

std::string PersistenceManager::chapterDirWithComicId_chapterId(const std::string& comicId,
                                                                const std::string& chapterId) {
    const std::string comicDir = comicDirWithComicId(comicId);
    if (comicDir.empty()) return comicDir;
    return folderOf(platform::files::joinId(comicDir, chapterId, {}, {kComicFileName}));
}

std::string PersistenceManager::chapterInfoFileWithComicId_chapterId(const std::string& comicId,
                                                                     const std::string& chapterId) {
    const std::string dir = chapterDirWithComicId_chapterId(comicId, chapterId);
    return dir.empty() ? dir : dir + "/" + kChapterFileName;
}

std::string PersistenceManager::pageFileWithComicId_chapterId_pageId(const std::string& comicId,
                                                                     const std::string& chapterId,
                                                                     const std::string& pageId) {
    return pageEntry(comicId, chapterId, pageId, kPageSuffix);
}

std::string PersistenceManager::tucaoFileWithComicId_chapterId_pageId(const std::string& comicId,
                                                                      const std::string& chapterId,
                                                                      const std::string& pageId) {
    return pageEntry(comicId, chapterId, pageId, kTucaoSuffix);
}

std::string PersistenceManager::pageFileInChapterDir(const std::string& chapterDir, const std::string& pageId) {
    return entryInChapterDir(chapterDir, pageId, kPageSuffix);
}

std::string PersistenceManager::tucaoFileInChapterDir(const std::string& chapterDir, const std::string& pageId) {
    return entryInChapterDir(chapterDir, pageId, kTucaoSuffix);
}

std::string PersistenceManager::pageCacheFileWithPageId(const std::string& pageId) {
    return platform::files::joinId(UtilityBase::pageCacheDirectory(), pageId, kPageSuffix).value_or(std::string());
}

std::string PersistenceManager::comicReadHistory() { return UtilityBase::appCacheDirectory() + "comicReadHis.txt"; }

std::string PersistenceManager::userFile() { return UtilityBase::userDataDirectory() + "User.txt"; }

std::string PersistenceManager::appStatusFile() { return UtilityBase::userDataDirectory() + "AppStatus.txt"; }

std::string PersistenceManager::searchHistoryFile() { return UtilityBase::userDataDirectory() + "SearchHistory.txt"; }

std::string PersistenceManager::dbFile() { return UtilityBase::userDataDirectory() + "kuv.sqlite"; }

// ---- archives ----

bool PersistenceManager::fileExists(const std::string& path) { return platform::KeptWrites::exists(path); }

std::optional<std::string> PersistenceManager::readArchive(const std::string& path) {
    if (path.empty()) return std::nullopt;
    return platform::KeptWrites::read(path);
}

bool PersistenceManager::archiveExists(const std::string& path) { return platform::KeptWrites::exists(path); }

bool PersistenceManager::removeArchive(const std::string& path) { return platform::KeptWrites::remove(path); }

namespace {
void keepUnopenableBeside(const std::string& path) {
    if (platform::KeptWrites::isKept(path) || !platform::files::exists(path)) return;
    const auto bytes = platform::KeyedArchive::readFile(path);
    if (bytes && !platform::KeyedArchive::open(*bytes)) platform::damagedfiles::keepBeside(path);
}
}  // namespace

bool PersistenceManager::writeArchive(const std::function<std::string()>& encode, const std::string& path,
                                      bool durable) {
    if (path.empty()) return false;
    std::string data;
    try {
        data = encode();
    } catch (...) {
        // A record that cannot encode itself leaves the previous archive in place.
        platform::logf(platform::LogLevel::Warning, "archive: cannot encode the record for %s", path.c_str());
        return false;
    }
    // Into a temporary file renamed over the old one: a failed write keeps what was there.
    if (durable && isRecordFile(path)) {
        // One of the client's records (the application status, the user, a downloaded comic's file):
        // a write that fails (a full disk) is kept and tried again, and the person is told, rather than
        // the change being dropped. One there that no reader could open is kept beside first
        // (platform::damagedfiles), whichever save comes to it before its reader does.
        keepUnopenableBeside(path);
        installWriteFailureNotice();
        if (platform::KeptWrites::write(path, data, kArchiveFileMode, true)) return true;
    } else if (durable) {
        return platform::KeyedArchive::writeFile(data, path, kArchiveFileMode);
    } else if (platform::files::writeAtomic(path, data, kArchiveFileMode, false)) {
        return true;
    }
    platform::logf(platform::LogLevel::Warning, "archive: cannot write %s", path.c_str());
    return false;
}

bool PersistenceManager::isRecordFile(const std::string& path) {
    if (path == comicReadHistory()) return true;
    // Below the caches lies only what can be asked for again; a copy there that is lost is fetched anew.
    std::string caches = platform::Sandbox::caches();
    if (!caches.empty() && caches.back() != '/') caches += '/';
    return path.compare(0, caches.size(), caches) != 0;
}

void PersistenceManager::installWriteFailureNotice() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::KeptWrites::setFailureListener([] {
            const bool withLastRun = platform::KeptWrites::takeLastRunLeftForFailureNotice();
            platform::dispatchMain([withLastRun] {
                UserNotice::show(withLastRun ? Faulter::kSaveFailedAfterLastRunNotice : Faulter::kSaveFailedNotice,
                                 std::string("提示"));
            });
        });
    });
}

bool PersistenceManager::saveObject_WithKey_toFile(const platform::Codable& object, std::string_view key,
                                                   const std::string& path) {
    return writeArchive([&] { return platform::KeyedArchive::archivedDataWithRootObject(object, key); }, path);
}

bool PersistenceManager::saveObject_WithKey_toFile(const std::shared_ptr<const platform::Codable>& object,
                                                   std::string_view key, const std::string& path) {
    if (!object) return false;
    return saveObject_WithKey_toFile(*object, key, path);
}

platform::Value PersistenceManager::loadValueWithKey_fromFile(std::string_view key, const std::string& path) {
    const auto data = readArchive(path);
    return data ? platform::KeyedArchive::unarchiveValueWithData(*data, key) : platform::Value();
}

bool PersistenceManager::saveValue_WithKey_toFile(const platform::Value& value, std::string_view key,
                                                  const std::string& path) {
    return writeArchive([&] { return platform::KeyedArchive::archivedDataWithRootValue(value, key); }, path);
}

bool PersistenceManager::saveComicInfo_toFile(const std::shared_ptr<Comic1>& comic, const std::string& path) {
    if (!comic) return false;
    // The offline reader's copy: a comic missing chapters its reply could not give replaces no kept one
    // that misses fewer.
    if (auto kept = loadComicInfoWithFile(path); kept && !comic->mayReplace(kept.get())) {
        platform::logf(platform::LogLevel::Warning, "archive: a less whole comic does not replace %s", path.c_str());
        return false;
    }
    return saveObject_WithKey_toFile(*comic, "comic", path);
}

std::shared_ptr<Comic1> PersistenceManager::loadComicInfoWithFile(const std::string& path) {
    return loadObjectWithKey_fromFile<Comic1>("comic", path);
}

bool PersistenceManager::saveChapterInfo_toFile(const std::vector<std::shared_ptr<Page1>>& pages,
                                                const std::string& path, bool durable) {
    return saveObjects_WithKey_toFile(pages, "chapter", path, durable);
}

std::vector<std::shared_ptr<Page1>> PersistenceManager::loadChapterInfoWithFile(const std::string& path) {
    return loadObjectsWithKey_fromFile<Page1>("chapter", path).value_or(std::vector<std::shared_ptr<Page1>>());
}

bool PersistenceManager::saveTucao_toFile(const std::vector<std::shared_ptr<Tucao>>& tucaos, const std::string& path) {
    return saveObjects_WithKey_toFile(tucaos, "Tucao", path);
}

std::vector<std::shared_ptr<Tucao>> PersistenceManager::loadTucaoWithFile(const std::string& path) {
    return loadObjectsWithKey_fromFile<Tucao>("Tucao", path).value_or(std::vector<std::shared_ptr<Tucao>>());
}

platform::Value PersistenceManager::loadCloudTag(const std::string& fileName) {
    return loadValueWithKey_fromFile("CloudTagData", UtilityBase::commonCacheDirectory() + fileName);
}

// The common cache directory may have been cleared since the launch: it is made again before a write.
namespace {
std::string commonCacheFileForWriting(const std::string& fileName) {
    std::string dir = UtilityBase::commonCacheDirectory();
    if (!UtilityBase::isFileExist(dir)) UtilityBase::createDir(dir);
    return dir + fileName;
}
}  // namespace

bool PersistenceManager::SaveCloudTagData_toFile(const platform::Value& data, const std::string& fileName) {
    return saveValue_WithKey_toFile(data, "CloudTagData", commonCacheFileForWriting(fileName));
}

platform::Value PersistenceManager::loadSearchComicWithFile(const std::string& fileName) {
    return loadValueWithKey_fromFile("SearchComicCache", UtilityBase::commonCacheDirectory() + fileName);
}

bool PersistenceManager::saveSearchComic_toFile(const platform::Value& data, const std::string& fileName) {
    return saveValue_WithKey_toFile(data, "SearchComicCache", commonCacheFileForWriting(fileName));
}

bool PersistenceManager::isSafePathId(const std::string& id) { return platform::files::isSafeId(id); }

bool PersistenceManager::isSafeChapterId(const std::string& id) {
    return platform::files::isSafeId(id, {}, {kComicFileName});
}

bool PersistenceManager::isSafePageId(const std::string& id) {
    // Both of the page's files must stay clear of the page list; a comma would make one saved id
    // count as several in the download record, which keeps the saved ids comma-joined.
    return id.find(',') == std::string::npos && platform::files::isSafeId(id, kPageSuffix, {kChapterFileName}) &&
           platform::files::isSafeId(id, kTucaoSuffix, {kChapterFileName});
}

void PersistenceManager::deleteDownloadChapter(const std::string& comicId, const std::string& chapterId) {
    const std::string dir = chapterDirWithComicId_chapterId(comicId, chapterId);
    if (!dir.empty()) UtilityBase::deleteDir(dir);
}

std::shared_ptr<SearchHistory> PersistenceManager::loadSearchHistory() {
    const std::string path = searchHistoryFile();
    auto loaded = loadObjectWithKey_fromFile<SearchHistory>("History", path);
    if (!loaded && fileExists(path)) {
        // There but unreadable: kept beside so the next search does not write over it, and told.
        platform::damagedfiles::keepBeside(path, platform::damagedfiles::Telling::ByReader);
        platform::dispatchMain([] { UserNotice::show(kSearchHistoryDamagedText, std::string("提示")); });
    }
    if (!loaded) loaded = std::make_shared<SearchHistory>();
    std::lock_guard lock(searchHistoryMutex_);
    searchHistory_ = loaded;
    return loaded;
}

bool PersistenceManager::saveSearchHistory() {
    std::shared_ptr<SearchHistory> kept;
    {
        std::lock_guard lock(searchHistoryMutex_);
        kept = searchHistory_;
    }
    return kept && saveObject_WithKey_toFile(*kept, "History", searchHistoryFile());
}

std::shared_ptr<SearchHistory> PersistenceManager::searchHistory() {
    std::lock_guard lock(searchHistoryMutex_);
    return searchHistory_;
}

void PersistenceManager::deleteDownloadComic(const std::string& comicId) {
    const std::string dir = comicDirWithComicId(comicId);
    if (!dir.empty()) UtilityBase::deleteDir(dir);
}
