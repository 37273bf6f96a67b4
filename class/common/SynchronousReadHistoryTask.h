#pragma once
// The reading-history synchronisation, an operation of DatabaseManager2::backgroundTaskQueue: for a
// logged-in user, fetches the account's history (blocking) and hands the reply to the store's merge.
#include <memory>

#include "platform/foundation/Dispatch.h"

class SynchronousReadHistoryTask : public platform::Operation {
public:
    static std::shared_ptr<SynchronousReadHistoryTask> init() { return initWithIsShowAlert_andIsWait(false, false); }
    static std::shared_ptr<SynchronousReadHistoryTask> initWithIsShowAlert_andIsWait(bool showAlert, bool wait);

    void main() override;

    bool isShowAlert() const { return isShowAlert_; }
    bool isWait() const { return isWait_; }

private:
    bool isShowAlert_ = false;
    bool isWait_ = false;
};
