#pragma once
// Stand-in of the WeChat SDK: registration, the installed check, the pay request and the response
// that comes back through the application's open-URL entry.
//
// Local behaviour: sending a pay request "switches" to WeChat (OutsideApps), which comes back with
// "<app id>://pay/?returnKey=&ret=<code>"; handleOpenURL turns that URL into a pay response for the
// given delegate, delivered on the main run loop. The code is 0 (paid) unless a test sets the next one.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sdk/SdkSupport.h"

namespace platform {

// The pay request, with the fields the paying pages fill.
struct WechatPayReq {
    std::string openID;     // the application id at WeChat
    std::string partnerId;  // merchant id
    std::string prepayId;
    std::string nonceStr;
    uint32_t timeStamp = 0;
    std::string package;
    std::string sign;
};

enum class WechatRespKind { Pay, Auth, Message };

// Error codes of a response.
enum WechatErrCode : int {
    kWechatSuccess = 0,
    kWechatErrCommon = -1,
    kWechatErrUserCancel = -2,
    kWechatErrSentFail = -3,
    kWechatErrAuthDeny = -4,
    kWechatErrUnsupport = -5,
};

struct WechatResp {
    WechatRespKind kind = WechatRespKind::Pay;
    int errCode = kWechatSuccess;
    std::string errStr;
    std::string returnKey;  // pay responses
};

class WechatApiDelegate {
public:
    virtual ~WechatApiDelegate() = default;
    virtual void onReq(const Value& /*request*/) {}
    virtual void onResp(const WechatResp& /*response*/) {}
};

class WechatApi {
public:
    // Registers the application id (false for an empty id). Sending needs a registration.
    static bool registerApp(const std::string& appId);
    static std::string registeredAppId();
    // Whether WeChat is installed (OutsideApps; installed unless a test says otherwise).
    static bool isWXAppInstalled();
    // Sends the pay request to WeChat: false when not registered or WeChat is not installed.
    static bool sendReq(const WechatPayReq& request);
    // Handles a URL by which WeChat returns: answers whether it was WeChat's (the registered id as the
    // scheme); a pay result reaches delegate->onResp on the main run loop unless the delegate is gone.
    static bool handleOpenURL(const std::string& url, const std::shared_ptr<WechatApiDelegate>& delegate);

    // ---- tests ----
    static void setNextPayResult(int errCode, const std::string& errStr = "");  // once; then back to 0
    static CallRecord& calls();  // "registerApp", "isWXAppInstalled", "sendReq", "handleOpenURL"
    static void reset();
};

}  // namespace platform
