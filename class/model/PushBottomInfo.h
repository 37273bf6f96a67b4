#pragma once
// A recommended comic: a row of the search result page's bottom list and a cover of the reader's
// end-of-comic panel. A plain record: one thread at a time.
#include <cstdint>
#include <string>

struct PushBottomInfo {
    int32_t comicId = 0;
    std::string coverUrl;
    std::string name;
};
