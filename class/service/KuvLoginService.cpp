#include "class/service/KuvLoginService.h"

#include "class/common/AppGlobalData.h"
#include "class/common/AppStatus.h"

std::shared_ptr<KuvLoginService> KuvLoginService::init() { return std::make_shared<KuvLoginService>(); }

std::string KuvLoginService::path() { return "v3/app/ios/phone/member/login"; }

platform::Value KuvLoginService::parameter() {
    // The name and password get the URL escaping first; the request base then escapes every query
    // value once more, so a "&", "=" or "+" in a password reaches the server as typed instead of
    // cutting the query short.
    const auto escaped = [](const Text& v) { return v ? escapeForURL(*v) : std::string(); };
    platform::Value params = platform::Value::map({
        {"deviceid", deviceId_.value_or(std::string())},
        {"key", key_.value_or(std::string())},
        {"ip", ip_.value_or(std::string())},
        {"username", escaped(username_)},
        {"password", escaped(password_)},
    });
    auto status = AppGlobalData::shareAppGlobalData()->appStatus();
    if (status) {
        if (auto token = status->deviceToken()) params.set("token", *token);
    }
    return params;
}

void KuvLoginService::parseResponseString(const std::string& text) { data_ = parseReplyMap(text); }
