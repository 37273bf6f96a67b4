#pragma once
// A chapter row of the download chooser. A plain record: one thread at a time.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/model/ChapterPrice.h"

class DownloadChapterDTO {
public:
    using Text = std::optional<std::string>;  // none is nil

    // Every field none, 0 or false.
    static std::shared_ptr<DownloadChapterDTO> init() { return std::make_shared<DownloadChapterDTO>(); }

    // Picture quality chosen for the download.
    const Text& imageType() const { return imageType_; }
    void setImageType(Text v) { imageType_ = std::move(v); }
    const Text& chapterId() const { return chapterId_; }
    void setChapterId(Text v) { chapterId_ = std::move(v); }
    const Text& name() const { return name_; }
    void setName(Text v) { name_ = std::move(v); }
    // Publication time, seconds since 1970.
    const std::optional<double>& pass_time() const { return pass_time_; }
    void setPass_time(std::optional<double> v) { pass_time_ = v; }
    int64_t downloadImageCount() const { return downloadImageCount_; }
    void setDownloadImageCount(int64_t v) { downloadImageCount_ = v; }
    int64_t downloadImageSize() const { return downloadImageSize_; }
    void setDownloadImageSize(int64_t v) { downloadImageSize_ = v; }
    // The download manager's codes: 0 none, 1 running, 2 waiting, 3 paused, 4 finished.
    int32_t downloadStatus() const { return downloadStatus_; }
    void setDownloadStatus(int32_t v) { downloadStatus_ = v; }
    // Progress in percent.
    int64_t downloadPercent() const { return downloadPercent_; }
    void setDownloadPercent(int64_t v) { downloadPercent_ = v; }
    int64_t chapterIndex() const { return chapterIndex_; }
    void setChapterIndex(int64_t v) { chapterIndex_ = v; }
    // As in Chapter1.
    int64_t buyed() const { return buyed_; }
    void setBuyed(int64_t v) { buyed_ = v; }
    int64_t type() const { return type_; }
    void setType(int64_t v) { type_ = v; }
    int64_t is_view() const { return is_view_; }
    void setIs_view(int64_t v) { is_view_ = v; }
    const ChapterPrice& price() const { return price_; }
    void setPrice(ChapterPrice v) { price_ = v; }
    // Chosen for download.
    bool isSelected() const { return isSelected_; }
    void setIsSelected(bool v) { isSelected_ = v; }

private:
    Text imageType_;
    Text chapterId_;
    Text name_;
    std::optional<double> pass_time_;
    int64_t downloadImageCount_ = 0;
    int64_t downloadImageSize_ = 0;
    int32_t downloadStatus_ = 0;
    int64_t downloadPercent_ = 0;
    int64_t chapterIndex_ = 0;
    int64_t buyed_ = 0;
    int64_t type_ = 0;
    int64_t is_view_ = 0;
    ChapterPrice price_;
    bool isSelected_ = false;
};
