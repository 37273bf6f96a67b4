/*
 * Builds the detail query; an unset comic id goes as empty text.
 */
#include "class/service/GetComicBasicInfoService.h"

using platform::Value;

Value GetComicBasicInfoService::parameter() {
    return Value::map({{"comicid", comicId_.value_or(std::string())}});
}
