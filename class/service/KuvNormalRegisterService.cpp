/*
 * Collects the registration's fields into a map; an optional field set to the empty text still
 * goes out, since only presence is tested.
 */
#include "class/service/KuvNormalRegisterService.h"

platform::Value KuvNormalRegisterService::parameter() {
    platform::Value params = platform::Value::map();
    params.set("username", username_.value_or(std::string()));
    if (password_) params.set("password", *password_);
    if (nickname_) params.set("nickname", *nickname_);
    if (android_id_) params.set("device_id", *android_id_);
    if (captcha_) params.set("captcha", *captcha_);
    return params;
}
