/*
 * Plays WeChat's side of a payment inside the process. One mutex-guarded state keeps the
 * registered id; sendReq joins it with a scripted or settled result into a return URL passed to
 * OutsideApps, and handleOpenURL parses such a URL into a response posted to the main run loop.
 * Registration comes first, because the id is both a condition for sending and the scheme by which
 * a returning URL is recognised.
 */
#include "platform/sdk/WechatApi.h"

#include <mutex>
#include <optional>

#include "platform/foundation/RunLoop.h"
#include "platform/sdk/OutsideApps.h"
#include "platform/sdk/PayProcessor.h"

namespace platform {
namespace {

struct WechatState {
    std::mutex mutex;
    std::string appId;
    std::optional<std::pair<int, std::string>> nextResult;
    CallRecord calls;
};

// Allocated on first use and never deleted, so calls made during static destruction still find a
// live state.
WechatState& wechatState() {
    static WechatState* s = new WechatState;
    return *s;
}

}  // namespace

// The call is recorded before the check, so a refused empty id also shows in calls(); it leaves
// the earlier registration in place.
bool WechatApi::registerApp(const std::string& appId) {
    wechatState().calls.add("registerApp", Value::map({{"appId", appId}}));
    if (appId.empty()) return false;
    std::lock_guard<std::mutex> lock(wechatState().mutex);
    wechatState().appId = appId;
    return true;
}

std::string WechatApi::registeredAppId() {
    std::lock_guard<std::mutex> lock(wechatState().mutex);
    return wechatState().appId;
}

bool WechatApi::isWXAppInstalled() {
    bool installed = OutsideApps::isInstalled(OutsideApps::kWechat);
    wechatState().calls.add("isWXAppInstalled", Value::map({{"answer", installed}}));
    return installed;
}

bool WechatApi::sendReq(const WechatPayReq& r) {
    wechatState().calls.add("sendReq", Value::map({{"openID", r.openID},
                                                   {"partnerId", r.partnerId},
                                                   {"prepayId", r.prepayId},
                                                   {"nonceStr", r.nonceStr},
                                                   {"timeStamp", static_cast<long long>(r.timeStamp)},
                                                   {"package", r.package},
                                                   {"sign", r.sign}}));
    // A request that never reaches WeChat leaves a scripted result for the next one.
    if (!OutsideApps::isInstalled(OutsideApps::kWechat)) return false;
    std::string appId;
    std::pair<int, std::string> result{kWechatSuccess, ""};
    {
        // The lock ends with this block, before any switch or settlement: the mutex is not
        // recursive, and a return reaching handleOpenURL on this thread would lock it again. The
        // id is checked before the scripted result is taken, so an unregistered send does not use
        // it up.
        std::lock_guard<std::mutex> lock(wechatState().mutex);
        appId = wechatState().appId;
        if (appId.empty()) return false;
        if (wechatState().nextResult) {
            result = *wechatState().nextResult;
            wechatState().nextResult.reset();
        }
    }
    std::string outgoing = "wechat://pay/?appid=" + appId + "&" +
                           sdkurl::buildQuery({{"partnerId", r.partnerId}, {"prepayId", r.prepayId}});
    auto comeBack = [appId, outgoing](std::pair<int, std::string> res) {
        std::string query = sdkurl::buildQuery({{"returnKey", ""}, {"ret", std::to_string(res.first)}});
        if (!res.second.empty()) query += "&errStr=" + sdkurl::escape(res.second);
        OutsideApps::switchTo(OutsideApps::kWechat, outgoing, appId + "://pay/?" + query);
    };
    // A scripted failure skips settlement, yet the answer is true: the request was sent, and the
    // failure travels in the URL.
    if (result.first != kWechatSuccess) {
        comeBack(result);
        return true;
    }
    // A payment the user confirmed is settled with WeChat's server before WeChat returns.
    PayProcessor::settle("sdk/wechat/pay", {{"prepayid", r.prepayId}, {"partnerid", r.partnerId}},
                         [comeBack](bool paid) {
                             comeBack(paid ? std::make_pair(int(kWechatSuccess), std::string())
                                           : std::make_pair(int(kWechatErrCommon), std::string("支付失败")));
                         });
    return true;
}

bool WechatApi::handleOpenURL(const std::string& url, const std::shared_ptr<WechatApiDelegate>& delegate) {
    wechatState().calls.add("handleOpenURL", Value::map({{"url", url}, {"delegate", delegate != nullptr}}));
    std::string appId = registeredAppId();
    if (appId.empty() || sdkurl::scheme(url) != appId) return false;
    if (sdkurl::host(url) != "pay") return false;
    auto q = sdkurl::parseQuery(sdkurl::query(url));
    WechatResp resp;
    resp.kind = WechatRespKind::Pay;
    // "ret=-2" gives errCode -2; a URL without ret counts as a common error (-1), not as paid.
    resp.errCode = q.count("ret") ? Value(q["ret"]).intValue() : kWechatErrCommon;
    resp.errStr = q["errStr"];
    resp.returnKey = q["returnKey"];
    std::weak_ptr<WechatApiDelegate> weak = delegate;
    dispatchMain([weak, resp] {
        if (auto d = weak.lock()) d->onResp(resp);
    });
    return true;
}

void WechatApi::setNextPayResult(int errCode, const std::string& errStr) {
    std::lock_guard<std::mutex> lock(wechatState().mutex);
    wechatState().nextResult = std::make_pair(errCode, errStr);
}

CallRecord& WechatApi::calls() {
    return wechatState().calls;
}

void WechatApi::reset() {
    {
        std::lock_guard<std::mutex> lock(wechatState().mutex);
        wechatState().appId.clear();
        wechatState().nextResult.reset();
    }
    wechatState().calls.clear();
}

}  // namespace platform
