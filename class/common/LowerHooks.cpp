/*
 * Hands three lambdas to the session, the user notices and the database manager, which get from
 * them objects and actions that live in common. The lambdas capture nothing, so they keep no
 * object alive.
 */
#include "class/common/LowerHooks.h"

#include "class/common/AppGlobalData.h"
#include "class/common/SynchronousBookShelfTask.h"
#include "class/common/SynchronousReadHistoryTask.h"
#include "class/common/Utility.h"
#include "class/service/Session.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/UserNotice.h"

void installLowerHooks() {
    Session::setProvider([] { return std::shared_ptr<Session>(AppGlobalData::shareAppGlobalData()); });
    UserNotice::setHandler([](const std::string& message, const std::optional<std::string>& title) {
        Utility::requestAlertMessage_withTtle_withDelegate(message, title, {});
    });
    DatabaseManager2::setAccountSyncTasks([] {
        // Both tasks are made anew on each call, the shelf before the history.
        return std::vector<std::shared_ptr<platform::Operation>>{
            SynchronousBookShelfTask::initWithIsShowAlert_andShowLoading(false, false),
            SynchronousReadHistoryTask::initWithIsShowAlert_andIsWait(false, false)};
    });
}
