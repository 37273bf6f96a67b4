/*
 * Plays the QQ login without a network. authorize() settles the outcome in advance, writes it into
 * a return URL and passes that to OutsideApps; when the URL reaches handleOpenURL(), the waiting
 * object is looked up in the shared state, stores its session and tells its delegate on the main
 * run loop. getUserInfo() then needs the token stored by that path. Account, scripted outcomes and
 * the waiting object are shared by all QQAuth objects under one mutex, while the session belongs
 * to each object.
 */
#include "platform/sdk/QQAuth.h"

#include <mutex>
#include <optional>

#include "platform/foundation/RunLoop.h"
#include "platform/sdk/OutsideApps.h"

namespace platform {
namespace {

struct QQState {
    std::mutex mutex;
    std::optional<QQAuth::Outcome> nextOutcome;
    std::string openId = "qquser";
    std::string token = "qq123";
    std::optional<int> nextRetCode;
    // There is one slot for the process, so a later authorize() on another object takes the place
    // of an earlier one. Being weak, it doesn't keep the object alive.
    std::weak_ptr<QQAuth> authorising;  // the object whose authorisation the QQ app answers
    CallRecord calls;
};

QQState& qqState() {
    static QQState* s = new QQState;
    return *s;
}

// Only the prefix: the full scheme adds the application id, so id 100 gives "qqauth100".
const char* kQQScheme = "qqauth";

}  // namespace

std::shared_ptr<QQAuth> QQAuth::initWithAppId_andDelegate(const std::string& appId,
                                                          const std::shared_ptr<QQAuthDelegate>& delegate) {
    std::shared_ptr<QQAuth> auth(new QQAuth);
    auth->appId_ = appId;
    auth->delegate_ = delegate;
    return auth;
}

// True means only that the attempt was accepted; the result comes later through the delegate, and
// a scripted failure also returns true.
bool QQAuth::authorize(const std::vector<std::string>& permissions, bool inSafari) {
    Value perms = Value::list();
    for (const auto& p : permissions) perms.push(p);
    qqState().calls.add("authorize",
                        Value::map({{"appId", appId_}, {"permissions", perms}, {"inSafari", inSafari}}));
    // Refused before the scripted outcome is read, so that outcome is kept for the next valid
    // attempt.
    if (appId_.empty() || permissions.empty()) return false;
    permissions_ = permissions;
    Outcome outcome = Outcome::Authorised;
    std::string openId, token;
    {
        std::lock_guard<std::mutex> lock(qqState().mutex);
        if (qqState().nextOutcome) {
            outcome = *qqState().nextOutcome;
            qqState().nextOutcome.reset();
        }
        // The account is copied now and travels in the URL; changing the test account afterwards
        // doesn't affect this login.
        openId = qqState().openId;
        token = qqState().token;
        qqState().authorising = weak_from_this();
    }
    // No switch to the QQ app happens here, so no return URL is built and the delegate is told
    // directly.
    if (outcome == Outcome::NoNetwork) {
        // The task captures a weak pointer to the delegate and not this object, so either may be
        // gone by the time it runs.
        std::weak_ptr<QQAuthDelegate> weak = delegate_;
        dispatchMain([weak] {
            if (auto d = weak.lock()) d->qqDidNotNetWork();
        });
        return true;
    }
    std::string back = std::string(kQQScheme) + appId_ + "://auth?";
    if (outcome == Outcome::Authorised)
        back += sdkurl::buildQuery(
            {{"result", "ok"}, {"openid", openId}, {"access_token", token}, {"expires_in", "7776000"}});
    else
        back += sdkurl::buildQuery({{"result", outcome == Outcome::Cancelled ? "cancel" : "fail"}});
    OutsideApps::switchTo(OutsideApps::kQQ, "qq://auth?app_id=" + sdkurl::escape(appId_), back);
    return true;
}

// "ok" stores the session, "cancel" reports a cancelled login, and any other result reports a
// failed one. The last two leave a session stored earlier as it was.
void QQAuth::finishAuthorisation(const std::string& result, const std::string& openId, const std::string& token,
                                 double expiresIn) {
    std::weak_ptr<QQAuthDelegate> weak = delegate_;
    if (result == "ok") {
        openId_ = openId;
        accessToken_ = token;
        // 0 stands for no known expiry, used when the lifetime is zero or negative.
        expirationDate_ = expiresIn > 0 ? now() + expiresIn : 0;
        // Posted after the fields are set, so the delegate finds the new session in place.
        dispatchMain([weak] {
            if (auto d = weak.lock()) d->qqDidLogin();
        });
    } else {
        bool cancelled = result == "cancel";
        dispatchMain([weak, cancelled] {
            if (auto d = weak.lock()) d->qqDidNotLogin(cancelled);
        });
    }
}

// Returns false, with no delegate call, when there is no token; a scripted return code then stays
// unused. With a token it returns true even for a scripted failure, which shows only in the
// response's retCode.
bool QQAuth::getUserInfo() {
    qqState().calls.add("getUserInfo", Value::map({{"appId", appId_}, {"openId", openId_}}));
    if (accessToken_.empty()) return false;
    int ret = kQQRetSuccess;
    {
        std::lock_guard<std::mutex> lock(qqState().mutex);
        if (qqState().nextRetCode) {
            ret = *qqState().nextRetCode;
            qqState().nextRetCode.reset();
        }
    }
    QQApiResponse resp;
    resp.retCode = ret;
    resp.message = ret == kQQRetSuccess ? "" : "request failed";
    // The return code is repeated inside the JSON, so both ways of reading the response agree.
    resp.jsonResponse = Value::map({{"ret", ret},
                                    {"msg", resp.message},
                                    {"nickname", ret == kQQRetSuccess ? "QQ用户" : ""},
                                    {"figureurl_qq_2", ""}});
    std::weak_ptr<QQAuthDelegate> weak = delegate_;
    dispatchMain([weak, resp] {
        if (auto d = weak.lock()) d->getUserInfoResponse(resp);
    });
    return true;
}

bool QQAuth::handleOpenURL(const std::string& url) {
    qqState().calls.add("handleOpenURL", Value::map({{"url", url}}));
    std::string scheme = sdkurl::scheme(url);
    // rfind with position 0 tests only the start of the scheme, since the id that follows varies.
    if (scheme.rfind(kQQScheme, 0) != 0 || sdkurl::host(url) != "auth") return false;
    std::shared_ptr<QQAuth> auth;
    {
        std::lock_guard<std::mutex> lock(qqState().mutex);
        // The strong pointer keeps the object alive until its authorisation has been finished.
        auth = qqState().authorising.lock();
    }
    // The URL is QQ's even when the object that asked has gone; there is then no one to tell.
    if (!auth || scheme != kQQScheme + auth->appId_) return auth == nullptr;
    auto q = sdkurl::parseQuery(sdkurl::query(url));
    auth->finishAuthorisation(q["result"], q["openid"], q["access_token"], Value(q["expires_in"]).doubleValue());
    {
        std::lock_guard<std::mutex> lock(qqState().mutex);
        // Frees the slot, so the same URL delivered again is accepted but not processed twice.
        qqState().authorising.reset();
    }
    return true;
}

void QQAuth::setNextAuthorizeOutcome(Outcome outcome) {
    std::lock_guard<std::mutex> lock(qqState().mutex);
    qqState().nextOutcome = outcome;
}

void QQAuth::setTestAccount(const std::string& openId, const std::string& accessToken) {
    std::lock_guard<std::mutex> lock(qqState().mutex);
    qqState().openId = openId;
    qqState().token = accessToken;
}

void QQAuth::setNextUserInfoRetCode(int retCode) {
    std::lock_guard<std::mutex> lock(qqState().mutex);
    qqState().nextRetCode = retCode;
}

CallRecord& QQAuth::calls() {
    return qqState().calls;
}

// Clears only the shared state: existing QQAuth objects keep their sessions. A return URL still
// under way is then accepted without reaching the object that asked.
void QQAuth::reset() {
    {
        std::lock_guard<std::mutex> lock(qqState().mutex);
        qqState().nextOutcome.reset();
        qqState().openId = "qquser";
        qqState().token = "qq123";
        qqState().nextRetCode.reset();
        qqState().authorising.reset();
    }
    qqState().calls.clear();
}

}  // namespace platform
