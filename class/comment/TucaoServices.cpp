/*
 * Builds the parameter maps of the three edit requests and reads their replies. Optional texts
 * pass through setIf, while a box goes out whole, zeros included. Replies share one parse, which
 * stores code and message before handing the same map to parseMore, where an add picks up its id.
 */
#include "class/comment/TucaoServices.h"

#include <cmath>
#include <string>

using platform::Value;

namespace {

void setIf(Value& p, const char* key, const std::optional<std::string>& v) {
    if (v) p.set(key, *v);
}

void setBox(Value& p, int64_t x, int64_t y, int64_t w, int64_t h) {
    p.set("x", std::to_string(x));
    p.set("y", std::to_string(y));
    p.set("w", std::to_string(w));
    p.set("h", std::to_string(h));
}

}  // namespace

std::string TucaoEditRequest::replyText(const Value& reply, const char* key) {
    const Value& v = reply[key];
    if (v.isNullOrMissing() || v.isNumber()) return {};
    return v.isText() ? v.text() : v.stringValue();
}

void TucaoEditRequest::parseResponseString(const std::string& text) {
    Value reply = Value::parseJSON(text);
    // Anything but a JSON map is read as an empty one, so an earlier reply's message is cleared
    // and parseMore still runs.
    if (!reply.isMap()) reply = Value::map();
    code_ = reply["code"].intValue();
    message_ = replyText(reply, "message");
    parseMore(reply);
}

Value AddTucaoService::parameter() {
    Value p = Value::map();
    setIf(p, "image_id", objectId);
    setIf(p, "content", content);
    setIf(p, "comic_id", comicId);
    p.set("color", "0");
    p.set("back", "0");
    // Casting NaN or an infinity to an integer is undefined, hence the check; 1700000000.9 goes
    // out as "1700000000".
    if (createTime && std::isfinite(*createTime))
        p.set("create_time", std::to_string(static_cast<int64_t>(std::trunc(*createTime))));
    setBox(p, x, y, width, height);
    return p;
}

Value UpdateTucaoService::parameter() {
    Value p = Value::map();
    setIf(p, "tucao_id", tucaoId);
    setBox(p, x, y, width, height);
    return p;
}

Value DeleteTucaoService::parameter() {
    Value p = Value::map();
    setIf(p, "tucao_id", tucaoId);
    setIf(p, "comic_id", comicId);
    return p;
}
