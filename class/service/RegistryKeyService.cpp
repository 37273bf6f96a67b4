/*
 * Maps the fields that are set to the service's query names: userNameNew_ goes as "username" and
 * password2_ as "repassword".
 */
#include "class/service/RegistryKeyService.h"

platform::Value RegistryKeyService::parameter() {
    platform::Value params = platform::Value::map();
    if (mobile_) params.set("mobile", *mobile_);
    if (userNameNew_) params.set("username", *userNameNew_);
    if (password_) params.set("password", *password_);
    if (password2_) params.set("repassword", *password2_);
    if (code_) params.set("code", *code_);
    return params;
}
