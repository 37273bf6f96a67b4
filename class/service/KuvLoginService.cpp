/*
 * Builds the own-account login's query from the fields its owner set, adding the push token from
 * the session's status, and keeps the parsed reply for the owner to read.
 */
#include "class/service/KuvLoginService.h"

#include "class/service/Session.h"
#include "class/model/AppStatus.h"

std::shared_ptr<KuvLoginService> KuvLoginService::init() { return std::make_shared<KuvLoginService>(); }

std::string KuvLoginService::path() { return "v3/app/ios/phone/member/login"; }

platform::Value KuvLoginService::parameter() {
    // Raw, as typed: the request base escapes every query value once.
    const auto raw = [](const Text& v) { return v.value_or(std::string()); };
    platform::Value params = platform::Value::map({
        {"deviceid", deviceId_.value_or(std::string())},
        {"key", key_.value_or(std::string())},
        {"ip", ip_.value_or(std::string())},
        {"username", raw(username_)},
        {"password", raw(password_)},
    });
    // Either may be null; the parameters are then still returned, only without "token".
    auto session = Session::current();
    auto status = session ? session->appStatus() : nullptr;
    if (status) {
        if (auto token = status->deviceToken()) params.set("token", *token);
    }
    return params;
}

// Replaces the previous reply whole, so a reused object holds nothing of an earlier login's
// answer.
void KuvLoginService::parseResponseString(const std::string& text) { data_ = parseReplyMap(text); }
