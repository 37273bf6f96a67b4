#include "class/common/SynchronousReadHistoryTask.h"

#include "class/common/AppGlobalData.h"
#include "class/service/HistoryService.h"
#include "class/common/SyncFailureAlert.h"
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
    // Only the task's own HUD is closed at the end: a busy HUD another screen shows meanwhile stays.
    std::shared_ptr<TaskBusyHUD> hud = isWait_ ? TaskBusyHUD::show("正在同步历史记录") : nullptr;
    auto request = HistoryService::init();
    request->setKey(user->key());
    request->synchronousRequest();
    if (request->error()) {
        if (isShowAlert_) showSyncFailureAlert();
    } else if (request->data().isMap()) {
        if (auto dm = PersistenceManager::sharePersistenceManagerObj()->databaseManager2())
            dm->inThreadUpdateReadInfoToDBFromServerNewGCD_WithShow(request->data(), isShowAlert_);
    }
    if (hud) hud->close();
}
