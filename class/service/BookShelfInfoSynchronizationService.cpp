/*
 * Wraps the comic ids text in Base64; unset text is encoded as an empty string.
 */
#include "class/service/BookShelfInfoSynchronizationService.h"

#include "platform/foundation/Text.h"

using platform::Value;

Value BookShelfInfoSynchronizationService::parameter() {
    return Value::map({{"data", platform::text::base64Encode(comicIdsData_.value_or(std::string()))}});
}
