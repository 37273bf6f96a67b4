// The one ending of an account: the logout of the more page and the personal centre, and the refusal of
// the account's key by a refresh or by the launch's automatic login.
#include "class/common/AppGlobalData.h"
#include "class/common/SynchronousBookShelfTask.h"
#include "class/common/Utility.h"
#include "class/service/CloudService.h"
#include "class/service/SystemConfig.h"
#include "class/model/User.h"
#include "class/service/SetSandboxService.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/ComicCache.h"
#include "class/store/PersistenceManager.h"
#include "class/common/Notices.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"

namespace {
// The shelf's comic update records of the logged-in account (user defaults), as the server sent them.
constexpr const char* kUpdateRecordsKey = "UpdateTimeArr";

// What the leaving account did on this device, read before the logout clears the account.
struct Leaving {
    std::string userId;
    std::optional<std::string> key;
    platform::Value records;
};

// Sends what the logout kept to the service, off the store's queue (a service that does not answer
// holds up no save), and forgets what the service took; the rest stays for the account's next login.
// Offline nothing is sent and everything stays; either way the user is told.
void sendKept(const Leaving& leaving, const std::string& rowsText, size_t keptRows) {
    const bool online = Utility::isExistenceNetwork();
    size_t rowsLeft = keptRows;
    if (keptRows > 0 && online) {
        auto shelf = CloudService::init();
        shelf->setDataStr(rowsText);
        shelf->setKey(leaving.key);
        shelf->synchronousRequest();
        if (shelf->recordsTaken())
            if (auto taken = SynchronousBookShelfTask::cloudShelfIds(shelf->data()))
                rowsLeft = DatabaseManager2::forgetKeptShelfRowsForUser(leaving.userId, *taken);
    }

    bool keptRecords = false;
    if (leaving.records.isList() && leaving.records.size() > 0) {
        bool taken = false;
        const std::string json = leaving.records.toJSON(true);
        if (online && !json.empty()) {
            auto upload = SetSandboxService::init();
            upload->setUser_id(static_cast<int32_t>(std::strtol(leaving.userId.c_str(), nullptr, 10)));
            upload->setStr(json);
            upload->synchronousRequest();
            taken = upload->taken();
        }
        // Kept when the logout began; forgotten only once the service has them.
        if (taken) DatabaseManager2::keepUpdateRecordsForUser(leaving.userId, platform::Value());
        keptRecords = !taken;
    }
    if (rowsLeft > 0 || keptRecords) DatabaseManager2::showTextHUDForTwoSeconds(Utility::kLogoutKeptNotice);
}

}  // namespace

void Utility::dropCopiesKeptForTheAccount() {
    ComicCache::shareComicCacheObj()->removeAllCachedComics();
    // Also refuses the writes of replies already on their way to the cache.
    removeJsonCacheDir();
}

void Utility::logoutCurrentUser() {
    auto global = AppGlobalData::shareAppGlobalData();
    auto user = global->user();
    if (!user) return;
    auto& defaults = platform::UserDefaults::standard();

    // The records go up for the account that leaves, read now, before they are removed below; they are
    // kept for its next login until the service has them.
    const Leaving leaving{user->userId().value_or(""), user->key(), defaults.arrayForKey(kUpdateRecordsKey)};
    if (!leaving.userId.empty()) DatabaseManager2::keepUpdateRecordsForUser(leaving.userId, leaving.records);
    sendReadLogOfLeavingAccount(leaving.userId, leaving.key);
    global->saveUser();
    defaults.removeObjectForKey(kUpdateRecordsKey);
    defaults.synchronize();
    user->logout();
    global->saveUser();
    dropCopiesKeptForTheAccount();
    defaults.setData(platform::KeyedArchive::archivedDataWithRootObject(*user, "User"), "LogoutUser");
    defaults.synchronize();

    if (auto store = PersistenceManager::sharePersistenceManagerObj()) {
        if (auto db = store->databaseManager2()) {
            // One operation of the store's queue, with no network wait in it: the shelf rows are written
            // to the kept records before the wipe removes them, and a quit waits for it as for a save,
            // so the rows are on disk in one place or the other whenever the process ends.
            auto change = platform::BlockOperation::create([db, leaving] {
                if (!leaving.userId.empty()) {
                    const auto rows = db->inThreadGetAllBookshelf();
                    const size_t kept = db->inThreadKeepShelfForUser(leaving.userId, rows);
                    platform::dispatchGlobal([leaving, text = SynchronousBookShelfTask::recordText(rows), kept] {
                        sendKept(leaving, text, kept);
                    });
                }
                db->inThreadChangeUser();
            });
            change->countAsQueuedSave();
            db->backgroundTaskQueue()->addOperation(change);
        }
    }
    platform::dispatchMain([] {
        kFinishSync.post();
        kUserIsLoginOrLogOut.post();
    });
    kShouldChangeBookshelfButtonBadgeStatus.post(true);
    const std::string logout = SystemConfig::partnerLogoutURL() +
                               "?url=" + platform::text::addingPercentEscapes(SystemConfig::webHomePage());
    auto task = std::make_shared<std::shared_ptr<platform::HttpTask>>();
    *task = platform::HttpClient::send(platform::HttpRequest::get(logout), [task](const platform::HttpResult& r) {
        task->reset();
        platform::log(platform::LogLevel::Info, std::string("partner logout: ") + (r.ok() ? "done" : "failed"));
    });
}
