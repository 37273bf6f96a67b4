// The logout shared by the more page and the personal centre.
#include "class/common/AppGlobalData.h"
#include "class/common/Utility.h"
#include "class/service/SystemConfig.h"
#include "class/model/User.h"
#include "class/service/SetSandboxService.h"
#include "class/store/DatabaseManager2.h"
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
}  // namespace

void Utility::logoutCurrentUser() {
    auto global = AppGlobalData::shareAppGlobalData();
    auto user = global->user();
    auto& defaults = platform::UserDefaults::standard();

    // The records go up for the account that leaves, read now, before they are removed below.
    const platform::Value records = defaults.arrayForKey(kUpdateRecordsKey);
    if (records.isList() && records.size() > 0) {
        const int32_t userId = static_cast<int32_t>(std::strtol(user->userId().value_or("0").c_str(), nullptr, 10));
        const std::string json = records.toJSON(true);
        platform::dispatchGlobal([userId, json] {
            if (json.empty()) return;
            auto upload = SetSandboxService::init();
            upload->setUser_id(userId);
            upload->setStr(json);
            upload->synchronousRequest();
        });
    }
    global->saveUser();
    defaults.removeObjectForKey(kUpdateRecordsKey);
    defaults.synchronize();
    user->logout();
    global->saveUser();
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
