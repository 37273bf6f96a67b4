// The change of user: the previous account's shelf and recent reads go, the new account's come back
// through the two sync tasks.
#include <algorithm>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>

#include "class/model/User.h"
#include "class/store/ShelfSession.h"
#include "class/store/Bookshelf.h"
#include "class/store/Bookshelf1.h"
#include "class/store/DatabaseManager2.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "class/store/StoreNotices.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"

namespace {

// Function-local: common may fill the hook while the program's statics are being made.
std::mutex& syncTasksMutex() {
    static std::mutex m;
    return m;
}
DatabaseManager2::AccountSyncTasks& syncTasksSlot() {
    static DatabaseManager2::AccountSyncTasks make;
    return make;
}

// Per account id: {"shelf": [rows in the server's shelf form], "UpdateTimeArr": [records],
// "deletes": [{"comic_id", "time" of the deletion}]} (older files hold bare comic ids there).
constexpr const char* kKeptKey = "KeptForNextLogin";
constexpr const char* kKeptShelf = "shelf";
constexpr const char* kKeptRecords = "UpdateTimeArr";
constexpr const char* kKeptDeletes = "deletes";

// The logout (main thread) and the queue's worker both rewrite the kept map.
std::mutex& keptMutex() {
    static std::mutex m;
    return m;
}

// Rewrites one list of one account's kept map as `edit` makes it from the list kept now, in one step
// under the lock; nothing is written when `edit` answers nullopt.
void editKept(const std::string& userId, const char* what,
              const std::function<std::optional<platform::Value>(const platform::Value&)>& edit) {
    std::lock_guard lock(keptMutex());
    auto& defaults = platform::UserDefaults::standard();
    platform::Value all = defaults.objectForKey(kKeptKey);
    if (!all.isMap()) all = platform::Value::map();
    platform::Value mine = all[userId].isMap() ? all[userId] : platform::Value::map();
    const std::optional<platform::Value> list = edit(mine[what]);
    if (!list) return;
    if (list->isList() && list->size() > 0)
        mine.set(what, *list);
    else
        mine.remove(what);
    if (mine.size() > 0)
        all.set(userId, mine);
    else
        all.remove(userId);
    if (all.size() > 0)
        defaults.setObject(all, kKeptKey);
    else
        defaults.removeObjectForKey(kKeptKey);
    defaults.synchronize();
}

void setKept(const std::string& userId, const char* what, const platform::Value& list) {
    editKept(userId, what, [&](const platform::Value&) { return std::optional<platform::Value>(list); });
}

// A shelf row in the form of a server shelf map (read back by Bookshelf1::updateDictInfo), with the
// two badges, which that form has no keys for.
platform::Value serverFormOf(const Bookshelf1& r) {
    using Field = std::string Bookshelf1::*;
    static const std::pair<const char*, Field> texts[] = {
        {"comic_id", &Bookshelf1::comicId},
        {"name", &Bookshelf1::comicName},
        {"cover", &Bookshelf1::coverUrl},
        {"author_id", &Bookshelf1::authorId},
        {"author_name", &Bookshelf1::authorName},
        {"cate_id", &Bookshelf1::cateId},
        {"last_update_chapter_id", &Bookshelf1::latestUpdateChapterId},
        {"last_update_chapter_name", &Bookshelf1::latestUpdateChapterName},
        {"last_read_chapter_id", &Bookshelf1::latestReadChapterId},
        {"last_read_chapter_name", &Bookshelf1::latestReadChapterName},
        {"last_read_image_id", &Bookshelf1::lastReadImageId},
        {"first_letter", &Bookshelf1::nameFirstLetter},
        {"type", &Bookshelf1::type},
        {"user_id", &Bookshelf1::userId},
    };
    using Date = std::optional<double> Bookshelf1::*;
    static const std::pair<const char*, Date> dates[] = {
        {"create_time", &Bookshelf1::createTime},
        {"adddateTime", &Bookshelf1::adddateTime},
        {"last_update_time", &Bookshelf1::updateTime},
        {"last_read_time", &Bookshelf1::lastReadTime},
    };
    platform::Value m = platform::Value::map();
    for (const auto& [key, field] : texts) m.set(key, r.*field);
    // Whole seconds; a date before 1970 (the distant past of "never") is left out and reads 1970.
    for (const auto& [key, field] : dates)
        if (const auto& date = r.*field; date && *date > 0) m.set(key, platform::Value(static_cast<long long>(*date)));
    m.set("isHasUpdate", r.isHasUpdate);
    m.set("isNotRead", r.isNotRead);
    return m;
}

}  // namespace

