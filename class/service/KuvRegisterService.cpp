/*
 * Collects the phone registration's set fields into a map, which is empty, not Missing, when none
 * is set.
 */
#include "class/service/KuvRegisterService.h"

platform::Value KuvRegisterService::parameter() {
    platform::Value params = platform::Value::map();
    if (mobile_) params.set("mobile", *mobile_);
    if (password_) params.set("password", *password_);
    if (code_) params.set("code", *code_);
    if (ip_) params.set("ip", *ip_);
    if (deviceId_) params.set("deviceId", *deviceId_);
    return params;
}
