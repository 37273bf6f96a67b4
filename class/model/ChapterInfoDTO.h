/*
 * Holds a row's own copies of chapter values, filled field by field through the setters. There is
 * no link back to a Chapter1, so a later purchase or page count change there shows here only once
 * it is set again.
 */
#pragma once
// A row of the reader's chapter list. A plain record: one thread at a time.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/model/Chapter1.h"
#include "class/model/ChapterPrice.h"

class ChapterInfoDTO {
public:
    using Text = std::optional<std::string>;  // none is nil

    // Every field none, 0 or false.
    static std::shared_ptr<ChapterInfoDTO> init() { return std::make_shared<ChapterInfoDTO>(); }

    const Text& chapterId() const { return chapterId_; }
    void setChapterId(Text v) { chapterId_ = std::move(v); }
    const Text& name() const { return name_; }
    void setName(Text v) { name_ = std::move(v); }
    // Publication time, seconds since 1970.
    const std::optional<double>& pass_time() const { return pass_time_; }
    void setPass_time(std::optional<double> v) { pass_time_ = v; }
    int64_t imageCount() const { return imageCount_; }
    // Shares Chapter1's bound, so row and chapter agree: 12000 is kept as 10000, -3 as 0.
    void setImageCount(int64_t v) { imageCount_ = Chapter1::clampImageCount(v); }
    int64_t imageSize() const { return imageSize_; }
    void setImageSize(int64_t v) { imageSize_ = v; }
    // Position in the chapter list.
    int64_t chapterIndex() const { return chapterIndex_; }
    void setChapterIndex(int64_t v) { chapterIndex_ = v; }
    int64_t buyed() const { return buyed_; }
    void setBuyed(int64_t v) { buyed_ = v; }
    int64_t type() const { return type_; }
    void setType(int64_t v) { type_ = v; }
    int64_t is_view() const { return is_view_; }
    void setIs_view(int64_t v) { is_view_ = v; }
    const ChapterPrice& price() const { return price_; }
    // A plain count converts implicitly, so setPrice(-1) stores unpriced, never a negative figure.
    void setPrice(ChapterPrice v) { price_ = v; }

private:
    Text chapterId_;
    Text name_;
    std::optional<double> pass_time_;
    int64_t imageCount_ = 0;
    int64_t imageSize_ = 0;
    int64_t chapterIndex_ = 0;
    int64_t buyed_ = 0;
    int64_t type_ = 0;
    int64_t is_view_ = 0;
    // Starts unpriced, not free: until a price is set, isFree() is false and affordableWith()
    // fails for every balance.
    ChapterPrice price_;
};
