#include "class/store/DownloadChapter.h"

#include <algorithm>

int64_t DownloadChapter::countOfIds(const std::string& ids) {
    if (ids.empty()) return 0;
    return static_cast<int64_t>(std::count(ids.begin(), ids.end(), ',')) + 1;
}

int64_t DownloadChapter::downloadPercent() const {
    const int64_t pages = imageCount();
    if (pages == 0) return 0;
    const int64_t saved = countOfIds(pageCompleteIds()) + countOfIds(tucaoCompleteIds());
    return std::min<int64_t>(saved * 100 / (2 * pages), 100);
}
