// The one ending of an account: the logout of the more page and the personal centre, the refusal of the
// account's key by a refresh or by the launch's automatic login, and a login made over the account
// without a logout between.
#include "class/common/AppGlobalData.h"
#include "class/common/SynchronousBookShelfTask.h"
#include "class/common/Utility.h"
#include "class/service/CloudService.h"
#include "class/service/LoginGeneration.h"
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
#include "platform/sdk/FeedbackSdk.h"

namespace {

// The account that leaves, read before its ending clears the stored record.
struct Leaving {
    std::string userId;
    Login login;  // every send of the ending speaks for it, whoever is logged in by then
};

// Sends what the ending kept to the service, off the store's queue (a service that does not answer
// holds up no save), and forgets what the service took of what was sent with it: a later ending of the
// same account keeps its own rows and records whatever this send's answer says. The rest stays for the
// account's next login. Offline nothing is sent and everything stays; either way the user is told.
void sendKept(const Leaving& leaving, const std::string& rowsText, const DatabaseManager2::KeptAtEnding& kept) {
    const bool online = Utility::isExistenceNetwork();
    size_t rowsLeft = kept.rows.size();
    if (rowsLeft > 0 && online) {
        auto shelf = CloudService::init();
        shelf->setDataStr(rowsText);
        shelf->setLogin(leaving.login);
        shelf->synchronousRequest();
        if (shelf->recordsTaken())
            if (auto taken = SynchronousBookShelfTask::cloudShelfIds(shelf->data()))
                rowsLeft = DatabaseManager2::forgetKeptShelfRowsSentForUser(leaving.userId, kept.rows, *taken);
    }

    bool keptRecords = false;
    if (kept.records.isList() && kept.records.size() > 0) {
        bool taken = false;
        const std::string json = kept.records.toJSON(true);
        if (online && !json.empty()) {
            auto upload = SetSandboxService::init();
            upload->setLogin(leaving.login);
            upload->setUser_id(static_cast<int32_t>(std::strtol(leaving.userId.c_str(), nullptr, 10)));
            upload->setStr(json);
            upload->synchronousRequest();
            taken = upload->taken();
        }
        if (taken) DatabaseManager2::forgetKeptUpdateRecordsSentForUser(leaving.userId, kept.records);
        keptRecords = !taken;
    }
    if (rowsLeft > 0 || keptRecords) DatabaseManager2::showTextHUDForTwoSeconds(Utility::kLogoutKeptNotice);
}

}  // namespace

void Utility::dropCopiesKeptForTheAccount() {
    ComicCache::shareComicCacheObj()->removeAllCachedComics();
    // Also refuses the writes of replies already on their way to the cache.
    removeJsonCacheDir();
    // Feedback sent from now on is not filed under the account that has gone (the contact stays).
    auto& feedback = platform::FeedbackSdk::sharedInstance();
    if (platform::Value contact = feedback.getUserInfo()["contact"]; contact.isMap() && !contact["uid"].isMissing()) {
        platform::Value kept = platform::Value::map();
        for (const auto& [key, value] : contact.entries())
            if (key != "uid") kept.set(key, value);
        feedback.updateUserInfo(platform::Value::map({{"contact", kept}}));
    }
}

void Utility::endAccountInUse() {
    auto global = AppGlobalData::shareAppGlobalData();
    auto user = global->user();
    if (!user) return;

    // What the account did on this device goes up under its own key and id, read now, before the
    // record is cleared below; it is kept for the account's next login until the service has it. An
    // account whose login file could not be read has neither: what it left is the account's the
    // device's shelf was filled for, kept for its next login, and nothing is sent without its key.
    std::string userId = user->userId().value_or("");
    if (userId.empty()) userId = DatabaseManager2::accountOfShelfOnDevice();
    const Leaving leaving{userId, loginInUse()};
    sendReadLogOfLeavingAccount(leaving.userId, leaving.login);
    user->logout();
    global->saveUser();
    // The login is over before its rows are kept: a reply it asked for that has not been applied yet
    // finds the generation changed and is dropped, and one applied already was applied before the
    // keeping below (the store's queue runs one operation at a time), so it is kept with the rows.
    LoginGeneration::advance();
    dropCopiesKeptForTheAccount();

    auto store = PersistenceManager::sharePersistenceManagerObj();
    auto db = store ? store->databaseManager2() : nullptr;
    if (!db) return;
    // One operation of the store's queue, with no network wait in it: the rows and the update records
    // are written to the kept records before the wipe removes them, and a quit waits for it as for a
    // save, so they are on disk in one place or the other whenever the process ends.
    auto ending = platform::BlockOperation::create([db, leaving] {
        const auto rows = db->inThreadGetAllBookshelf();
        const auto kept = db->inThreadEndAccountLists(leaving.userId, rows);
        if (kept.userId.empty()) return;
        if (!leaving.login.loggedIn()) {
            if (kept.rows.size() > 0 || kept.records.size() > 0)
                DatabaseManager2::showTextHUDForTwoSeconds(Utility::kLogoutKeptNotice);
            return;
        }
        const Leaving sending{kept.userId, leaving.login};
        platform::dispatchGlobal(
            [sending, text = SynchronousBookShelfTask::recordText(rows), kept] { sendKept(sending, text, kept); });
    });
    db->backgroundTaskQueue()->addOperation(ending);
}

void Utility::logoutCurrentUser() {
    auto global = AppGlobalData::shareAppGlobalData();
    auto user = global->user();
    if (!user) return;
    auto& defaults = platform::UserDefaults::standard();

    global->saveUser();
    endAccountInUse();
    defaults.setData(platform::KeyedArchive::archivedDataWithRootObject(*user, "User"), "LogoutUser");
    defaults.synchronize();

    if (auto store = PersistenceManager::sharePersistenceManagerObj()) {
        if (auto db = store->databaseManager2())
            db->backgroundTaskQueue()->addOperationWithBlock([db] { db->inThreadChangeUser(); });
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
