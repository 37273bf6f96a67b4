// The page-read log: one keyed archive of the pages read per comic and chapter, uploaded in batches.
#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "class/common/Utility.h"
#include "class/store/ShelfSession.h"
#include "class/service/UpdateHistory.h"
#include "class/store/PersistenceManager.h"
#include "class/store/UserNotice.h"
#include "platform/foundation/DamagedFiles.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/KeptWrites.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ProgramExit.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"

using platform::Value;

namespace {

constexpr const char* kRootKey = "readHis";
// Uploads after the record that finds more than this many records in the log.
constexpr int64_t kUploadAfter = 8;

// One job at a time: each loads, changes and rewrites the whole file. It carries saves: nothing on it
// waits for the network (the uploads go from the pool), and the exit waits for the jobs queued on it.
const std::shared_ptr<platform::SavesQueue>& logQueue() {
    static auto q = platform::SavesQueue::make("kuv.readlog");
    return q;
}

// Queues a job that writes the log: from now until it has run the program's exit waits for it.
void onLogQueue(std::function<void()> job) {
    logQueue()->async(std::move(job));  // a queue that carries saves counts it as a queued save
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

// Logs taken out of the collecting log for an account and not yet taken by the service, each under the
// account's user id: {"uid", "n" (the order kept), "log" (a root as the collecting log holds it)}. They
// go out only under that account's key. In the user data folder: a cleared cache or a quit keeps them.
constexpr const char* kKeptKey = "readHisKept";
std::string keptPath() { return Utility::userDataDirectory() + "comicReadHisKept.txt"; }

// A log file that exists but cannot be read: what it held is the account's reading, which no one can ask
// the service for again, so it is kept beside, never written over, and the person is told.
void keepDamaged(const std::string& path) {
    platform::log(platform::LogLevel::Warning, "read log: a damaged file is kept beside it");
    platform::damagedfiles::keepBeside(path, platform::damagedfiles::Telling::ByReader);
    platform::dispatchMain([] { UserNotice::show(Utility::kReadLogDamagedText, std::string("提示")); });
}

Value loadKept() {
    Value kept = PersistenceManager::loadValueWithKey_fromFile(kKeptKey, keptPath());
    if (kept.isList()) return kept;
    if (PersistenceManager::archiveExists(keptPath())) keepDamaged(keptPath());
    return Value::list();
}

// Whether the log is saved: on the disk, or kept by the record writes for their next try (a full
// disk), from where every load here reads it and the next start hears of it if it never lands.
bool saveLog(const Value& root, const char* key, const std::string& path) {
    return PersistenceManager::saveValue_WithKey_toFile(root, key, path) || platform::KeptWrites::isKept(path);
}

bool saveKept(const Value& kept) {
    if (kept.empty()) return PersistenceManager::removeArchive(keptPath());
    platform::files::makeDirectories(Utility::userDataDirectory());
    return saveLog(kept, kKeptKey, keptPath());
}

// The kept logs under way to the service (by "n"); only the log's queue touches it.
std::set<int64_t>& sending() {
    static std::set<int64_t> s;
    return s;
}

// `newer`, recorded after `older`, added to it: each chapter's pages once, in the order first recorded,
// the "fin" of the record that made the chapter's entry, and each comic's "lr" and "lt" of its latest
// record.
Value mergeLogs(Value older, const Value& newer) {
    if (!older.isMap()) return newer;
    for (const auto& [comicKey, comic] : newer.entries()) {
        if (!comic.isMap()) continue;
        const auto at = findKey(older, 'm', comicKey.substr(comicKey.rfind('m') + 1));
        if (!at || !older[*at].isMap()) {
            older.set(comicKey, comic);
            continue;
        }
        Value merged = older[*at];
        Value chapters = merged["cps"].isMap() ? merged["cps"] : Value::map();
        for (const auto& [chapterKey, chapter] : comic["cps"].entries()) {
            const auto had = findKey(chapters, 'c', chapterKey.substr(chapterKey.rfind('c') + 1));
            if (!had || !chapters[*had].isMap()) {
                chapters.set(chapterKey, chapter);
                continue;
            }
            Value entry = chapters[*had];
            Value ids = entry["ids"].isList() ? entry["ids"] : Value::list();
            for (const auto& id : chapter["ids"].items()) {
                const auto& held = ids.items();
                if (std::find(held.begin(), held.end(), id) == held.end()) ids.push(id);
            }
            entry.set("ids", ids);
            chapters.set(*had, entry);
        }
        merged.set("cps", chapters);
        for (const char* key : {"lr", "lt"})
            if (comic.has(key)) merged.set(key, comic[key]);
        older.set(*at, merged);
    }
    return older;
}

// Moves the collecting log to the logs kept for the account: from now it goes out only under that
// account's key. The collecting log goes only once the kept copy is written.
void keepForAccount(const std::string& path, const std::string& userId) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.setInteger(0, Utility::kReadHistoryCountKey);
    defaults.synchronize();
    const Value root = PersistenceManager::loadValueWithKey_fromFile(kRootKey, path);
    if (!root.isMap()) {
        if (PersistenceManager::archiveExists(path)) keepDamaged(path);
        return;
    }
    Value kept = loadKept();
    int64_t next = 1;
    for (const auto& entry : kept.items()) next = std::max(next, entry["n"].integerValue() + 1);
    kept.push(Value::map({{"uid", userId}, {"n", next}, {"log", root}}));
    if (saveKept(kept))
        PersistenceManager::removeArchive(path);
    else
        platform::log(platform::LogLevel::Warning, "read log: the account's log could not be kept; it stays collecting");
}

struct Outgoing {
    std::vector<int64_t> kept;  // the "n" of each kept log sent
    Value root;                 // those logs merged, oldest first
};

// On the log's queue: the account's kept logs not under way yet, marked as under way.
std::optional<Outgoing> takeForSending(const std::string& userId) {
    Outgoing out;
    const Value kept = loadKept();
    for (const auto& entry : kept.items()) {
        const int64_t n = entry["n"].integerValue();
        if (entry["uid"].stringValue() != userId || sending().count(n) || !entry["log"].isMap()) continue;
        out.kept.push_back(n);
        out.root = mergeLogs(out.root, entry["log"]);
    }
    if (out.kept.empty()) return std::nullopt;
    sending().insert(out.kept.begin(), out.kept.end());
    return out;
}

// On the log's queue, with the service's answer to a send made for `login`: a log taken is forgotten,
// only the ones sent with it. One not taken stays kept for its account; while the login that sent it is
// still the one in use it goes back under the collecting log, to be sent again, grown, by the next
// upload. Judged by the login, never by the user id: after a logout and a login of the same account the
// collecting log is the new login's, and what the old one sent waits, kept, for its account's next send.
void answered(const Login& login, const std::vector<int64_t>& sent, bool taken) {
    for (int64_t n : sent) sending().erase(n);
    Value kept = loadKept();
    Value stays = Value::list();
    Value back;
    const bool ownerLoggedIn = !taken && login.loggedIn() && login.isCurrent();
    for (const auto& entry : kept.items()) {
        const bool wasSent = std::find(sent.begin(), sent.end(), entry["n"].integerValue()) != sent.end();
        if (wasSent && ownerLoggedIn) back = mergeLogs(back, entry["log"]);
        if (!wasSent || (!taken && !ownerLoggedIn)) stays.push(entry);
    }
    if (back.isMap()) {
        const std::string path = PersistenceManager::comicReadHistory();
        const Value collecting = PersistenceManager::loadValueWithKey_fromFile(kRootKey, path);
        if (!collecting.isMap() && PersistenceManager::archiveExists(path)) keepDamaged(path);
        platform::files::makeDirectories(Utility::appCacheDirectory());
        // Kept until the collecting log holds it.
        if (!saveLog(mergeLogs(back, collecting), kRootKey, path)) return;
    }
    if (stays.size() != kept.size()) saveKept(stays);
    if (!taken) platform::log(platform::LogLevel::Info, "read log: upload not accepted, the log is kept");
}

// Sends the account's kept logs for `login` (its key), waiting for the service on the calling thread (never the
// log's queue), and hands the answer back to the log's queue.
void sendKept(const std::string& userId, const Login& login) {
    // Without the account's key (its login file could not be read) the log waits for its next login.
    if (!login.loggedIn()) return;
    std::optional<Outgoing> out;
    logQueue()->sync([&] { out = takeForSending(userId); });
    if (!out) return;
    auto request = UpdateHistory::init();
    request->setImage_ids(out->root.toJSON(true));
    request->setLogin(login);
    request->synchronousRequest();
    // Only a reply that says it took the log lets it go: anything unreadable keeps it for the next upload.
    const bool taken = request->taken();
    onLogQueue([login, sent = out->kept, taken] { answered(login, sent, taken); });
}

void record(const std::string& comicId, const std::string& chapterId, const std::string& pageId, bool withDel,
            bool isFinishRead, bool isOnlineComic, double readTime) {
    platform::files::makeDirectories(Utility::appCacheDirectory());
    const std::string path = PersistenceManager::comicReadHistory();
    auto& defaults = platform::UserDefaults::standard();
    // Read as last saved: a save a full disk holds back (kept for its next try) included, so no page of
    // it is lost to the next record.
    Value root = PersistenceManager::loadValueWithKey_fromFile(kRootKey, path);
    if (!root.isMap()) {
        // No log, or a file that holds no log (kept beside): a fresh one starts with this record.
        if (PersistenceManager::archiveExists(path)) keepDamaged(path);
        defaults.setInteger(1, Utility::kReadHistoryCountKey);
        defaults.synchronize();
        root = Value::map({{"m" + comicId, newComicEntry(chapterId, pageId, isFinishRead, readTime)}});
        saveLog(root, kRootKey, path);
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
    // A record file: a write a full disk refuses is kept, tried again and told (platform::KeptWrites).
    saveLog(root, kRootKey, path);

    const Login login = loginInUse();
    if (isOnlineComic && (n > kUploadAfter || withDel) && login.loggedIn()) {
        const std::string userId = login.userId().value_or("");
        keepForAccount(path, userId);
        platform::dispatchGlobal([userId, login] { sendKept(userId, login); });
    }
}

}  // namespace

void Utility::updateReadHistory_withComicID_withChapterID_withPageID_withDel_isFirstChapter_isFinishRead_isOnlineComic(
    int64_t /*pageIndex*/, const std::optional<std::string>& comicId, const std::optional<std::string>& chapterId,
    const std::optional<std::string>& pageId, bool withDel, bool /*isFirstChapter*/, bool isFinishRead,
    bool isOnlineComic) {
    if (!comicId || !chapterId || !pageId || *pageId == "kFirstPage" || *pageId == "kLastPage") return;
    // The time is the read's, taken now: the job may wait behind others.
    onLogQueue([c = *comicId, ch = *chapterId, p = *pageId, withDel, isFinishRead, isOnlineComic,
                readTime = platform::now()] {
        record(c, ch, p, withDel, isFinishRead, isOnlineComic, readTime);
    });
}

void Utility::sendReadLogOfLeavingAccount(const std::string& userId, const Login& login) {
    // On the log's own queue: the pages the leaving account read and whose records are still queued
    // are in the log by then.
    onLogQueue([userId, login] {
        const std::string path = PersistenceManager::comicReadHistory();
        if (PersistenceManager::archiveExists(path)) keepForAccount(path, userId);
        platform::dispatchGlobal([userId, login] { sendKept(userId, login); });
    });
}

void Utility::sendReadLogKeptForAccount(const std::string& userId, const Login& login) {
    sendKept(userId, login);
}
