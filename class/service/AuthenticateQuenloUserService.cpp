/*
 * Sends the user name and password as a login request and leaves the flat reply to the parser it
 * shares with QQLoginService, which is handed this object's four result fields to fill.
 */
#include "class/service/AuthenticateQuenloUserService.h"

#include "class/service/QQLoginService.h"

std::shared_ptr<AuthenticateQuenloUserService> AuthenticateQuenloUserService::init() {
    return std::make_shared<AuthenticateQuenloUserService>();
}

std::string AuthenticateQuenloUserService::path() { return "ios/phone/login.php"; }

platform::Value AuthenticateQuenloUserService::parameter() {
    platform::Value params = platform::Value::map();
    // Only an unset value is left out; an empty one is still sent.
    if (userName_) params.set("username", *userName_);
    if (password_) params.set("password", *password_);
    return params;
}

void AuthenticateQuenloUserService::parseResponseString(const std::string& text) {
    QQLoginService::parseFlatLoginReply(text, code_, message_, key_, data_);
}
