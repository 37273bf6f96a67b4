/*
 * Holds one recent-read record in memory as plain values: texts and times that may be absent, and
 * whole numbers that start at 0. Values enter through setters that store what they are given;
 * getters hand back a reference for a text or a time and a copy for a number. No field is checked,
 * converted or kept in step with another, so a caller that changes a chapter has to set its id,
 * name and index itself. There is no lock: threads that share a record need one of their own.
 */
#pragma once
// Mirror of the stored recent-read record; declared for the features, no code makes one.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class RecentReadInfoDTO {
public:
    using Text = std::optional<std::string>;  // none is nil

    // Every field none, 0 or false.
    static std::shared_ptr<RecentReadInfoDTO> init() { return std::make_shared<RecentReadInfoDTO>(); }

    // The reference points into the record, so it is good only while the record lives, and a later
    // setAuthorId changes what it shows. Copy the text to keep it; the other text and time getters
    // work the same way.
    const Text& authorId() const { return authorId_; }
    // Taken by value and moved in, so a caller can hand over a temporary without a copy.
    // std::nullopt clears the field, while "" stores a text that is present but empty.
    void setAuthorId(Text v) { authorId_ = std::move(v); }
    const Text& authorName() const { return authorName_; }
    void setAuthorName(Text v) { authorName_ = std::move(v); }
    const Text& cateId() const { return cateId_; }
    void setCateId(Text v) { cateId_ = std::move(v); }
    const Text& chapterId() const { return chapterId_; }
    void setChapterId(Text v) { chapterId_ = std::move(v); }
    const Text& chapterName() const { return chapterName_; }
    void setChapterName(Text v) { chapterName_ = std::move(v); }
    const Text& comicId() const { return comicId_; }
    void setComicId(Text v) { comicId_ = std::move(v); }
    const Text& comicName() const { return comicName_; }
    void setComicName(Text v) { comicName_ = std::move(v); }
    const Text& coverUrl() const { return coverUrl_; }
    void setCoverUrl(Text v) { coverUrl_ = std::move(v); }
    const Text& firstLetter() const { return firstLetter_; }
    void setFirstLetter(Text v) { firstLetter_ = std::move(v); }
    const Text& lastUpdateChapterId() const { return lastUpdateChapterId_; }
    void setLastUpdateChapterId(Text v) { lastUpdateChapterId_ = std::move(v); }
    const Text& lastUpdateChapterName() const { return lastUpdateChapterName_; }
    void setLastUpdateChapterName(Text v) { lastUpdateChapterName_ = std::move(v); }
    const Text& pageId() const { return pageId_; }
    void setPageId(Text v) { pageId_ = std::move(v); }
    const Text& sort() const { return sort_; }
    void setSort(Text v) { sort_ = std::move(v); }
    const Text& userId() const { return userId_; }
    void setUserId(Text v) { userId_ = std::move(v); }
    // A plain number has no none: 0 is read both for a field that was not set and for one set to
    // 0.
    int64_t chapterBuyed() const { return chapterBuyed_; }
    void setChapterBuyed(int64_t v) { chapterBuyed_ = v; }
    int64_t chapterIndex() const { return chapterIndex_; }
    void setChapterIndex(int64_t v) { chapterIndex_ = v; }
    int64_t chapterIsView() const { return chapterIsView_; }
    void setChapterIsView(int64_t v) { chapterIsView_ = v; }
    int64_t chapterPrice() const { return chapterPrice_; }
    void setChapterPrice(int64_t v) { chapterPrice_ = v; }
    int64_t chapterType() const { return chapterType_; }
    void setChapterType(int64_t v) { chapterType_ = v; }
    int64_t comicIsVIP() const { return comicIsVIP_; }
    void setComicIsVIP(int64_t v) { comicIsVIP_ = v; }
    int64_t pageIndex() const { return pageIndex_; }
    void setPageIndex(int64_t v) { pageIndex_ = v; }
    // An optional keeps a missing time apart from 0.0. Test it before use: value() throws on none,
    // and * on none is undefined.
    const std::optional<double>& createTime() const { return createTime_; }
    void setCreateTime(std::optional<double> v) { createTime_ = v; }
    const std::optional<double>& lastUpdateTime() const { return lastUpdateTime_; }
    void setLastUpdateTime(std::optional<double> v) { lastUpdateTime_ = v; }
    const std::optional<double>& readTime() const { return readTime_; }
    void setReadTime(std::optional<double> v) { readTime_ = v; }

private:
    Text authorId_;
    Text authorName_;
    Text cateId_;
    Text chapterId_;
    Text chapterName_;
    Text comicId_;
    Text comicName_;
    Text coverUrl_;
    Text firstLetter_;
    Text lastUpdateChapterId_;
    Text lastUpdateChapterName_;
    Text pageId_;
    Text sort_;
    Text userId_;
    // Without these initialisers a record declared as a plain local would start with indeterminate
    // numbers; the optionals start as none by themselves.
    int64_t chapterBuyed_ = 0;
    int64_t chapterIndex_ = 0;
    int64_t chapterIsView_ = 0;
    int64_t chapterPrice_ = 0;
    int64_t chapterType_ = 0;
    int64_t comicIsVIP_ = 0;
    int64_t pageIndex_ = 0;
    std::optional<double> createTime_;
    std::optional<double> lastUpdateTime_;
    std::optional<double> readTime_;
};
