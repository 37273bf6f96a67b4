#include "class/service/PayBaseWebService.h"

#include <cmath>

#include "class/service/Session.h"
#include "class/model/AppStatus.h"
#include "class/service/SystemConfig.h"
#include "class/service/BaseWebService.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"

using platform::Value;

namespace {

// A query piece "name=value&", escaped as the API server's request base escapes its pieces, so a
// value holding "&" or "=" arrives whole.
void appendPiece(std::string& query, std::string_view name, std::string_view value) {
    query += BaseWebService::escapeQueryValue(name);
    query += '=';
    query += BaseWebService::escapeQueryValue(value);
    query += '&';
}

}  // namespace

int PayBaseWebService::kuvHttpMethod() { return kHttpGet; }

std::string PayBaseWebService::baseUrl() { return SystemConfig::getPayWebServiceUrlBase(); }

std::string PayBaseWebService::path() { return {}; }

Value PayBaseWebService::parameter() { return Value::map(); }

void PayBaseWebService::parseResponseString(const std::string& text) { (void)text; }

int64_t PayBaseWebService::timestamp() { return static_cast<int64_t>(std::trunc(platform::now())); }

int PayBaseWebService::getRequestMethod() { return kuvHttpMethod() == kHttpPost ? 1 : 0; }

std::string PayBaseWebService::getRequestUrl() {
    std::string url = baseUrl() + path();
    // A base or path that brings its own query is continued, not given a second "?".
    url += url.find('?') == std::string::npos ? '?' : '&';

    // The key of the login this request was given, never of the account in use: a request made for one
    // account and sent after another logged in still speaks for the first.
    if (const auto key = login().key()) appendPiece(url, "key", *key);
    // The device's own identifiers are the session's.
    auto session = Session::current();
    auto status = session ? session->appStatus() : nullptr;
    appendPiece(url, "version", SystemConfig::getWebServiceVersion());
    appendPiece(url, "device_id", status ? status->deviceId().value_or(std::string()) : std::string());
    url += "time=" + std::to_string(timestamp()) + "&";

    if (kuvHttpMethod() == kHttpGet) {
        const Value params = parameter();
        for (const auto& [name, value] : params.entries()) appendPiece(url, name, value.stringValue());
    }
    return url;
}

Value PayBaseWebService::getPostData() {
    if (kuvHttpMethod() == kHttpPost) return parameter();
    return Value();
}

bool PayBaseWebService::handleResponseData(const std::string& bytes) {
    // No null rewrite here: the pay server's request classes parse nulls themselves.
    if (platform::text::isValidUtf8(bytes))
        parseResponseString(bytes);
    else
        parseResponseString(std::string());
    return true;
}
