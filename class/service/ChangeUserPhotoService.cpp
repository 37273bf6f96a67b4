#include "class/service/ChangeUserPhotoService.h"

using platform::Value;

Value ChangeUserPhotoService::parameter() {
    return Value::map({{"device_id", device_id_.value_or(std::string())},
                       {"nickname", nickname_.value_or(std::string())},
                       {"email", email_.value_or(std::string())}});
}
