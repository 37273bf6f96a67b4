/*
 * Builds the query from user_id alone, 0 until one is set.
 */
#include "class/service/GetSandboxService.h"

using platform::Value;

Value GetSandboxService::parameter() {
    return Value::map({{"user_id", user_id_}});
}
