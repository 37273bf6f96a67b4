/*
 * Builds the shelf upload; without a login key or record text the request is still built, lacking
 * that field.
 */
#include "class/service/CloudService.h"

#include "platform/foundation/Text.h"

using platform::Value;

Value CloudService::parameter() {
    Value p = Value::map();
    if (const auto key = login().key()) p.set("key", Value(*key));
    if (dataStr_) p.set("data", Value(platform::text::base64Encode(*dataStr_)));
    if (isNotReturnBookData) p.set("query", Value("2"));
    return p;
}
