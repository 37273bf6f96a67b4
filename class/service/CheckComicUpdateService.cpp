#include "class/service/CheckComicUpdateService.h"

using platform::Value;

Value CheckComicUpdateService::parameter() {
    // "<id>|<time>||" per comic, in order; a comic without a time of its own sends an empty one.
    std::string post;
    for (size_t i = 0; i < comicIdList_.size(); ++i) {
        post += comicIdList_[i];
        post += '|';
        if (i < updateTimeList_.size()) post += updateTimeList_[i];
        post += "||";
    }
    return Value::map({{"post_data", post}});
}
