#include "class/service/BuyChapterService.h"

using platform::Value;

Value BuyChapterService::parameter() {
    return Value::map({{"comicId", comic_id_}, {"chapter", Chapter_.value_or(std::string())}});
}