void DatabaseManager2::keepUpdateRecordsForUser(const std::string& userId, const platform::Value& records) {
    setKept(userId, kKeptRecords, records);
}

platform::Value DatabaseManager2::keptForUser(const std::string& userId) {
    std::lock_guard lock(keptMutex());
    return platform::UserDefaults::standard().objectForKey(kKeptKey)[userId];
}

size_t DatabaseManager2::inThreadKeepShelfForUser(const std::string& userId, const BookshelfList& rows) {
    platform::Value kept = platform::Value::list();
    for (const auto& row : rows) {
        Bookshelf1 r;
        r.updateInfo(*row);
        kept.push(serverFormOf(r));
    }
    setKept(userId, kKeptShelf, kept);
    return kept.size();
}

size_t DatabaseManager2::forgetKeptShelfRowsForUser(const std::string& userId, const std::vector<std::string>& taken) {
    size_t left = 0;
    editKept(userId, kKeptShelf, [&](const platform::Value& kept) -> std::optional<platform::Value> {
        platform::Value rest = platform::Value::list();
        for (const auto& m : kept.items())
            if (std::find(taken.begin(), taken.end(), m["comic_id"].stringValue()) == taken.end()) rest.push(m);
        left = rest.size();
        if (rest.size() == kept.size()) return std::nullopt;
        return rest;
    });
    return left;
}

size_t DatabaseManager2::forgetKeptShelfRowsSentForUser(const std::string& userId, const platform::Value& sentRows,
                                                        const std::vector<std::string>& taken) {
    size_t left = 0;
    editKept(userId, kKeptShelf, [&](const platform::Value& kept) -> std::optional<platform::Value> {
        const auto sentAndTaken = [&](const platform::Value& m) {
            if (std::find(taken.begin(), taken.end(), m["comic_id"].stringValue()) == taken.end()) return false;
            const auto& sent = sentRows.items();
            return std::find(sent.begin(), sent.end(), m) != sent.end();
        };
        platform::Value rest = platform::Value::list();
        for (const auto& m : kept.items())
            if (!sentAndTaken(m)) rest.push(m);
        left = rest.size();
        if (rest.size() == kept.size()) return std::nullopt;
        return rest;
    });
    return left;
}

bool DatabaseManager2::forgetKeptUpdateRecordsSentForUser(const std::string& userId,
                                                          const platform::Value& sentRecords) {
    bool forgot = false;
    editKept(userId, kKeptRecords, [&](const platform::Value& kept) -> std::optional<platform::Value> {
        if (!(kept == sentRecords)) return std::nullopt;
        forgot = true;
        return platform::Value();
    });
    return forgot;
}

namespace {
constexpr const char* kAccountOfShelfKey = "AccountOfShelfOnDevice";
}  // namespace

std::string DatabaseManager2::accountOfShelfOnDevice() {
    const platform::Value v = platform::UserDefaults::standard().objectForKey(kAccountOfShelfKey);
    return v.isText() ? v.text() : std::string();
}

void DatabaseManager2::setAccountOfShelfOnDevice(const std::string& userId) {
    auto& defaults = platform::UserDefaults::standard();
    if (userId.empty())
        defaults.removeObjectForKey(kAccountOfShelfKey);
    else
        defaults.setObject(platform::Value(userId), kAccountOfShelfKey);
    defaults.synchronize();
}

DatabaseManager2::KeptAtEnding DatabaseManager2::inThreadEndAccountLists(const std::string& userId,
                                                                         const BookshelfList& rows) {
    const std::string filledFor = accountOfShelfOnDevice();
    const std::string owner = userId.empty() ? filledFor : userId;
    KeptAtEnding kept;
    if (!owner.empty()) {
        kept = keepForEndingAccount(owner, rows);
    } else if (!rows.empty()) {
        // Rows no login's change of user filled and no ending kept: whose they are cannot be known, so
        // they are given to nobody, kept apart (beside any kept so before), and the person hears of it.
        platform::log(platform::LogLevel::Error, "shelf: rows of an unknown account kept apart before the wipe");
        platform::Value apart = platform::Value::list();
        for (const auto& row : rows) {
            Bookshelf1 r;
            r.updateInfo(*row);
            apart.push(serverFormOf(r));
        }
        editKept(kUnknownAccount, kKeptShelf, [&](const platform::Value& kept) -> std::optional<platform::Value> {
            platform::Value all = apart;
            for (const auto& m : kept.items())
                if (std::none_of(apart.items().begin(), apart.items().end(),
                                 [&](const platform::Value& n) { return n["comic_id"] == m["comic_id"]; }))
                    all.push(m);
            return all;
        });
        showTextHUDForTwoSeconds(kUnknownAccountKeptNotice);
    }
    setAccountOfShelfOnDevice(std::string());
    wipeAccountLists();
    return kept;
}

