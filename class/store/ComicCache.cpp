#include "class/store/ComicCache.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "class/service/SystemConfig.h"
#include "class/service/UtilityBase.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace files = platform::files;

namespace {
std::mutex& instanceMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<ComicCache>& instanceSlot() {
    static std::shared_ptr<ComicCache> instance;
    return instance;
}
}  // namespace

std::shared_ptr<ComicCache> ComicCache::shareComicCacheObj() {
    std::lock_guard<std::mutex> lock(instanceMutex());
    auto& instance = instanceSlot();
    if (!instance) {
        instance.reset(new ComicCache());
        instance->createComicCacheDirectrory();
        instance->maxCacheCount_ = SystemConfig::getComicCacheMaxCount();
    }
    return instance;
}

void ComicCache::resetForTests() {
    std::lock_guard<std::mutex> lock(instanceMutex());
    instanceSlot().reset();
}

void ComicCache::createComicCacheDirectrory() {
    for (const std::string& dir : {UtilityBase::comicCacheDirectory(), UtilityBase::chapterCacheDirectory()})
        if (!UtilityBase::isFileExist(dir)) UtilityBase::createDir(dir);
}

// Ids come from server replies: one that would name a file outside the cache directory names none.
std::string ComicCache::filePathWithComicId(const std::string& comicId) const {
    return files::joinId(UtilityBase::comicCacheDirectory(), comicId, ".txt").value_or(std::string());
}

std::string ComicCache::filePathWithChapterId(const std::string& chapterId) const {
    return files::joinId(UtilityBase::chapterCacheDirectory(), chapterId, ".txt").value_or(std::string());
}

bool ComicCache::saveObject_WithKey_toFile(const platform::Codable& object, std::string_view key,
                                           const std::string& path) {
    if (path.empty()) return false;
    // Written to a new file renamed over the old: a write that fails (a full disk) keeps the copy the
    // detail page and the reader fall back on, rather than leaving none.
    return PersistenceManager::saveObject_WithKey_toFile(object, key, path);
}

void ComicCache::cacheComic(const std::shared_ptr<Comic1>& comic, LoginGeneration readIn) {
    if (!comic || !comic->comicId()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Judged under the lock: an ending advances the login before it empties the cache under this lock,
    // so a copy of the ended login is either refused here or written before the emptying.
    if (!readIn.isCurrent()) {
        platform::log(platform::LogLevel::Info, "comic cache: a copy of a login no longer in use is not kept");
        return;
    }
    // The clear-cache row may have deleted the directory since launch.
    UtilityBase::createDir(UtilityBase::comicCacheDirectory());
    const std::string path = filePathWithComicId(*comic->comicId());
    // A comic missing chapters its reply could not give replaces no kept one that misses fewer.
    if (auto kept = loadObjectWithKey_fromFile<Comic1>("comic", path); kept && !comic->mayReplace(kept.get())) {
        platform::log(platform::LogLevel::Warning, "comic cache: a less whole comic does not replace the kept one");
        return;
    }
    if (!saveObject_WithKey_toFile(*comic, "comic", path)) return;
    touch(path);
    trimComics();
}

std::shared_ptr<Comic1> ComicCache::getComicWithComicId(const std::string& comicId) {
    const std::string path = filePathWithComicId(comicId);
    auto comic = loadObjectWithKey_fromFile<Comic1>("comic", path);
    if (comic) {
        std::lock_guard<std::mutex> lock(mutex_);
        touch(path);
    }
    return comic;
}

void ComicCache::removeCacheComicWithComicId(const std::string& comicId) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string path = filePathWithComicId(comicId);
    if (!path.empty() && files::exists(path)) files::removeFile(path);
}

void ComicCache::removeAllCachedComics() {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string dir = UtilityBase::comicCacheDirectory();
    if (files::exists(dir)) files::removeAll(dir);
    UtilityBase::createDir(dir);
}

void ComicCache::saveRequestData_WithKey_toFile(const platform::Value& data, std::string_view key,
                                                const std::string& path) {
    const std::string dir = UtilityBase::bookCityCacheDirectory();
    if (!UtilityBase::isFileExist(dir)) UtilityBase::createDir(dir);
    if (path.empty()) return;
    // Written to a new file renamed over the old: a write that fails keeps the last good copy.
    PersistenceManager::saveValue_WithKey_toFile(data, key, path);
}

platform::Value ComicCache::loadLocalDataWithKey_fromFile(std::string_view key, const std::string& path) {
    if (!UtilityBase::isFileExist(UtilityBase::bookCityCacheDirectory())) return platform::Value();
    return PersistenceManager::loadValueWithKey_fromFile(key, path);
}

StoredReply<platform::Value>::Outcome ComicCache::settleRequestData(
    std::optional<platform::Value> reply, const std::function<bool(const platform::Value&)>& usable, std::string_view key,
    const std::string& path) {
    const std::string name(key);
    return StoredReply<platform::Value>::settle(
        std::move(reply), usable, [&](const platform::Value& good) { saveRequestData_WithKey_toFile(good, name, path); },
        [&]() -> std::optional<platform::Value> {
            platform::Value copy = loadLocalDataWithKey_fromFile(name, path);
            if (!copy.isMap()) return std::nullopt;
            return copy;
        });
}

void ComicCache::cacheChapter_chatperPageList(const std::string& chapterId, const Page1::List& pageList) {
    UtilityBase::createDir(UtilityBase::chapterCacheDirectory());
    const std::string path = filePathWithChapterId(chapterId);
    if (path.empty()) return;
    PersistenceManager::saveObjects_WithKey_toFile(pageList, "ChapterRead", path);
}

Page1::List ComicCache::getChapterWithChapterId(const std::string& chapterId) {
    return PersistenceManager::loadObjectsWithKey_fromFile<Page1>("ChapterRead", filePathWithChapterId(chapterId))
        .value_or(Page1::List());
}

void ComicCache::touch(const std::string& path) {
    // File times from the kernel are coarse (several writes share one tick), so the order of use is
    // kept by marks of our own: now, or just after the previous mark.
    double mark = std::max(platform::now(), lastMark_ + 0.001);
    lastMark_ = mark;
    files::setModified(path, mark);
}

void ComicCache::trimComics() {
    if (maxCacheCount_ <= 0) return;
    std::vector<platform::FileInfo> entries;
    for (auto& f : files::list(UtilityBase::comicCacheDirectory()))
        if (!f.isDirectory && files::pathExtension(f.name) == "txt") entries.push_back(std::move(f));
    if (static_cast<int64_t>(entries.size()) <= maxCacheCount_) return;
    std::sort(entries.begin(), entries.end(), [](const platform::FileInfo& a, const platform::FileInfo& b) {
        return a.modified != b.modified ? a.modified < b.modified : a.name < b.name;
    });
    const size_t excess = entries.size() - static_cast<size_t>(maxCacheCount_);
    for (size_t i = 0; i < excess; ++i) files::removeFile(entries[i].path);
}
