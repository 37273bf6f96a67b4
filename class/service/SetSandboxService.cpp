#include "class/service/SetSandboxService.h"

using platform::Value;

Value SetSandboxService::parameter() {
    // What a URL cannot hold is escaped here; reserved characters stay for the query assembly to carry.
    return Value::map({{"user_id", user_id_}, {"str", escapeForURL(str_.value_or(std::string()))}});
}
