// The page-read log: one keyed archive of the pages read per comic and chapter, uploaded in batches.
#include <optional>
#include <string>

#include "class/common/AppGlobalData.h"
#include "class/common/Utility.h"
#include "class/model/User.h"
#include "class/service/UpdateHistory.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"

using platform::Value;

namespace {

constexpr const char* kRootKey = "readHis";
// Uploads after the record that finds more than this many records in the log.
constexpr int64_t kUploadAfter = 8;

// One job at a time: each loads, changes and rewrites the whole file.
const std::shared_ptr<platform::DispatchQueue>& logQueue() {
    static auto q = platform::DispatchQueue::serial("kuv.readlog");
    return q;
}

Value newChapterEntry(const std::string& pageId, bool isFinishRead) {
    Value ids = Value::list();
    if (!isFinishRead) ids.push(pageId);
    return Value::map({{"ids", ids}, {"fst", "n"}, {"fin", isFinishRead ? "y" : "n"}});
}

// "lt": when the page of "lr" was read, whole seconds since 1970 as text. The service keeps it as the
// read's time; without it (an older client) the service can only take the time the log arrives.
std::string readTimeText(double readTime) { return std::to_string(int64_t(readTime)); }

Value newComicEntry(const std::string& chapterId, const std::string& pageId, bool isFinishRead, double readTime) {
    Value chapters = Value::map({{"c" + chapterId, newChapterEntry(pageId, isFinishRead)}});
    return Value::map({{"lr", chapterId + "_" + pageId}, {"lt", readTimeText(readTime)}, {"cps", chapters}});
}

// The key of `map` whose text after its last `prefix` character is `id`, or none.
std::optional<std::string> findKey(const Value& map, char prefix, const std::string& id) {
    for (const auto& [key, value] : map.entries()) {
        const auto at = key.rfind(prefix);
        if (at != std::string::npos && key.substr(at + 1) == id) return key;
    }
    return std::nullopt;
}

// Sends the log under `key`, the account's the log was kept for.
void upload(const std::string& path, const std::optional<std::string>& key) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.setInteger(0, Utility::kReadHistoryCountKey);
    defaults.synchronize();
    const Value root = PersistenceManager::loadValueWithKey_fromFile(kRootKey, path);
    if (!root.isMap()) return;
    auto request = UpdateHistory::init();
    request->setImage_ids(root.toJSON(true));
    request->setKey(key);
    request->synchronousRequest();
    const Value& state = request->data()["data"]["stateCode"];
    // Only a reply that says it took the log lets it go: anything unreadable keeps it for the next upload.
    if (!request->error() && state.isNumber() && state.integerValue() >= 0) {
        platform::files::removeFile(path);
    } else {
        platform::log(platform::LogLevel::Info, "read log: upload not accepted, the log is kept");
    }
}

void record(const std::string& comicId, const std::string& chapterId, const std::string& pageId, bool withDel,
            bool isFinishRead, bool isOnlineComic, double readTime) {
    platform::files::makeDirectories(Utility::appCacheDirectory());
    const std::string path = PersistenceManager::comicReadHistory();
    auto& defaults = platform::UserDefaults::standard();
    Value root = platform::files::exists(path) ? PersistenceManager::loadValueWithKey_fromFile(kRootKey, path) : Value();
    if (!root.isMap()) {
        // No log, or a file that holds no log: a fresh one starts with this record.
        if (platform::files::exists(path)) platform::log(platform::LogLevel::Warning, "read log: unreadable, started anew");
        defaults.setInteger(1, Utility::kReadHistoryCountKey);
        defaults.synchronize();
        root = Value::map({{"m" + comicId, newComicEntry(chapterId, pageId, isFinishRead, readTime)}});
        PersistenceManager::saveValue_WithKey_toFile(root, kRootKey, path);
        return;
    }
    const int64_t n = defaults.integerForKey(Utility::kReadHistoryCountKey);
    defaults.setInteger(n + 1, Utility::kReadHistoryCountKey);
    defaults.synchronize();

    const auto comicKey = findKey(root, 'm', comicId);
    if (comicKey && root[*comicKey].isMap()) {
        Value comic = root[*comicKey];
        Value chapters = comic["cps"].isMap() ? comic["cps"] : Value::map();
        if (const auto chapterKey = findKey(chapters, 'c', chapterId)) {
            Value entry = chapters[*chapterKey];
            Value ids = entry["ids"].isList() ? entry["ids"] : Value::list();
            bool held = false;
            for (const auto& id : ids.items()) held = held || (id.isText() && id.text() == pageId);
            if (!held) ids.push(pageId);
            entry.set("ids", ids);
            chapters.set(*chapterKey, entry);
        } else {
            chapters.set("c" + chapterId, newChapterEntry(pageId, isFinishRead));
        }
        comic.set("cps", chapters);
        comic.set("lr", chapterId + "_" + pageId);
        comic.set("lt", readTimeText(readTime));
        root.set(*comicKey, comic);
    } else {
        root.set("m" + comicId, newComicEntry(chapterId, pageId, isFinishRead, readTime));
    }
    PersistenceManager::saveValue_WithKey_toFile(root, kRootKey, path);

    auto user = AppGlobalData::shareAppGlobalData()->user();
    if (isOnlineComic && (n > kUploadAfter || withDel) && user && user->isLogin()) upload(path, user->key());
}

}  // namespace

void Utility::updateReadHistory_withComicID_withChapterID_withPageID_withDel_isFirstChapter_isFinishRead_isOnlineComic(
    int64_t /*pageIndex*/, const std::optional<std::string>& comicId, const std::optional<std::string>& chapterId,
    const std::optional<std::string>& pageId, bool withDel, bool /*isFirstChapter*/, bool isFinishRead,
    bool isOnlineComic) {
    if (!comicId || !chapterId || !pageId || *pageId == "kFirstPage" || *pageId == "kLastPage") return;
    // The time is the read's, taken now: the job may wait behind others.
    logQueue()->async([c = *comicId, ch = *chapterId, p = *pageId, withDel, isFinishRead, isOnlineComic,
                       readTime = platform::now()] {
        record(c, ch, p, withDel, isFinishRead, isOnlineComic, readTime);
    });
}

void Utility::sendReadLogOfLeavingAccount(const std::optional<std::string>& key) {
    // On the log's own queue: the pages the leaving account read and whose records are still queued
    // are in the log by then.
    logQueue()->async([key] {
        const std::string path = PersistenceManager::comicReadHistory();
        if (!platform::files::exists(path)) return;
        upload(path, key);
        if (platform::files::exists(path)) {
            platform::files::removeFile(path);
            platform::log(platform::LogLevel::Info, "read log: the leaving account's log not taken, dropped");
        }
        auto& defaults = platform::UserDefaults::standard();
        defaults.setInteger(0, Utility::kReadHistoryCountKey);
        defaults.synchronize();
    });
}
