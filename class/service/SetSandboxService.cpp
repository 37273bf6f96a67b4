/*
 * Builds the upload form; an unset str_ goes as an empty "str", not left out.
 */
#include "class/service/SetSandboxService.h"

using platform::Value;

Value SetSandboxService::parameter() {
    return Value::map({{"user_id", user_id_}, {"str", str_.value_or(std::string())}});
}
