/*
 * Supplies a login request's path and parameters, then parses the reply text into data_ for
 * callers to read.
 */
#include "class/service/YunTuLoginService.h"

#include "class/service/Session.h"
#include "class/model/AppStatus.h"

std::shared_ptr<YunTuLoginService> YunTuLoginService::init() { return std::make_shared<YunTuLoginService>(); }

std::string YunTuLoginService::path() { return "v3/app/ios/phone/member/ytologin"; }

platform::Value YunTuLoginService::parameter() {
    platform::Value params = platform::Value::map();
    if (sessionId_) params.set("session_id", *sessionId_);
    auto session = Session::current();
    // Either may be null, during launch for instance; the map is then returned without "token".
    auto status = session ? session->appStatus() : nullptr;
    if (status) {
        if (auto token = status->deviceToken()) params.set("token", *token);
    }
    return params;
}

// Overwrites the previous reply, so data() reflects only the last text parsed.
void YunTuLoginService::parseResponseString(const std::string& text) { data_ = parseReplyMap(text); }
