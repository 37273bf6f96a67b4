#include "class/comment/GetTucaoService.h"

using platform::Value;

Value GetTucaoService::parameter() {
    // A field never set is left out of the request.
    Value p = Value::map();
    if (pageId_) p.set("image_id", *pageId_);
    if (firstId_)
        p.set("first_id", *firstId_);
    else if (lastId_)
        p.set("last_id", *lastId_);
    p.set("page_size", std::to_string(pageSize_));
    p.set("type", isNext_ ? "next_page" : "prev_page");
    return p;
}
