/*
 * Raises the sync failure alert from whichever thread calls; the queued block captures nothing, so
 * the caller may finish first.
 */
#include "class/library/SyncFailureAlert.h"

#include <optional>
#include <string>

#include "class/common/Utility.h"
#include "platform/foundation/RunLoop.h"

void showSyncFailureAlert() {
    platform::dispatchMain([] {
        Utility::requestAlertMessage_withTtle_withDelegate(std::string("同步失败,请在优质的环境下同步网络数据"),
                                                           std::nullopt, {});
    });
}
