/*
 * Builds the upload's parameters; an unset log or login key goes out as empty text.
 */
#include "class/service/UpdateHistory.h"

#include "platform/foundation/Text.h"

using platform::Value;

Value UpdateHistory::parameter() {
    return Value::map({{"image_ids", platform::text::base64Encode(image_ids_.value_or(std::string()))},
                       {"key", login().key().value_or(std::string())}});
}
