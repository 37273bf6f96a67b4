/*
 * Turns the QQ account's details into query parameters and splits the reply into the fields the
 * getters read. parseResponseString hands the object's own fields to the static parser, which
 * assigns all four on every reply, so nothing of an earlier answer stays.
 */
#include "class/service/QQLoginService.h"

#include "platform/foundation/Text.h"

std::shared_ptr<QQLoginService> QQLoginService::init() { return std::make_shared<QQLoginService>(); }

std::string QQLoginService::path() { return "ios/phone/login_qq.php"; }

platform::Value QQLoginService::parameter() {
    platform::Value params = platform::Value::map();
    if (open_id_) params.set("open_id", *open_id_);
    if (access_token_) params.set("access_token", *access_token_);
    if (nickname_) params.set("nickname", platform::text::base64Encode(*nickname_));
    return params;
}

void QQLoginService::parseFlatLoginReply(const std::string& text, int64_t& code, std::string& message,
                                         std::string& key, platform::Value& user) {
    const platform::Value reply = parseReplyMap(text);
    // A number or null under a text key becomes "" here, not its printed form.
    const auto textOnly = [](const platform::Value& v) { return v.isText() ? v.text() : std::string(); };
    code = reply["code"].integerValue();
    message = textOnly(reply["message"]);
    key = textOnly(reply["key"]);
    user = reply["user"].isMap() ? reply["user"] : platform::Value();
}

void QQLoginService::parseResponseString(const std::string& text) {
    parseFlatLoginReply(text, code_, message_, key_, data_);
}
