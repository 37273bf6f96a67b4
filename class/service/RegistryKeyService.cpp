#include "class/service/RegistryKeyService.h"

platform::Value RegistryKeyService::parameter() {
    platform::Value params = platform::Value::map();
    if (mobile_) params.set("mobile", *mobile_);
    if (userNameNew_) params.set("username", urlParameterEscape(*userNameNew_));
    if (password_) params.set("password", urlParameterEscape(*password_));
    if (password2_) params.set("repassword", urlParameterEscape(*password2_));
    if (code_) params.set("code", urlParameterEscape(*code_));
    return params;
}
