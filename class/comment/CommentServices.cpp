/*
 * Builds the parameter maps for listing comments, posting a comment, posting a reply and listing
 * replies. Each parameter() reads the service's fields when it is called, so they must be set
 * before the request starts.
 */
#include "class/comment/CommentServices.h"

#include "class/comment/CommentInfo1.h"
#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"

using platform::Value;

namespace {

// An unset value leaves its key out altogether, while a set but empty one is still sent as "".
void setText(Value& p, const char* name, const std::optional<std::string>& v) {
    if (v) p.set(name, *v);
}

// The ids of a post go out as integers: an unset or non-numeric id is sent as 0.
void setInteger(Value& p, const char* name, const std::optional<std::string>& v) {
    // "12a" goes out as "12", and "3000000000" as "2147483647".
    p.set(name, std::to_string(comment::leadingInt32(v.value_or(std::string()))));
}

}  // namespace

Value ComicCommentListService::parameter() {
    Value p = Value::map();
    setText(p, "thread_id", thread_id);
    setText(p, "object_id", object_id);
    setText(p, "page", page);
    return p;
}

Value ComicCommentSerVice::parameter() {
    Value p = Value::map();
    setInteger(p, "thread_id", thread_id);
    setInteger(p, "object_id", object_id);
    setText(p, "content", content);
    return p;
}

Value ComicCommentReplySerVice::parameter() {
    Value p = Value::map();
    setInteger(p, "comment_id", comment_id);
    setInteger(p, "thread_id", tread_id);
    setText(p, "content", content);
    setInteger(p, "object_id", object_id);
    return p;
}

Value ComicRepleService::parameter() {
    Value p = Value::map();
    auto status = AppGlobalData::shareAppGlobalData()->appStatus();
    setText(p, "device_id", status ? status->deviceId() : std::nullopt);
    setText(p, "thread_id", thread_id);
    setText(p, "comment_id", commend_id);
    // A plain number here, so it is sent every time; the comment list's page is optional text.
    p.set("page", std::to_string(page));
    return p;
}
