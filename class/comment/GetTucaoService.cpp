#include "class/comment/GetTucaoService.h"

using platform::Value;

Value GetTucaoService::parameter() {
    Value p = Value::map({{"image_id", pageId_.value_or(std::string())}});
    if (firstId_)
        p.set("first_id", *firstId_);
    else
        p.set("last_id", lastId_.value_or(std::string()));
    p.set("page_size", std::to_string(pageSize_));
    p.set("type", isNext_ ? "next_page" : "prev_page");
    return p;
}
