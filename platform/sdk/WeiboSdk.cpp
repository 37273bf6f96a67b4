/*
 * Plays the Weibo app's side of a login inside the process. sendRequest turns the registered key,
 * the test account and an optional scripted status into a return URL for OutsideApps;
 * handleOpenURL reads that URL back into a response and posts it to the main run loop. The
 * request's userInfo does not travel in the URL but waits in the shared, mutex-guarded state. A
 * key must be registered before either step succeeds.
 */
#include "platform/sdk/WeiboSdk.h"

#include <mutex>
#include <optional>

#include "platform/foundation/RunLoop.h"
#include "platform/sdk/OutsideApps.h"

namespace platform {
namespace {

struct WeiboState {
    std::mutex mutex;
    bool debug = false;
    std::string appKey;
    std::string userID = "wbuser";
    std::string token = "wb123";
    std::optional<int> nextStatus;
    // Holds one value only: a later accepted request overwrites it, and reading it for a response
    // does not clear it.
    Value pendingUserInfo;  // the userInfo of the request the app answers
    CallRecord calls;
};

WeiboState& weiboState() {
    static WeiboState* s = new WeiboState;
    return *s;
}

}  // namespace

void WeiboSdk::enableDebugMode(bool enabled) {
    weiboState().calls.add("enableDebugMode", Value::map({{"enabled", enabled}}));
    std::lock_guard<std::mutex> lock(weiboState().mutex);
    weiboState().debug = enabled;
}

bool WeiboSdk::isDebugMode() {
    std::lock_guard<std::mutex> lock(weiboState().mutex);
    return weiboState().debug;
}

bool WeiboSdk::registerApp(const std::string& appKey) {
    weiboState().calls.add("registerApp", Value::map({{"appKey", appKey}}));
    if (appKey.empty()) return false;
    std::lock_guard<std::mutex> lock(weiboState().mutex);
    weiboState().appKey = appKey;
    return true;
}

std::string WeiboSdk::registeredAppKey() {
    std::lock_guard<std::mutex> lock(weiboState().mutex);
    return weiboState().appKey;
}

bool WeiboSdk::sendRequest(const WeiboAuthorizeRequest& request) {
    weiboState().calls.add("sendRequest", Value::map({{"redirectURI", request.redirectURI},
                                                      {"scope", request.scope},
                                                      {"userInfo", request.userInfo}}));
    std::string appKey, uid, token;
    int status = kWeiboStatusSuccess;
    {
        // Everything the request needs is copied out under one lock, which is released before the
        // switch, since handleOpenURL takes the same non-recursive mutex. A refused request
        // returns before the scripted status is taken and before pendingUserInfo changes, so both
        // are kept for the next accepted one.
        std::lock_guard<std::mutex> lock(weiboState().mutex);
        appKey = weiboState().appKey;
        if (appKey.empty() || request.redirectURI.empty()) return false;
        if (weiboState().nextStatus) {
            status = *weiboState().nextStatus;
            weiboState().nextStatus.reset();
        }
        uid = weiboState().userID;
        token = weiboState().token;
        weiboState().pendingUserInfo = request.userInfo;
    }
    std::vector<std::pair<std::string, std::string>> items{{"statusCode", std::to_string(status)}};
    // Account fields go out only on success; with a scripted -1 the return query is just
    // "statusCode=-1", and the response then has an empty userID and accessToken.
    if (status == kWeiboStatusSuccess) {
        items.push_back({"uid", uid});
        items.push_back({"access_token", token});
        items.push_back({"expires_in", "157679999"});
    }
    std::string outgoing = "weibo://authorize?" +
                           sdkurl::buildQuery({{"appKey", appKey}, {"redirect_uri", request.redirectURI},
                                               {"scope", request.scope}});
    OutsideApps::switchTo(OutsideApps::kWeibo, outgoing, "wb" + appKey + "://response?" + sdkurl::buildQuery(items));
    return true;
}

bool WeiboSdk::handleOpenURL(const std::string& url, const std::shared_ptr<WeiboSdkDelegate>& delegate) {
    weiboState().calls.add("handleOpenURL", Value::map({{"url", url}, {"delegate", delegate != nullptr}}));
    std::string appKey = registeredAppKey();
    if (appKey.empty() || sdkurl::scheme(url) != "wb" + appKey || sdkurl::host(url) != "response") return false;
    auto q = sdkurl::parseQuery(sdkurl::query(url));
    WeiboResponse resp;
    resp.kind = WeiboResponseKind::Authorize;
    // A URL without statusCode is reported as unknown (-100), so a missing field cannot pass for
    // success, which is 0.
    resp.statusCode = q.count("statusCode") ? Value(q["statusCode"]).intValue() : kWeiboStatusUnknown;
    resp.userID = q["uid"];
    resp.accessToken = q["access_token"];
    double expiresIn = Value(q["expires_in"]).doubleValue();
    // Turns a lifetime in seconds into a point in time: 3600 received at 1000 gives 4600. A
    // lifetime that is not positive leaves 0, meaning no expiry date.
    resp.expirationDate = expiresIn > 0 ? now() + expiresIn : 0;
    {
        std::lock_guard<std::mutex> lock(weiboState().mutex);
        resp.requestUserInfo = weiboState().pendingUserInfo;
    }
    // The queued block holds the delegate weakly and the response by value, so it neither prolongs
    // the delegate's life nor depends on this call's locals. A null delegate still yields true,
    // with nothing delivered.
    std::weak_ptr<WeiboSdkDelegate> weak = delegate;
    dispatchMain([weak, resp] {
        if (auto d = weak.lock()) d->didReceiveWeiboResponse(resp);
    });
    return true;
}

void WeiboSdk::setTestAccount(const std::string& userID, const std::string& accessToken) {
    std::lock_guard<std::mutex> lock(weiboState().mutex);
    weiboState().userID = userID;
    weiboState().token = accessToken;
}

void WeiboSdk::setNextStatusCode(int statusCode) {
    std::lock_guard<std::mutex> lock(weiboState().mutex);
    weiboState().nextStatus = statusCode;
}

CallRecord& WeiboSdk::calls() {
    return weiboState().calls;
}

void WeiboSdk::reset() {
    {
        std::lock_guard<std::mutex> lock(weiboState().mutex);
        weiboState().debug = false;
        weiboState().appKey.clear();
        // Must stay equal to the initial values in WeiboState, or a test after reset would see a
        // different account than a first one.
        weiboState().userID = "wbuser";
        weiboState().token = "wb123";
        weiboState().nextStatus.reset();
        weiboState().pendingUserInfo = Value();
    }
    weiboState().calls.clear();
}

}  // namespace platform
