#pragma once
// The reading-history synchronisation, an operation of DatabaseManager2::backgroundTaskQueue: for a
// logged-in user, sends the page-read logs kept for the account (its history on the service is built from
// them), fetches the account's history and hands the reply to the store's merge. The requests wait for
// the service off the store's queue (AccountSyncTask).
#include <memory>
#include <string>

#include "class/store/AccountSyncTask.h"

class HistoryService;
class TaskBusyHUD;

class SynchronousReadHistoryTask : public AccountSyncTask {
public:
    static std::shared_ptr<SynchronousReadHistoryTask> init() { return initWithIsShowAlert_andIsWait(false, false); }
    static std::shared_ptr<SynchronousReadHistoryTask> initWithIsShowAlert_andIsWait(bool showAlert, bool wait);

    bool isShowAlert() const { return isShowAlert_; }
    bool isWait() const { return isWait_; }

protected:
    void prepare() override;
    void request() override;
    void merge(const SameLogin& login) override;
    void abandon() override;

private:
    void closeHud();

    bool isShowAlert_ = false;
    bool isWait_ = false;
    // One run's state, from prepare() to merge().
    std::shared_ptr<TaskBusyHUD> hud_;
    std::shared_ptr<HistoryService> request_;
    std::string userId_;  // the account the kept page-read logs are sent for
    double sentAt_ = 0;  // when the request left
};
