/*
 * Builds the registration query from the fields that are set, and shares the flat reply's parsing
 * with QQLoginService, which is handed this object's four reply fields to fill.
 */
#include "class/service/CreateQuenloUserService.h"

#include "class/service/QQLoginService.h"

platform::Value CreateQuenloUserService::parameter() {
    platform::Value params = platform::Value::map();
    if (userName_) params.set("username", *userName_);
    if (passWord_) params.set("password", *passWord_);
    if (nickname_) params.set("nickname", *nickname_);
    return params;
}

void CreateQuenloUserService::parseResponseString(const std::string& text) {
    QQLoginService::parseFlatLoginReply(text, code_, message_, key_, data_);
}
