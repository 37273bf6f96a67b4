/*
 * Builds the upload's single parameter; unset ids are encoded as empty text.
 */
#include "class/service/UploadReadLog.h"

#include "platform/foundation/Text.h"

using platform::Value;

Value UploadReadLog::parameter() {
    return Value::map({{"image_ids", platform::text::base64Encode(imageIds_.value_or(std::string()))}});
}
