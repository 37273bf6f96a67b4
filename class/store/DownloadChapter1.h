#pragma once
// The plain record of one chapter's download state, handed between the download manager, its tasks,
// the download pages and the record store (which copies it field by field into and out of its
// "DownloadChapter" records). Not archived. One thread at a time.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/model/Chapter1.h"
#include "class/store/StoredRecord.h"

class DownloadChapter;

class DownloadChapter1 {
public:
    using Text = std::optional<std::string>;  // none is nil

    // Texts unset, numbers 0, not finished, an empty list of neighbour chapter ids.
    static std::shared_ptr<DownloadChapter1> init();
    // The ten stored fields of another record or of a stored chapter; the neighbour list stays unset.
    static std::shared_ptr<DownloadChapter1> initWithChapter(const DownloadChapter1& source);
    static std::shared_ptr<DownloadChapter1> initWithChapter(const DownloadChapter& source);

    const Text& chapterId() const { return chapterId_; }
    void setChapterId(Text v) { chapterId_ = std::move(v); }
    const Text& chapterName() const { return chapterName_; }
    void setChapterName(Text v) { chapterName_ = std::move(v); }
    const Text& comicId() const { return comicId_; }
    void setComicId(Text v) { comicId_ = std::move(v); }
    // "1" the first picture address of each page, "2" the second; unset behaves as "1".
    const Text& imageType() const { return imageType_; }
    void setImageType(Text v) { imageType_ = std::move(v); }
    const Text& pageCompleteIds() const { return pageCompleteIds_; }
    void setPageCompleteIds(Text v) { pageCompleteIds_ = std::move(v); }
    const Text& tucaoCompleteIds() const { return tucaoCompleteIds_; }
    void setTucaoCompleteIds(Text v) { tucaoCompleteIds_ = std::move(v); }
    int64_t chapterIndex() const { return chapterIndex_; }
    void setChapterIndex(int64_t v) { chapterIndex_ = v; }
    int64_t imageCount() const { return imageCount_; }
    void setImageCount(int64_t v) { imageCount_ = Chapter1::clampImageCount(v); }
    int64_t imageSize() const { return imageSize_; }
    void setImageSize(int64_t v) { imageSize_ = v; }
    bool isFinishDownload() const { return isFinishDownload_; }
    void setIsFinishDownload(bool v) { isFinishDownload_ = v; }
    // Neighbour chapters whose replies are prefetched when this one completes; held in memory only.
    const std::optional<std::vector<std::string>>& cacheChapterIdArray() const { return cacheChapterIdArray_; }
    void setCacheChapterIdArray(std::optional<std::vector<std::string>> v) { cacheChapterIdArray_ = std::move(v); }

    // Saved page pictures and comment files: the ","-separated items of each list (0 when unset or "").
    int64_t pageCompleteCount() const;
    int64_t tucaoCompleteCount() const;
    // Progress 0 to 100: (pictures + comment files) × 100 ÷ (2 × pages); 0 without pages.
    int64_t downloadPercent() const;
    ComparisonResult downloadChapterIndexCompare(const DownloadChapter1& other) const {
        return compareValues(chapterIndex_, other.chapterIndex_);
    }

private:
    Text chapterId_;
    Text chapterName_;
    Text comicId_;
    Text imageType_;
    Text pageCompleteIds_;
    Text tucaoCompleteIds_;
    int64_t chapterIndex_ = 0;
    int64_t imageCount_ = 0;
    int64_t imageSize_ = 0;
    bool isFinishDownload_ = false;
    std::optional<std::vector<std::string>> cacheChapterIdArray_;
};
