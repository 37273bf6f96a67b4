#include "class/service/BaseWebService.h"

#include <cmath>

#include "class/service/Session.h"
#include "class/model/AppStatus.h"
#include "class/service/SystemConfig.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"

using platform::Value;

namespace {

// A query piece "name=value&" with both sides escaped as query values.
void appendPiece(std::string& query, std::string_view name, std::string_view value) {
    query += BaseWebService::escapeQueryValue(name);
    query += '=';
    query += BaseWebService::escapeQueryValue(value);
    query += '&';
}

}  // namespace

int BaseWebService::kuvHttpMethod() { return kHttpGet; }

std::string BaseWebService::baseUrl() { return SystemConfig::getWebServiceUrlBase(); }

std::string BaseWebService::path() { return {}; }

Value BaseWebService::parameter() { return Value::map(); }

void BaseWebService::parseResponseString(const std::string& text) { (void)text; }

int64_t BaseWebService::timestamp() { return static_cast<int64_t>(std::trunc(platform::now())); }

int BaseWebService::getRequestMethod() { return kuvHttpMethod() == kHttpPost ? 1 : 0; }

std::string BaseWebService::getRequestUrl() {
    std::string url = baseUrl() + path() + "?";

    // The key of the login this request was given, never of the account in use: a request made for one
    // account and sent after another logged in still speaks for the first.
    if (const auto key = login().key()) appendPiece(url, "key", *key);
    // The device's own identifiers are the session's.
    auto session = Session::current();
    auto status = session ? session->appStatus() : nullptr;
    appendPiece(url, "version", SystemConfig::getWebServiceVersion());
    appendPiece(url, "deviceId", status ? status->deviceId().value_or(std::string()) : std::string());
    // The model keeps the reserved characters it may hold; only what a URL cannot carry is escaped.
    // A machine without a model name (a computer, a later simulator) sends it empty.
    url += "model=" + escapeForURL(SystemConfig::deviceName().value_or(std::string())) + "&";
    url += "time=" + std::to_string(timestamp()) + "&";

    if (kuvHttpMethod() == kHttpGet) {
        const Value params = parameter();
        for (const auto& [name, value] : params.entries()) appendPiece(url, name, value.stringValue());
    }
    return url;
}

Value BaseWebService::getPostData() {
    if (kuvHttpMethod() == kHttpPost) return parameter();
    return Value();
}

bool BaseWebService::handleResponseData(const std::string& bytes) {
    // A body that is not UTF-8 reads as the empty text, which no parser takes for a reply.
    if (platform::text::isValidUtf8(bytes))
        parseResponseString(bytes);
    else
        parseResponseString(std::string());
    return true;
}

Value BaseWebService::parseReplyMap(std::string_view text) {
    // Nulls are replaced in the parsed value, never in the text, so a string holding ":null" stays
    // exactly as sent.
    Value reply = Value::parseJSON(text);
    if (!reply.isMap()) return Value();
    reply.replaceNullsWithEmptyText();
    return reply;
}

std::string BaseWebService::replaceNullValueInJsonString(std::string_view text) {
    if (!platform::text::isValidUtf8(text)) return {};
    Value parsed = Value::parseJSON(text, /*requireContainer=*/false);
    if (parsed.isMissing()) return std::string(text);
    parsed.replaceNullsWithEmptyText();
    return parsed.toJSON();
}

std::string BaseWebService::escapeQueryValue(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    // Sub-delimiters other than "&", "=" and "+" carry no meaning inside a query value.
    static constexpr std::string_view kKeep = "-._~!$'()*,;:@/";
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const unsigned char u = static_cast<unsigned char>(c);
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alnum || kKeep.find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

std::string BaseWebService::escapeForURL(std::string_view text) { return platform::text::addingPercentEscapes(text); }