DatabaseManager2::KeptAtEnding DatabaseManager2::keepForEndingAccount(const std::string& userId,
                                                                       const BookshelfList& rows) {
    KeptAtEnding kept;
    kept.userId = userId;
    auto& defaults = platform::UserDefaults::standard();
    const platform::Value records = defaults.arrayForKey(kKeptRecords);
    if (!userId.empty()) {
        inThreadKeepShelfForUser(userId, rows);
        kept.rows = keptForUser(userId)[kKeptShelf];
        // A device without records (a login whose sync never fetched them) leaves what was kept before.
        if (records.isList() && records.size() > 0) setKept(userId, kKeptRecords, records);
        kept.records = keptForUser(userId)[kKeptRecords];
    }
    // The records are the account's: none of them is left for whoever logs in next.
    defaults.removeObjectForKey(kKeptRecords);
    defaults.synchronize();
    return kept;
}

void DatabaseManager2::wipeAccountLists() {
    // Removals the person made under the previous account are no matter for the next one's syncs.
    shelfRemovals().clear();
    recentReadRemovals().clear();
    auto context = newBackgroundWorkerContext();
    performAndWait(context, [&] {
        inThreadDeleteAllReadInfoWithShowAlert_withContext(false, context);
        for (const auto& entry : inThreadGetAllBookshelfWithContext(context))
            inThreadDeleteBookshelfID_withContext(platform::Value(entry->comicId()), context);
    });
}

namespace {
// A kept deletion's comic id: the map's "comic_id", or the bare id older files kept.
std::string keptDeleteId(const platform::Value& v) { return v.isMap() ? v["comic_id"].stringValue() : v.stringValue(); }
}  // namespace

void DatabaseManager2::keepShelfDeletesForUser(const std::string& userId, const std::vector<std::string>& comicIds,
                                               double deletedAt) {
    if (userId.empty() || comicIds.empty()) return;
    editKept(userId, kKeptDeletes, [&](const platform::Value& kept) -> std::optional<platform::Value> {
        // A comic deleted again is kept with its latest deletion.
        platform::Value all = platform::Value::list();
        for (const auto& v : kept.items())
            if (std::find(comicIds.begin(), comicIds.end(), keptDeleteId(v)) == comicIds.end()) all.push(v);
        for (const auto& id : comicIds)
            all.push(platform::Value::map({{"comic_id", platform::Value(id)}, {"time", platform::Value(deletedAt)}}));
        return all;
    });
}

std::vector<DatabaseManager2::ShelfDelete> DatabaseManager2::shelfDeletesForUser(const std::string& userId) {
    std::vector<ShelfDelete> out;
    const platform::Value kept = keptForUser(userId);
    for (const auto& v : kept[kKeptDeletes].items()) {
        const std::string id = keptDeleteId(v);
        if (id.empty()) continue;
        // An id kept before the deletion's time was: its time is unknown, so it goes as of now.
        const platform::Value& at = v["time"];
        out.push_back({id, v.isMap() && at.isNumber() ? at.doubleValue() : platform::now()});
    }
    return out;
}

void DatabaseManager2::forgetShelfDeletesForUser(const std::string& userId, const std::vector<ShelfDelete>& taken) {
    if (userId.empty() || taken.empty()) return;
    editKept(userId, kKeptDeletes, [&](const platform::Value& kept) -> std::optional<platform::Value> {
        const auto wasTaken = [&](const platform::Value& v) {
            const platform::Value& at = v["time"];
            const bool timed = v.isMap() && at.isNumber();
            return std::any_of(taken.begin(), taken.end(), [&](const ShelfDelete& t) {
                return t.comicId == keptDeleteId(v) && (!timed || at.doubleValue() == t.deletedAt);
            });
        };
        platform::Value rest = platform::Value::list();
        for (const auto& v : kept.items())
            if (!wasTaken(v)) rest.push(v);
        if (rest.size() == kept.size()) return std::nullopt;
        return rest;
    });
}

