#include "class/common/SynchronousReadHistoryTask.h"

#include "class/common/AppGlobalData.h"
#include "class/service/HistoryService.h"
#include "class/common/SyncFailureAlert.h"
#include "class/common/Utility.h"
#include "class/model/User.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/RunLoop.h"

std::shared_ptr<SynchronousReadHistoryTask> SynchronousReadHistoryTask::initWithIsShowAlert_andIsWait(bool showAlert,
                                                                                                    bool wait) {
    auto task = std::make_shared<SynchronousReadHistoryTask>();
    task->isShowAlert_ = showAlert;
    task->isWait_ = wait;
    return task;
}

void SynchronousReadHistoryTask::prepare() {
    if (!login().loggedIn()) return;
    // Only the task's own HUD is closed at the end: a busy HUD another screen shows meanwhile stays.
    if (isWait_) hud_ = TaskBusyHUD::show("正在同步历史记录");
    // A read or a deletion the person makes from now on is newer than the reply.
    sentAt_ = platform::now();
    request_ = HistoryService::init();
    request_->setLogin(login());
    userId_ = login().userId().value_or("");
}

void SynchronousReadHistoryTask::request() {
    if (!request_) return;
    // What the account read while its log could not go (offline, a refused key at its last ending)
    // goes first, so the history asked for next holds it.
    Utility::sendReadLogKeptForAccount(userId_, request_->login());
    request_->synchronousRequest();
}

void SynchronousReadHistoryTask::merge(const SameLogin& login) {
    if (request_ && request_->error()) {
        if (isShowAlert_) showSyncFailureAlert();
    } else if (request_) {
        // Whatever came back goes to the store, which tells a reply it cannot take as the service's error.
        if (auto dm = PersistenceManager::sharePersistenceManagerObj()->databaseManager2())
            dm->inThreadUpdateReadInfoToDBFromServerNewGCD_WithShow_sentAt(request_->data(), isShowAlert_, sentAt_,
                                                                     login);
    }
    closeHud();
}

void SynchronousReadHistoryTask::abandon() { closeHud(); }

void SynchronousReadHistoryTask::closeHud() {
    if (hud_) hud_->close();
    hud_.reset();
    request_.reset();
}
