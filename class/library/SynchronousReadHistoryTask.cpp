/*
 * Fetches the logged-in user's reading history and passes the answer to the database manager to be
 * stored. The request runs synchronously inside main, so the thread running the task is held until
 * it ends.
 */
#include "class/library/SynchronousReadHistoryTask.h"

#include "class/common/AppGlobalData.h"
#include "class/library/HistoryService.h"
#include "class/library/SyncFailureAlert.h"
#include "class/model/User.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/PersistenceManager.h"

std::shared_ptr<SynchronousReadHistoryTask> SynchronousReadHistoryTask::initWithIsShowAlert_andIsWait(bool showAlert,
                                                                                                    bool wait) {
    auto task = std::make_shared<SynchronousReadHistoryTask>();
    task->isShowAlert_ = showAlert;
    task->isWait_ = wait;
    return task;
}

void SynchronousReadHistoryTask::main() {
    auto user = AppGlobalData::shareAppGlobalData()->user();
    if (!user || !user->isLogin()) return;
    auto request = HistoryService::init();
    request->setKey(user->key());
    request->synchronousRequest();
    // A failed request leaves the stored history untouched, whether or not the alert is shown.
    if (request->error()) {
        if (isShowAlert_) showSyncFailureAlert();
        return;
    }
    // An answer that isn't a map ends the task without an alert, even when isShowAlert_ is set.
    if (!request->data().isMap()) return;
    if (auto dm = PersistenceManager::sharePersistenceManagerObj()->databaseManager2())
        dm->inThreadUpdateReadInfoToDBFromServerNewGCD_WithShow(request->data(), isShowAlert_);
}