platform::Value DatabaseManager2::addUpdateRecordsUnderPresent(const platform::Value& incoming) {
    auto& defaults = platform::UserDefaults::standard();
    platform::Value present = defaults.arrayForKey(kKeptRecords);
    platform::Value merged = present.isList() ? present : platform::Value::list();
    const auto comicOf = [](const platform::Value& r) {
        const platform::Value& v = r["comicID"];
        return v.isText() || v.isNumber() ? v.stringValue() : std::string();
    };
    bool added = false;
    for (const auto& r : incoming.items()) {
        const std::string id = comicOf(r);
        const auto& have = merged.items();
        if (!r.isMap() || id.empty() ||
            std::any_of(have.begin(), have.end(), [&](const platform::Value& m) { return comicOf(m) == id; }))
            continue;
        merged.push(r);
        added = true;
    }
    if (added) {
        defaults.setObject(merged, kKeptRecords);
        defaults.synchronize();
    }
    return merged;
}

// Puts back, in the given context, what the account's last logout could not hand over.
void DatabaseManager2::restoreKeptForUser(const std::string& userId, const ContextPtr& context) {
    const platform::Value kept = keptForUser(userId);
    if (!kept.isMap()) return;
    for (const auto& m : kept[kKeptShelf].items()) {
        if (!m.isMap()) continue;
        auto r = std::make_shared<Bookshelf1>();
        r->updateDictInfo(m);
        r->isHasUpdate = m["isHasUpdate"].boolValue();
        r->isNotRead = m["isNotRead"].boolValue();
        r->isCloud = "2";  // local only until the sync's reply has it
        if (!r->comicId.empty()) inThreadAddBookshelfWithServiceInfo_withContext(r, context);
    }
    setKept(userId, kKeptShelf, platform::Value());
    // The account's kept records go under those it already has on the device (made since its login),
    // which stand: none of either is lost.
    const platform::Value records = kept[kKeptRecords];
    if (records.isList() && records.size() > 0) {
        addUpdateRecordsUnderPresent(records);
        setKept(userId, kKeptRecords, platform::Value());
    }
}

void DatabaseManager2::setAccountSyncTasks(AccountSyncTasks make) {
    std::lock_guard lock(syncTasksMutex());
    syncTasksSlot() = std::move(make);
}

void DatabaseManager2::inThreadChangeUser() {
    auto session = ShelfSession::current();
    auto user = session ? session->user() : nullptr;
    const bool loggedIn = user && user->isLogin();
    const std::string userId = loggedIn ? user->userId().value_or("") : std::string();
    // The wipe runs on a context's own queue, so its saves have gone up the chain before the sync
    // tasks (which read the shelf) are queued, even when the call comes from the main thread. Rows still
    // on the device here are of an account whose ending never ran (its login file could not be read):
    // they are kept for it, and come back at its login (this one's too, when it is the same account).
    inThreadEndAccountLists(std::string(), inThreadGetAllBookshelf());
    // Rows and records this account's last ending could not send: the shelf sync sends them now.
    if (loggedIn && !userId.empty()) {
        auto context = newBackgroundWorkerContext();
        performAndWait(context, [&] { restoreKeptForUser(userId, context); });
        setAccountOfShelfOnDevice(userId);
    }
    if (!loggedIn) return;
    // The wipe's operation ends only once both sync tasks are queued behind it.
    if (platform::RunLoop::main().isMainThread())
        syncBookShellfInfo();
    else if (!platform::dispatchMainSync([this] { syncBookShellfInfo(); }))
        platform::log(platform::LogLevel::Warning, "store: the shelf's sync was not queued: the exit closed the main loop");
}

void DatabaseManager2::syncBookShellfInfo() {
    AccountSyncTasks make;
    {
        std::lock_guard lock(syncTasksMutex());
        make = syncTasksSlot();
    }
    auto tasks = make ? make() : std::vector<std::shared_ptr<platform::Operation>>();
    std::erase(tasks, nullptr);
    if (tasks.empty()) {
        // Nothing refills the lists; the screens still hear of the change of account.
        platform::log(platform::LogLevel::Error, "DatabaseManager2: no account sync tasks provided");
        kUserIsLoginOrLogOut.post();
        return;
    }
    // The completion is attached before the task is queued: attached afterwards it could miss a task
    // that already ran, and the post would be lost.
    tasks.back()->setCompletionBlock(
        [] { kUserIsLoginOrLogOut.post(); });
    for (const auto& task : tasks) backgroundTaskQueue_->addOperation(task);
}
