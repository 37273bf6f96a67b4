#pragma once
// Stand-in of the QQ login SDK: made with the application id and a delegate; authorises with a
// permission list, then holds the open id and access token; asks for the user information.
//
// Local behaviour: authorising "switches" to the QQ app, which comes back with
// "qqauth<app id>://auth?result=ok&openid=..&access_token=.." for the configured test account
// (result "cancel" or "fail" when a test scripts it); handleOpenURL gives it to the object that is
// authorising and calls its delegate on the main run loop. No network is answered at once.
#include <memory>
#include <string>
#include <vector>

#include "platform/sdk/SdkSupport.h"

namespace platform {

// Answer of the user-information request.
struct QQApiResponse {
    int retCode = 0;  // 0 success
    std::string message;
    Value jsonResponse;  // {"ret", "msg", "nickname", "figureurl_qq_2"}
};

enum QQRetCode : int { kQQRetSuccess = 0, kQQRetNetworkError = 1, kQQRetRequestError = 2, kQQRetTokenExpired = 100 };

class QQAuthDelegate {
public:
    virtual ~QQAuthDelegate() = default;
    virtual void qqDidLogin() {}
    virtual void qqDidNotLogin(bool /*cancelled*/) {}
    virtual void qqDidNotNetWork() {}
    virtual void getUserInfoResponse(const QQApiResponse& /*response*/) {}
};

class QQAuth : public std::enable_shared_from_this<QQAuth> {
public:
    // The delegate is held weakly.
    static std::shared_ptr<QQAuth> initWithAppId_andDelegate(const std::string& appId,
                                                             const std::shared_ptr<QQAuthDelegate>& delegate);

    // Starts an authorisation; false when the application id is empty or the permission list is empty.
    bool authorize(const std::vector<std::string>& permissions, bool inSafari);
    // Starts the user-information request; false when not authorised (no access token).
    bool getUserInfo();

    const std::string& appId() const { return appId_; }
    const std::string& accessToken() const { return accessToken_; }
    const std::string& openId() const { return openId_; }
    double expirationDate() const { return expirationDate_; }  // seconds since 1970, 0 when none
    const std::vector<std::string>& permissions() const { return permissions_; }

    // A URL by which the QQ app returns; answers whether it was one of ours.
    static bool handleOpenURL(const std::string& url);

    // ---- tests ----
    enum class Outcome { Authorised, Cancelled, Failed, NoNetwork };
    static void setNextAuthorizeOutcome(Outcome outcome);  // once; then Authorised
    // The account the QQ app authorises (default the sample service's QQ account "qquser" / "qq123");
    // an empty token is handed over as empty.
    static void setTestAccount(const std::string& openId, const std::string& accessToken);
    static void setNextUserInfoRetCode(int retCode);  // once; then 0
    static CallRecord& calls();  // "authorize", "getUserInfo", "handleOpenURL"
    static void reset();

private:
    QQAuth() = default;
    void finishAuthorisation(const std::string& result, const std::string& openId, const std::string& token,
                             double expiresIn);
    std::string appId_;
    std::weak_ptr<QQAuthDelegate> delegate_;
    std::string accessToken_, openId_;
    double expirationDate_ = 0;
    std::vector<std::string> permissions_;
};

}  // namespace platform
