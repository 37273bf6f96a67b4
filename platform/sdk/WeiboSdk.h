#pragma once
// Stand-in of the Weibo login SDK: register with the application key, debug mode, send an
// authorisation request (redirect address, scope), handle the returning URL and answer the delegate
// with a response carrying a status code, the user id and the access token.
//
// Local behaviour: the request "switches" to the Weibo app, which comes back with
// "wb<app key>://response?statusCode=0&uid=..&access_token=.." for the configured test account (or the
// status a test scripts); handleOpenURL answers the given delegate on the main run loop.
#include <memory>
#include <string>

#include "platform/sdk/SdkSupport.h"

namespace platform {

enum WeiboStatusCode : int {
    kWeiboStatusSuccess = 0,
    kWeiboStatusUserCancel = -1,
    kWeiboStatusSentFail = -2,
    kWeiboStatusAuthDeny = -3,
    kWeiboStatusUserCancelInstall = -4,
    kWeiboStatusUnsupport = -99,
    kWeiboStatusUnknown = -100,
};

struct WeiboAuthorizeRequest {
    std::string redirectURI;
    std::string scope;
    Value userInfo;
};

enum class WeiboResponseKind { Authorize, Message };

struct WeiboResponse {
    WeiboResponseKind kind = WeiboResponseKind::Authorize;
    int statusCode = kWeiboStatusSuccess;
    std::string userID;
    std::string accessToken;
    double expirationDate = 0;  // seconds since 1970
    Value requestUserInfo;
};

class WeiboSdkDelegate {
public:
    virtual ~WeiboSdkDelegate() = default;
    virtual void didReceiveWeiboRequest(const Value& /*request*/) {}
    virtual void didReceiveWeiboResponse(const WeiboResponse& /*response*/) {}
};

class WeiboSdk {
public:
    static void enableDebugMode(bool enabled);
    static bool isDebugMode();
    static bool registerApp(const std::string& appKey);  // false for an empty key
    static std::string registeredAppKey();
    // Sends the request to the Weibo app: false when not registered or the redirect address is empty.
    static bool sendRequest(const WeiboAuthorizeRequest& request);
    // A URL by which the Weibo app returns ("wb<app key>://response?..."): answers whether it was one;
    // the response reaches the delegate on the main run loop unless the delegate is gone.
    static bool handleOpenURL(const std::string& url, const std::shared_ptr<WeiboSdkDelegate>& delegate);

    // ---- tests ----
    static void setTestAccount(const std::string& userID, const std::string& accessToken);  // "wbuser"/"wb123"
    static void setNextStatusCode(int statusCode);  // once; then success
    static CallRecord& calls();  // "registerApp", "enableDebugMode", "sendRequest", "handleOpenURL"
    static void reset();
};

}  // namespace platform
