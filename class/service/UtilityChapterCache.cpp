// The chapter reply cache: raw chapter replies, one directory per comic, one file per chapter.
#include <sys/stat.h>

#include <mutex>
#include <string_view>
#include <vector>

#include "class/service/UtilityBase.h"
#include "class/service/GetChapterInfoService.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"

namespace {

constexpr double kChapterCacheLifetime = 604800;  // seven days

// Writes and removals one at a time, so that no write passes its generation check and then lands
// after a removal.
std::mutex gCacheMu;
uint64_t gCacheGeneration = 0;  // guarded by gCacheMu

// The entry itself is a symbolic link (not followed).
bool chapterCacheEntryIsLink(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Every entry below dir, a directory before what it holds: the cache's own entries only, as a symbolic
// link planted in it is neither listed nor entered, so nothing it points at is ever purged.
void collectEntries(const std::string& dir, std::vector<std::string>& out) {
    for (const auto& entry : platform::files::list(dir)) {
        if (chapterCacheEntryIsLink(entry.path)) continue;
        out.push_back(entry.path);
        if (entry.isDirectory) collectEntries(entry.path, out);
    }
}

}  // namespace

std::string UtilityBase::chapterJsonCacheDirectory() { return appCacheDirectory() + "comicJson"; }

std::optional<std::string> UtilityBase::backChapterJsonCachePathWithComidID(const std::string& comicId) {
    auto dir = platform::files::joinId(chapterJsonCacheDirectory(), comicId);
    // A link planted for the cache or the comic's folder: the write below refuses it (files::writeAtomic).
    if (!dir || (!platform::files::isDirectory(*dir) && !platform::files::makeDirectories(*dir))) return std::nullopt;
    return dir;
}

std::optional<std::string> UtilityBase::chapterJsonCacheFileWithComicID_chapterID(const std::string& comicId,
                                                                            const std::string& chapterId) {
    if (!platform::files::isSafeId(chapterId)) return std::nullopt;  // before the comic's folder is made
    auto dir = backChapterJsonCachePathWithComidID(comicId);
    return dir ? platform::files::joinId(*dir, chapterId) : std::nullopt;
}

uint64_t UtilityBase::chapterJsonCacheGeneration() {
    std::lock_guard lock(gCacheMu);
    return gCacheGeneration;
}

bool UtilityBase::createChapterJsonCacheFileWithComidID_withJsonName_withJsonData(const std::string& comicId,
                                                                             const std::string& chapterId,
                                                                             const std::string& bytes,
                                                                             std::optional<uint64_t> takenAt) {
    if (!platform::files::isSafeId(chapterId)) return false;
    std::lock_guard lock(gCacheMu);
    if (takenAt && *takenAt != gCacheGeneration) return false;
    auto file = chapterJsonCacheFileWithComicID_chapterID(comicId, chapterId);
    if (!file) return false;
    // A cache: never half written, but not worth two fsyncs per chapter.
    return platform::files::writeAtomic(*file, bytes, 0644, /*durable=*/false);
}

void UtilityBase::checkChapterJsonCache() {
    platform::dispatchGlobal([] { purgeChapterJsonCacheOlderThanWeek(platform::now()); });
}

void UtilityBase::purgeChapterJsonCacheOlderThanWeek(double now) {
    std::vector<std::string> entries;
    collectEntries(chapterJsonCacheDirectory(), entries);
    // The list is taken once: what an earlier removal took along no longer exists and is skipped.
    for (const auto& path : entries) {
        auto info = platform::files::info(path);
        if (!info) continue;
        if (now - info->modified >= kChapterCacheLifetime) platform::files::removeAll(path);
    }
}

void UtilityBase::removeJsonCacheWithComicId_withChapterID(const std::string& comicId,
                                                           const std::optional<std::string>& chapterId) {
    auto dir = platform::files::joinId(chapterJsonCacheDirectory(), comicId);
    if (!dir) return;
    std::lock_guard lock(gCacheMu);
    ++gCacheGeneration;
    if (chapterId) {
        auto file = platform::files::joinId(*dir, *chapterId);
        if (file && platform::files::exists(*file)) platform::files::removeAll(*file);
        return;
    }
    if (platform::files::exists(*dir)) platform::files::removeAll(*dir);
}

void UtilityBase::removeJsonCacheDir() {
    const std::string dir = chapterJsonCacheDirectory();
    std::lock_guard lock(gCacheMu);
    ++gCacheGeneration;
    if (platform::files::exists(dir)) platform::files::removeAll(dir);
}

void UtilityBase::downloadJsonSaveLocalCacheWithComicID_withChapterIDArr(const std::string& comicId,
                                                                         const std::vector<std::string>& chapterIds,
                                                                         const Login& login) {
    platform::dispatchGlobal([comicId, chapterIds, login] {
        for (const auto& chapterId : chapterIds) {
            const uint64_t generation = chapterJsonCacheGeneration();
            // A reply already cached is not asked for again: a purchase, the weekly purge or a
            // clearing removes what must be fetched anew.
            if (auto file = chapterJsonCacheFileWithComicID_chapterID(comicId, chapterId);
                file && platform::files::exists(*file))
                continue;
            auto request = GetChapterInfoService::init();
            request->setLogin(login);
            request->setChapterId(chapterId);
            request->setComicId(comicId);
            request->synchronousRequest();
            if (request->error()) continue;
            // Only a successful reply: an error kept here would be answered for a week.
            if (!GetChapterInfoService::isCacheableParsedReply(request->chapterData())) continue;
            createChapterJsonCacheFileWithComidID_withJsonName_withJsonData(comicId, chapterId, request->returnData(),
                                                                            generation);
        }
    });
}
