/*
 * Builds the phone login's query from the fields that are set, leaving the others out.
 */
#include "class/service/CheckLoginMobileService.h"

platform::Value CheckLoginMobileService::parameter() {
    platform::Value params = platform::Value::map();
    if (mobile_) params.set("mobile", *mobile_);
    if (device_id_) params.set("device_id", *device_id_);
    if (code_) params.set("code", *code_);
    return params;
}
