#pragma once
// A bookmark copied from a stored Bookmark when a row of the bookmark panel is chosen, handed to the
// reading controller to jump there. A plain record: one thread at a time.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <compare>

class BookMarkDTO {
public:
    using Text = std::optional<std::string>;  // none is nil

    // Every field none, 0 or false.
    static std::shared_ptr<BookMarkDTO> init() { return std::make_shared<BookMarkDTO>(); }

    // Newest first: less when this bookmark was made later than the other, greater when earlier,
    // equivalent when at the same time. A bookmark without a time counts as the oldest.
    std::weak_ordering positiveUpdate(const BookMarkDTO& other) const;

    const Text& comicId() const { return comicId_; }
    void setComicId(Text v) { comicId_ = std::move(v); }
    const Text& comicName() const { return comicName_; }
    void setComicName(Text v) { comicName_ = std::move(v); }
    const Text& coverUrl() const { return coverUrl_; }
    void setCoverUrl(Text v) { coverUrl_ = std::move(v); }
    const Text& chapterId() const { return chapterId_; }
    void setChapterId(Text v) { chapterId_ = std::move(v); }
    const Text& chapterName() const { return chapterName_; }
    void setChapterName(Text v) { chapterName_ = std::move(v); }
    const Text& pageId() const { return pageId_; }
    void setPageId(Text v) { pageId_ = std::move(v); }
    int64_t chapterIndex() const { return chapterIndex_; }
    void setChapterIndex(int64_t v) { chapterIndex_ = v; }
    int64_t pageIndex() const { return pageIndex_; }
    void setPageIndex(int64_t v) { pageIndex_ = v; }
    // When the bookmark was made, seconds since 1970.
    const std::optional<double>& addBookmarkTime() const { return addBookmarkTime_; }
    void setAddBookmarkTime(std::optional<double> v) { addBookmarkTime_ = v; }

private:
    Text comicId_;
    Text comicName_;
    Text coverUrl_;
    Text chapterId_;
    Text chapterName_;
    Text pageId_;
    int64_t chapterIndex_ = 0;
    int64_t pageIndex_ = 0;
    std::optional<double> addBookmarkTime_;
};
