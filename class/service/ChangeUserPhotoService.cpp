#include "class/service/ChangeUserPhotoService.h"

using platform::Value;

// Only what is set goes out: a profile change names just the fields that changed.
Value ChangeUserPhotoService::parameter() {
    Value params = Value::map();
    if (device_id_) params.set("device_id", *device_id_);
    if (nickname_) params.set("nickname", *nickname_);
    if (email_) params.set("email", *email_);
    return params;
}
