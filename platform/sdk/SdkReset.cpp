#include "platform/sdk/SdkReset.h"

#include "platform/sdk/AlipaySdk.h"
#include "platform/sdk/OutsideApps.h"
#include "platform/sdk/QQAuth.h"
#include "platform/sdk/ShareSdk.h"
#include "platform/sdk/WechatApi.h"
#include "platform/sdk/WeiboSdk.h"

namespace platform {

void resetSdkStandIns() {
    OutsideApps::reset();
    WechatApi::reset();
    AlipaySdk::defaultService().reset();
    QQAuth::reset();
    WeiboSdk::reset();
    ShareSdk::reset();
}

}  // namespace platform
