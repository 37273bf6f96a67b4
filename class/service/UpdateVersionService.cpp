/*
 * Supplies the check's parameters as an empty map, not as Missing.
 */
#include "class/service/UpdateVersionService.h"

using platform::Value;

Value UpdateVersionService::parameter() {
    return Value::map();
}
