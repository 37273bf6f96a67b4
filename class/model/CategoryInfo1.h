#pragma once
// One category of the category page: its caption, icon address and the list filter its tile opens.
// A plain record: one thread at a time.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"

class CategoryInfo1 {
public:
    static std::shared_ptr<CategoryInfo1> init() { return std::make_shared<CategoryInfo1>(); }

    // Fills the record from one category object: the integers by their integer reading (0 when
    // absent), the texts as sent when they are texts and empty otherwise (null, absent, a number).
    void updateInfo(const platform::Value& map);

    int32_t sortID = 0;   // kept, not used by the page
    int32_t argCon = 0;   // kept, not used by the page
    int32_t argValue = 0;
    std::string sortName;
    std::string cover;
    std::string argName;
};
