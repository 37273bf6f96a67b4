#pragma once
// One entry of a comic's flat page index: the running page number over the whole comic and where that
// page sits (the chapter's `index`, the page's position inside the chapter). Not archived.
#include <cstdint>

class IndexMap {
public:
    IndexMap() = default;
    IndexMap(int32_t totalIndex, int64_t chapterIndex, int32_t pageIndex)
        : totalIndex_(totalIndex), chapterIndex_(chapterIndex), pageIndex_(pageIndex) {}

    int32_t totalIndex() const { return totalIndex_; }
    void setTotalIndex(int32_t v) { totalIndex_ = v; }
    int64_t chapterIndex() const { return chapterIndex_; }
    void setChapterIndex(int64_t v) { chapterIndex_ = v; }
    int32_t pageIndex() const { return pageIndex_; }
    void setPageIndex(int32_t v) { pageIndex_ = v; }

    bool operator==(const IndexMap&) const = default;

private:
    int32_t totalIndex_ = 0;
    int64_t chapterIndex_ = 0;
    int32_t pageIndex_ = 0;
};
