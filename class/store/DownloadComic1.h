#pragma once
// The plain record of one comic's download state, handed between the download manager, its tasks,
// the download pages and the record store (which copies it field by field into and out of its
// "DownloadComic" records). Not archived. One thread at a time.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class DownloadComic1 {
public:
    using Text = std::optional<std::string>;  // none is nil

    // All texts unset, all counters 0.
    static std::shared_ptr<DownloadComic1> init() { return std::make_shared<DownloadComic1>(); }

    const Text& comicId() const { return comicId_; }
    void setComicId(Text v) { comicId_ = std::move(v); }
    const Text& comicName() const { return comicName_; }
    void setComicName(Text v) { comicName_ = std::move(v); }
    const Text& coverUrl() const { return coverUrl_; }
    void setCoverUrl(Text v) { coverUrl_ = std::move(v); }
    const Text& downloadingChapterName() const { return downloadingChapterName_; }
    void setDownloadingChapterName(Text v) { downloadingChapterName_ = std::move(v); }

    // Finished chapters, their pages and size.
    int64_t downloadChapterCount() const { return downloadChapterCount_; }
    void setDownloadChapterCount(int64_t v) { downloadChapterCount_ = v; }
    int64_t downloadPageCount() const { return downloadPageCount_; }
    void setDownloadPageCount(int64_t v) { downloadPageCount_ = v; }
    int64_t downloadPageSize() const { return downloadPageSize_; }
    void setDownloadPageSize(int64_t v) { downloadPageSize_ = v; }
    // Chapters registered and not yet finished, their pages and size.
    int64_t downloadingChapterCount() const { return downloadingChapterCount_; }
    void setDownloadingChapterCount(int64_t v) { downloadingChapterCount_ = v; }
    int64_t downloadingPageCount() const { return downloadingPageCount_; }
    void setDownloadingPageCount(int64_t v) { downloadingPageCount_ = v; }
    int64_t downloadingPageSize() const { return downloadingPageSize_; }
    void setDownloadingPageSize(int64_t v) { downloadingPageSize_ = v; }
    // Files already saved of the unfinished chapters.
    int64_t downloadingCompletePageCount() const { return downloadingCompletePageCount_; }
    void setDownloadingCompletePageCount(int64_t v) { downloadingCompletePageCount_ = v; }
    int64_t downloadingCompleteTucaoCount() const { return downloadingCompleteTucaoCount_; }
    void setDownloadingCompleteTucaoCount(int64_t v) { downloadingCompleteTucaoCount_ = v; }

private:
    Text comicId_;
    Text comicName_;
    Text coverUrl_;
    Text downloadingChapterName_;
    int64_t downloadChapterCount_ = 0;
    int64_t downloadPageCount_ = 0;
    int64_t downloadPageSize_ = 0;
    int64_t downloadingChapterCount_ = 0;
    int64_t downloadingPageCount_ = 0;
    int64_t downloadingPageSize_ = 0;
    int64_t downloadingCompletePageCount_ = 0;
    int64_t downloadingCompleteTucaoCount_ = 0;
};
