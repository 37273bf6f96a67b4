/*
 * Gathers the outside account's set fields and the device's push token into query parameters, and
 * keeps the latest parsed reply in data_.
 */
#include "class/service/OpenPlatformService.h"

#include "class/service/Session.h"
#include "class/model/AppStatus.h"

std::shared_ptr<OpenPlatformService> OpenPlatformService::init() { return std::make_shared<OpenPlatformService>(); }

std::string OpenPlatformService::path() { return "v3/app/ios/phone/member/openLogin"; }

platform::Value OpenPlatformService::parameter() {
    platform::Value params = platform::Value::map();
    // Tests presence, not length: open_name_ set to "" is sent empty, while an unset one leaves no
    // entry.
    const auto put = [&params](const char* name, const Text& v) {
        if (v) params.set(name, *v);
    };
    put("open_id", open_id_);
    put("key", key_);
    put("access_token", access_token_);
    put("site_mark", site_mark_);
    put("open_name", open_name_);
    auto session = Session::current();
    auto status = session ? session->appStatus() : nullptr;
    // Without a session or status, the fields above still go out.
    if (status) {
        if (auto token = status->deviceToken()) params.set("token", *token);
    }
    return params;
}

void OpenPlatformService::parseResponseString(const std::string& text) { data_ = parseReplyMap(text); }
