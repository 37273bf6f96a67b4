/*
 * Puts each text that is set into the parameter map, an empty one included.
 */
#include "class/service/PushmessageService.h"

using platform::Value;

Value PushmessageService::parameter() {
    Value params = Value::map();
    if (iphoneToken_) params.set("token", *iphoneToken_);
    if (appId_) params.set("appid", *appId_);
    if (userId_) params.set("user_id", *userId_);
    return params;
}
