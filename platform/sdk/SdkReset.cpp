#include "platform/sdk/SdkReset.h"

#include "platform/sdk/ActivityViewController.h"
#include "platform/sdk/AlipaySdk.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/sdk/DocumentInteractionController.h"
#include "platform/sdk/FeedbackSdk.h"
#include "platform/sdk/MessageComposeViewController.h"
#include "platform/sdk/OutsideApps.h"
#include "platform/sdk/PaymentQueue.h"
#include "platform/sdk/ProductsRequest.h"
#include "platform/sdk/PushSdk.h"
#include "platform/sdk/QQAuth.h"
#include "platform/sdk/RecommendSdk.h"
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
    AnalyticsSdk::reset();
    SecondAnalyticsSdk::reset();
    PushSdk::reset();
    FeedbackSdk::sharedInstance().reset();
    RecommendSdk::reset();
    ProductsRequest::reset();
    PaymentQueue::defaultQueue().reset();
    MessageComposeViewController::reset();
    DocumentInteractionController::reset();
    ActivityViewController::reset();
}

}  // namespace platform
