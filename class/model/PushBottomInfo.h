#pragma once
// A recommended comic: a slot of the search result page's bottom list and a cover of the reader's
// end-of-comic panel. A plain record: one thread at a time.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

struct PushBottomInfo {
    int32_t comicId = 0;
    std::string coverUrl;
    std::string name;

    // One recommended comic of a reply's list ("comicId", "cover", "name"); none for an entry a person
    // could not open: not a map, or one without its comic or its name (a damaged reply's), which would
    // be a slot that opens nothing or one nobody can tell.
    static std::optional<PushBottomInfo> fromEntry(const platform::Value& entry);
    // Whether an entry of a list of comics can be shown for opening: it names its comic by a positive
    // id and has a name to show. The one rule for every list of recommended or suggested comics.
    static bool opensAComic(int64_t comicId, const std::string& name);
};
