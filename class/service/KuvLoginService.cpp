#include "class/service/KuvLoginService.h"

#include "class/service/Session.h"
#include "class/model/AppStatus.h"

std::shared_ptr<KuvLoginService> KuvLoginService::init() { return std::make_shared<KuvLoginService>(); }

std::string KuvLoginService::path() { return "v3/app/ios/phone/member/login"; }

platform::Value KuvLoginService::parameter() {
    // The name and password are escaped as whole components here: the request base keeps escapes it
    // finds, so a "%41" or "&" typed into a password would otherwise not arrive as typed.
    const auto escaped = [](const Text& v) { return v ? urlParameterEscape(*v) : std::string(); };
    platform::Value params = platform::Value::map({
        {"deviceid", deviceId_.value_or(std::string())},
        {"key", key_.value_or(std::string())},
        {"ip", ip_.value_or(std::string())},
        {"username", escaped(username_)},
        {"password", escaped(password_)},
    });
    auto session = Session::current();
    auto status = session ? session->appStatus() : nullptr;
    if (status) {
        if (auto token = status->deviceToken()) params.set("token", *token);
    }
    return params;
}

void KuvLoginService::parseResponseString(const std::string& text) { data_ = parseReplyMap(text); }
