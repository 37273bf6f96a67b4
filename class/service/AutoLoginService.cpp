/*
 * Sends a stored login key together with the build version and keeps the parsed reply for the
 * owner. The build version must be set before sending, as two parameters are made from it: "12"
 * gives "v=12" and "from=appstore12".
 */
#include "class/service/AutoLoginService.h"

#include "class/service/Session.h"
#include "class/model/AppStatus.h"

std::shared_ptr<AutoLoginService> AutoLoginService::init() { return std::make_shared<AutoLoginService>(); }

std::string AutoLoginService::path() { return "v3/app/ios/phone/member/autologin"; }

platform::Value AutoLoginService::parameter() {
    platform::Value params = platform::Value::map({
        {"key", login().key().value_or(std::string())},
        {"v", buildVersion_},
        {"from", "appstore" + buildVersion_},
    });
    auto session = Session::current();
    auto status = session ? session->appStatus() : nullptr;
    // Without a session or status only the token is left out.
    if (status) {
        if (auto token = status->deviceToken()) params.set("token", *token);
    }
    return params;
}

void AutoLoginService::parseResponseString(const std::string& text) { data_ = parseReplyMap(text); }
