#pragma once
// One chapter of a comic, with its price, purchase, view and time-lock state and, once the chapter
// reply was read, its page list. Archived inside its Comic1 with every field under its own name,
// except the page list, which is not archived.
//
// A plain record: one thread at a time; the receiver of a record keeps its own reference.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/model/ChapterPrice.h"
#include "class/model/Page1.h"
#include "platform/foundation/Checked.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Value.h"

class Chapter1 : public platform::Codable {
public:
    using Text = std::optional<std::string>;  // none is nil
    using List = std::vector<std::shared_ptr<Chapter1>>;

    // All texts and the date none, numbers 0, no page list.
    static std::shared_ptr<Chapter1> init() { return std::make_shared<Chapter1>(); }

    // A chapter of the comic-detail reply's "chapter_list" at position `index`, for the comic
    // `comicId`. Texts ("chapter_id", "name") keep a number as its decimal text and read a missing
    // key, null or container as ""; "is_free" is kept as received (a text or a number's decimal text,
    // else none); numbers ("image_total", "size", "buyed", "type",
    // "is_view", "read_state") take the integer value, 64-bit; "price" is read by ChapterPrice::of; pass_time is the later of
    // "pass_time" and "release_time" (64-bit seconds since 1970). None when the entry is not a map.
    static std::shared_ptr<Chapter1> initWithChapterListEntry(const platform::Value& entry, int64_t index,
                                                              const Text& comicId);

    const Text& comicId() const { return comicId_; }
    void setComicId(Text v) { comicId_ = std::move(v); }
    const Text& chapterId() const { return chapterId_; }
    void setChapterId(Text v) { chapterId_ = std::move(v); }
    const Text& name() const { return name_; }
    void setName(Text v) { name_ = std::move(v); }
    // Publication time, seconds since 1970.
    const std::optional<double>& pass_time() const { return pass_time_; }
    void setPass_time(std::optional<double> v) { pass_time_ = v; }
    int64_t read_state() const { return read_state_; }
    void setRead_state(int64_t v) { read_state_ = v; }
    // Number of pages the comic-detail reply announced, kept to [0, kMaxImageCount]: the reader sizes
    // its page index and its page slots by it before the chapter's own page list is there.
    static constexpr int64_t kMaxImageCount = 10000;
    static int64_t clampImageCount(int64_t v) { return platform::clampCount(v, kMaxImageCount); }
    int64_t imageCount() const { return imageCount_; }
    void setImageCount(int64_t v) { imageCount_ = clampImageCount(v); }
    // Total size of the pages.
    int64_t imageSize() const { return imageSize_; }
    void setImageSize(int64_t v) { imageSize_ = v; }
    // Position in the comic's chapter list, from 0.
    int64_t index() const { return index_; }
    void setIndex(int64_t v) { index_ = v; }
    // Bought by the user.
    int64_t buyed() const { return buyed_; }
    void setBuyed(int64_t v) { buyed_ = v; }
    // Chapter kind.
    int64_t type() const { return type_; }
    void setType(int64_t v) { type_ = v; }
    // Price in coins, or unpriced when the reply gave no whole count of 0 or more.
    const ChapterPrice& price() const { return price_; }
    void setPrice(ChapterPrice v) { price_ = v; }
    // Readable by the user; set to 1 after a purchase.
    int64_t is_view() const { return is_view_; }
    void setIs_view(int64_t v) { is_view_ = v; }
    // Free-for-a-time flag.
    const Text& is_free() const { return is_free_; }
    void setIs_free(Text v) { is_free_ = std::move(v); }
    // The pages once known; none until the chapter reply was read (never archived).
    const std::optional<Page1::List>& pageList() const { return pageList_; }
    void setPageList(std::optional<Page1::List> v) { pageList_ = std::move(v); }

    void encodeWithCoder(platform::Coder& coder) const override;
    void initWithCoder(const platform::Coder& coder) override;
    std::string archiveClassName() const override { return "Chapter1"; }

private:
    Text comicId_;
    Text chapterId_;
    Text name_;
    std::optional<double> pass_time_;
    int64_t read_state_ = 0;
    int64_t imageCount_ = 0;
    int64_t imageSize_ = 0;
    int64_t index_ = 0;
    int64_t buyed_ = 0;
    int64_t type_ = 0;
    ChapterPrice price_;
    int64_t is_view_ = 0;
    Text is_free_;
    std::optional<Page1::List> pageList_;
};
