#include "class/service/YunTuLoginService.h"

#include "class/common/AppGlobalData.h"
#include "class/common/AppStatus.h"

std::shared_ptr<YunTuLoginService> YunTuLoginService::init() { return std::make_shared<YunTuLoginService>(); }

std::string YunTuLoginService::path() { return "v3/app/ios/phone/member/ytologin"; }

platform::Value YunTuLoginService::parameter() {
    platform::Value params = platform::Value::map();
    if (sessionId_) params.set("session_id", *sessionId_);
    auto status = AppGlobalData::shareAppGlobalData()->appStatus();
    if (status) {
        if (auto token = status->deviceToken()) params.set("token", *token);
    }
    return params;
}

void YunTuLoginService::parseResponseString(const std::string& text) { data_ = parseReplyMap(text); }
