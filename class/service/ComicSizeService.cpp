#include "class/service/ComicSizeService.h"

using platform::Value;

Value ComicSizeService::parameter() { return Value::map({{"chapterIds", chapterIds_}}); }

void ComicSizeService::parseResponseString(const std::string& text) {
    Value reply = parseReplyMap(text);
    // A reply that is no map replaces the previous one with an empty map, so old sizes don't
    // linger.
    data_ = reply.isMap() ? std::move(reply) : Value::map({});
}
