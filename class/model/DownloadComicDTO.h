#pragma once
// A comic row of the download pages; declared for the features, no code makes one.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class DownloadComicDTO {
public:
    using Text = std::optional<std::string>;  // none is nil

    // Every field none, 0 or false.
    static std::shared_ptr<DownloadComicDTO> init() { return std::make_shared<DownloadComicDTO>(); }

    // Each page counts twice, its picture and its on-page comments: (pages + comment files done) × 100
    // ÷ (2 × pages), rounded toward zero; 0 when there are no pages.
    int64_t downloadPercent() const;

    const Text& comicId() const { return comicId_; }
    void setComicId(Text v) { comicId_ = std::move(v); }
    const Text& name() const { return name_; }
    void setName(Text v) { name_ = std::move(v); }
    const Text& coverUrl() const { return coverUrl_; }
    void setCoverUrl(Text v) { coverUrl_ = std::move(v); }
    const Text& downloadingChapterName() const { return downloadingChapterName_; }
    void setDownloadingChapterName(Text v) { downloadingChapterName_ = std::move(v); }
    int64_t downloadChapterCount() const { return downloadChapterCount_; }
    void setDownloadChapterCount(int64_t v) { downloadChapterCount_ = v; }
    int64_t downloadPageCount() const { return downloadPageCount_; }
    void setDownloadPageCount(int64_t v) { downloadPageCount_ = v; }
    int64_t downloadPageSize() const { return downloadPageSize_; }
    void setDownloadPageSize(int64_t v) { downloadPageSize_ = v; }
    int64_t downloadCompletePageCount() const { return downloadCompletePageCount_; }
    void setDownloadCompletePageCount(int64_t v) { downloadCompletePageCount_ = v; }
    int64_t downloadCompleteTucaoCount() const { return downloadCompleteTucaoCount_; }
    void setDownloadCompleteTucaoCount(int64_t v) { downloadCompleteTucaoCount_ = v; }
    int32_t downloadStatus() const { return downloadStatus_; }
    void setDownloadStatus(int32_t v) { downloadStatus_ = v; }

private:
    Text comicId_;
    Text name_;
    Text coverUrl_;
    Text downloadingChapterName_;
    int64_t downloadChapterCount_ = 0;
    int64_t downloadPageCount_ = 0;
    int64_t downloadPageSize_ = 0;
    int64_t downloadCompletePageCount_ = 0;
    int64_t downloadCompleteTucaoCount_ = 0;
    int32_t downloadStatus_ = 0;
};
