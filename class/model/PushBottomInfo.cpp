/*
 * Builds recommended comics from reply entries, letting through only those that opensAComic
 * accepts.
 */
#include "class/model/PushBottomInfo.h"

#include <algorithm>

#include "class/model/RecordText.h"

bool PushBottomInfo::opensAComic(int64_t comicId, const std::string& name) {
    // The upper bound keeps the later narrowing to int32_t lossless. Reading bytes as unsigned
    // lets UTF-8 bytes above 127 count as visible; a name of only spaces or control characters
    // fails.
    return comicId > 0 && comicId <= INT32_MAX &&
           std::any_of(name.begin(), name.end(), [](unsigned char c) { return c > ' '; });
}

std::optional<PushBottomInfo> PushBottomInfo::fromEntry(const platform::Value& entry) {
    if (!entry.isMap()) return std::nullopt;
    auto text = [&entry](const char* key) {
        const platform::Value& v = entry[key];
        return v.isText() ? v.text() : std::string();
    };
    // An id that yields no whole number becomes 0, which opensAComic rejects.
    const int64_t id = RecordText::wholeNumberOf(entry["comicId"]).value_or(0);
    PushBottomInfo info;
    info.name = text("name");
    if (!opensAComic(id, info.name)) return std::nullopt;
    info.comicId = int32_t(id);
    info.coverUrl = text("cover");
    return info;
}
