#pragma once
// One entry of a comic's flat page index: the running page number over the whole comic and where that
// page sits (the chapter's `index`, the page's position inside the chapter). Not archived.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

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

// A comic's flat page index: one entry per page, kept as one run per chapter (its first running number,
// the chapter's `index` and its page count), so that building it costs one step per chapter whatever the
// page counts, and an entry is found by a binary search over the runs instead of a list of every page.
class IndexMapList {
public:
    // Appends a chapter's pages after those already in the list (a count below 1 adds nothing).
    void appendChapter(int64_t chapterIndex, int64_t pageCount) {
        if (pageCount < 1) return;
        runs_.push_back({total_, chapterIndex, pageCount});
        total_ += pageCount;
    }

    size_t size() const { return size_t(total_); }
    bool empty() const { return total_ == 0; }
    // The entry of running number n; n must be below size().
    IndexMap operator[](size_t n) const {
        const Run& run = runOf(int64_t(n));
        return IndexMap(int32_t(n), run.chapterIndex, int32_t(int64_t(n) - run.first));
    }
    // The last entry; the list must not be empty.
    IndexMap back() const { return (*this)[size() - 1]; }
    // The running number of the first entry with that chapter index and page index; none when no entry has them.
    std::optional<int32_t> totalIndexOf(int64_t chapterIndex, int64_t pageIndex) const {
        if (pageIndex < 0) return std::nullopt;
        for (const Run& run : runs_)
            if (run.chapterIndex == chapterIndex && pageIndex < run.count) return int32_t(run.first + pageIndex);
        return std::nullopt;
    }

    bool operator==(const IndexMapList&) const = default;

private:
    struct Run {
        int64_t first;         // running number of the chapter's first page
        int64_t chapterIndex;  // the chapter's `index`
        int64_t count;         // its pages in the index
        bool operator==(const Run&) const = default;
    };
    // The run holding running number n (0 <= n < total_): the last run starting at or before it.
    const Run& runOf(int64_t n) const {
        size_t lo = 0, hi = runs_.size();
        while (hi - lo > 1) {
            size_t mid = lo + (hi - lo) / 2;
            if (runs_[mid].first <= n) lo = mid; else hi = mid;
        }
        return runs_[lo];
    }

    std::vector<Run> runs_;
    int64_t total_ = 0;
};
