/*
 * Holds the data of one shelf row: the comic, its author and category, the latest and last read
 * chapters, several times and two flags. The setters store what they are given without checks and
 * without touching other fields, so related values have to be kept in step by the caller. The two
 * comparisons read updateTime and nameFirstLetter, which must be set before rows are sorted. There
 * is no lock, so a row shared between threads needs one outside.
 */
#pragma once
// A shelf row; declared for the features, no code makes one.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <compare>

class BookshelfDTO {
public:
    using Text = std::optional<std::string>;  // none is nil

    // Every field none, 0 or false.
    static std::shared_ptr<BookshelfDTO> init() { return std::make_shared<BookshelfDTO>(); }

    // The later updateTime first (a row without one counts as the oldest).
    std::weak_ordering updateTimeCompare(const BookshelfDTO& other) const;
    // nameFirstLetter in ascending text order (none before any text).
    std::weak_ordering nameFirstLetterCompare(const BookshelfDTO& other) const;

    // The text getters return a reference into the row: it is valid while the row lives and shows
    // the new value after a later set. Copy the text to keep it longer.
    const Text& authorId() const { return authorId_; }
    // Takes the text by value and moves it in, so a caller passing a temporary avoids a copy;
    // passing std::nullopt clears the field.
    void setAuthorId(Text v) { authorId_ = std::move(v); }
    const Text& authorName() const { return authorName_; }
    void setAuthorName(Text v) { authorName_ = std::move(v); }
    const Text& cateId() const { return cateId_; }
    void setCateId(Text v) { cateId_ = std::move(v); }
    const Text& comicId() const { return comicId_; }
    void setComicId(Text v) { comicId_ = std::move(v); }
    const Text& comicName() const { return comicName_; }
    void setComicName(Text v) { comicName_ = std::move(v); }
    const Text& coverUrl() const { return coverUrl_; }
    void setCoverUrl(Text v) { coverUrl_ = std::move(v); }
    // A text and not a boolean, so testing it as a condition tells whether it is set, not what it
    // says.
    const Text& isCloud() const { return isCloud_; }
    void setIsCloud(Text v) { isCloud_ = std::move(v); }
    const Text& lastReadImageId() const { return lastReadImageId_; }
    void setLastReadImageId(Text v) { lastReadImageId_ = std::move(v); }
    const Text& latestChapterId() const { return latestChapterId_; }
    void setLatestChapterId(Text v) { latestChapterId_ = std::move(v); }
    const Text& latestChapterName() const { return latestChapterName_; }
    void setLatestChapterName(Text v) { latestChapterName_ = std::move(v); }
    const Text& recentReadChapterId() const { return recentReadChapterId_; }
    void setRecentReadChapterId(Text v) { recentReadChapterId_ = std::move(v); }
    const Text& recentReadChapterName() const { return recentReadChapterName_; }
    void setRecentReadChapterName(Text v) { recentReadChapterName_ = std::move(v); }
    // Not derived from comicName: changing the name leaves the letter, and so the row's place in
    // the letter order, as it was.
    const Text& nameFirstLetter() const { return nameFirstLetter_; }
    void setNameFirstLetter(Text v) { nameFirstLetter_ = std::move(v); }
    const Text& type() const { return type_; }
    void setType(Text v) { type_ = std::move(v); }
    const Text& userId() const { return userId_; }
    void setUserId(Text v) { userId_ = std::move(v); }
    const std::optional<double>& adddateTime() const { return adddateTime_; }
    void setAdddateTime(std::optional<double> v) { adddateTime_ = v; }
    const std::optional<double>& createTime() const { return createTime_; }
    void setCreateTime(std::optional<double> v) { createTime_ = v; }
    const std::optional<double>& lastReadTime() const { return lastReadTime_; }
    void setLastReadTime(std::optional<double> v) { lastReadTime_ = v; }
    // The sort key of updateTimeCompare; changing it on a row in an already sorted list leaves
    // that list out of order.
    const std::optional<double>& updateTime() const { return updateTime_; }
    void setUpdateTime(std::optional<double> v) { updateTime_ = v; }
    // Independent of lastReadTime; setting one does not change the other.
    bool isNotRead() const { return isNotRead_; }
    void setIsNotRead(bool v) { isNotRead_ = v; }
    // Stored as given, not worked out from updateTime or the latest chapter.
    bool isHasUpdate() const { return isHasUpdate_; }
    void setIsHasUpdate(bool v) { isHasUpdate_ = v; }

private:
    // None differs from an empty text: none means the field was never set or was cleared.
    Text authorId_;
    Text authorName_;
    Text cateId_;
    Text comicId_;
    Text comicName_;
    Text coverUrl_;
    Text isCloud_;
    Text lastReadImageId_;
    Text latestChapterId_;
    Text latestChapterName_;
    Text recentReadChapterId_;
    Text recentReadChapterName_;
    Text nameFirstLetter_;
    Text type_;
    Text userId_;
    // None differs from 0: in updateTimeCompare a row with time 0 still comes before a row without
    // a time.
    std::optional<double> adddateTime_;
    std::optional<double> createTime_;
    std::optional<double> lastReadTime_;
    std::optional<double> updateTime_;
    // A new row reports false for both flags until a caller sets them.
    bool isNotRead_ = false;
    bool isHasUpdate_ = false;
};
