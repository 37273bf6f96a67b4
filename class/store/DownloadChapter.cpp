#include "class/store/DownloadChapter.h"

#include <algorithm>

#include "class/model/Chapter1.h"

int64_t DownloadChapter::countOfIds(const std::string& ids) {
    if (ids.empty()) return 0;
    return static_cast<int64_t>(std::count(ids.begin(), ids.end(), ',')) + 1;
}

int64_t DownloadChapter::percentOf(int64_t saved, int64_t pages) {
    // The stored page count may be anything a damaged file holds; the counted files are real.
    pages = Chapter1::clampImageCount(pages);
    if (pages == 0 || saved <= 0) return 0;
    return std::min<int64_t>(saved * 100 / (2 * pages), 100);
}

int64_t DownloadChapter::downloadPercent() const {
    return percentOf(countOfIds(pageCompleteIds()) + countOfIds(tucaoCompleteIds()), imageCount());
}
