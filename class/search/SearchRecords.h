#pragma once
// The records of the search pages, each filled once from one map of a reply by updateInfo: a text
// field takes a text value only (a number, null or missing key leaves it empty); an integer field takes
// the integer value of a number or a decimal text (0 otherwise).
#include <cstdint>
#include <string>

#include "class/model/PushBottomInfo.h"
#include "platform/foundation/Value.h"

// One hot keyword: the text shown and searched, and its button colour.
struct SearchColorItemInfo {
    int32_t search_num = 0;
    std::string tag;
    std::string bgColor;
    void updateInfo(const platform::Value& dict);
};

// One type-ahead suggestion, always a comic.
struct PushItemInfo {
    int32_t comic_id = 0;
    std::string name;
    std::string cover;
    std::string nickname;
    void updateInfo(const platform::Value& dict);
    // Whether a person can open it: a damaged reply's entry without its comic or its name is left out.
    bool opensAComic() const { return PushBottomInfo::opensAComic(comic_id, name); }
};

// One comic of a search result.
struct EndResultInfo {
    int32_t comic_id = 0;
    std::string name;
    std::string cover;
    int32_t accredit = 0;  // 2: signed
    int32_t last_update_time = 0;
    std::string last_update_chapter_name;
    std::string description1;
    std::string nickname;
    int32_t user_id = 0;
    int32_t is_dujia = 0;  // 1: exclusive
    platform::Value biaoqian;  // the tags when the reply had a list, else Missing
    std::string theme_ids;
    int32_t series_status = 0;  // 1 finished, 2 paused, else running
    std::string extraValue;
    void updateInfo(const platform::Value& dict);
};

namespace searchrecord {
std::string text(const platform::Value& dict, const char* key);
int32_t integer(const platform::Value& dict, const char* key);
}  // namespace searchrecord
