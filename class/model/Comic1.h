#pragma once
// A comic with its chapter list and its flat page index. Archived for downloaded comics
// ("comicInfo.txt", root key "comic") and by the comic information cache: every field under its own
// name, the chapters each by their own rules; `str_totalCollection` and the index are not archived.
//
// The flat page index numbers every page of every chapter from 0 by the page counts the chapters
// announce, so that the reader can move across chapter borders by one running number.
//
// A plain record: one thread at a time; the receiver of a record keeps its own reference.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/model/Chapter1.h"
#include "class/model/IndexMap.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Value.h"

class Comic1 : public platform::Codable {
public:
    using Text = std::optional<std::string>;  // none is nil

    // All texts and the date none, numbers 0, no chapters, no index.
    static std::shared_ptr<Comic1> init() { return std::make_shared<Comic1>(); }

    // The comic of a comic-detail reply ({"data": {"returnData": {"comic": {...}, "chapter_list": [...]}}}):
    // the one reading of that reply, for every page that asks for it. `comicId` comes from the caller,
    // the rest from "comic": texts ("name", "author_name", "avatar", "cover", "ori", "theme_ids",
    // "first_letter", "description", "type", "last_update_chapter_id", "last_update_chapter_name") keep
    // a number as its decimal text and read a missing key, null or container as ""; "click_total",
    // "favorite_total" and "cate_id" are kept as received (a text, or a number's decimal text; else
    // none); "comment_total" is its integer's decimal text; numbers ("series_status", "read_order",
    // "total_tucao", "total_ticket", "is_vip") take the integer value; "last_update_time" is 64-bit
    // seconds since 1970 (null: none); "thread" gives `threadName` and `thread_id` from its "name" and
    // "thread_id" when it is a map. "chapter_list" gives the chapters in order, each with its position in
    // chapterList as `index`; under store review only the chapters that are free ("price" 0) and
    // may be viewed ("is_view" not 0) are taken. An entry that is not a map is no chapter: it is counted
    // (damagedChapterCount) and left out.
    // None when "data", "returnData" or "comic" is not a map, when "chapter_list" is not a list, or when
    // it lists entries none of which is a chapter: such a reply is damaged, not a comic without chapters
    // (that is an empty list). The state code is the caller's to check.
    static std::shared_ptr<Comic1> initWithDetailReply(const platform::Value& reply, const Text& comicId,
                                                       bool storeReview = false);

    // Entries of the reply's chapter list that could not be read as chapters and are missing from
    // chapterList. A comic is as whole as another when it misses no more of them: a kept copy (the
    // comic cache, a downloaded comic's file, the page's own) is replaced only by a comic at least as
    // whole, so a reply with damaged entries replaces nothing kept whole. Archived; absent reads 0.
    int64_t damagedChapterCount() const { return damagedChapterCount_; }
    void setDamagedChapterCount(int64_t v) { damagedChapterCount_ = v; }
    // Whether this comic may take the place of `kept` (null: nothing is kept).
    bool mayReplace(const Comic1* kept) const { return !kept || damagedChapterCount_ <= kept->damagedChapterCount_; }
    // What to show of a reply with damaged chapter entries when a comic is kept: the kept comic with
    // every chapter it has, in its order, and the reply's readable chapters it lacks, each before
    // the reply's next chapter it has (last when none), indexed afresh; copies, so the kept comic
    // is not touched. It counts the reply's damaged entries, so no kept copy takes it in its place.
    static std::shared_ptr<Comic1> keptWithNewChaptersOf(const Comic1& kept, const Comic1& reply);

    // Builds the flat page index unless it exists: for each chapter in list order with an announced
    // imageCount of 1 or more, one entry per page, up to kMaxIndexedPages entries (the chapters that
    // would pass it are left out whole). Built once; not rebuilt when the chapters change.
    static constexpr int64_t kMaxIndexedPages = int64_t(1) << 20;
    void initIndexMap();
    // Builds it again from the chapters as they are now: one step per chapter, so the reader may redo it
    // whenever a chapter's page count turns out different.
    void rebuildIndexMap();
    // The number of index entries of the chapters before position `before` (all of them when it is past
    // the list), by the same rule: the running number of that chapter's first page.
    int64_t indexedPageCount(int64_t before) const;
    // The running number of a page (builds the index first); 0 when the page is not in the index,
    // which is also the answer for the comic's first page.
    int32_t getCurrentTotalIndexWithChapterIndex_pageIndex(int32_t chapterIndex, int32_t pageIndex);
    // The flat page index; none until built.
    const std::optional<IndexMapList>& im() const { return im_; }
    // Replaces the index (the reader rebuilds it when a chapter holds another number of pages).
    void setIm(std::optional<IndexMapList> v) { im_ = std::move(v); }

    const Text& comicId() const { return comicId_; }
    void setComicId(Text v) { comicId_ = std::move(v); }
    const Text& name() const { return name_; }
    void setName(Text v) { name_ = std::move(v); }
    // First letter of the title, for sorting.
    const Text& nameFirstLetter() const { return nameFirstLetter_; }
    void setNameFirstLetter(Text v) { nameFirstLetter_ = std::move(v); }
    const Text& authorName() const { return authorName_; }
    void setAuthorName(Text v) { authorName_ = std::move(v); }
    // The author's picture address.
    const Text& avatar() const { return avatar_; }
    void setAvatar(Text v) { avatar_ = std::move(v); }
    const Text& comicDescription() const { return comicDescription_; }
    void setComicDescription(Text v) { comicDescription_ = std::move(v); }
    // Theme ids.
    const Text& theme() const { return theme_; }
    void setTheme(Text v) { theme_ = std::move(v); }
    // "1" marks a strip-format comic.
    const Text& type() const { return type_; }
    void setType(Text v) { type_ = std::move(v); }
    const Text& coverUrl() const { return coverUrl_; }
    void setCoverUrl(Text v) { coverUrl_ = std::move(v); }
    // Full-size cover address.
    const Text& oriCoverUrl() const { return oriCoverUrl_; }
    void setOriCoverUrl(Text v) { oriCoverUrl_ = std::move(v); }
    // Time of the latest chapter, seconds since 1970.
    const std::optional<double>& lastUpdateTime() const { return lastUpdateTime_; }
    void setLastUpdateTime(std::optional<double> v) { lastUpdateTime_ = v; }
    const Text& lastUpdateChapterId() const { return lastUpdateChapterId_; }
    void setLastUpdateChapterId(Text v) { lastUpdateChapterId_ = std::move(v); }
    const Text& lastUpdateChapterName() const { return lastUpdateChapterName_; }
    void setLastUpdateChapterName(Text v) { lastUpdateChapterName_ = std::move(v); }
    // The comic's comment thread.
    const Text& threadName() const { return threadName_; }
    void setThreadName(Text v) { threadName_ = std::move(v); }
    const Text& thread_id() const { return thread_id_; }
    void setThread_id(Text v) { thread_id_ = std::move(v); }
    // Whether the comic has a comment thread: a thread id that names one (not none, "" or "0"). A comic
    // without one takes no comments, now or later.
    bool hasCommentThread() const { return thread_id_ && !thread_id_->empty() && *thread_id_ != "0"; }
    // Number of comments, as text.
    const Text& comment_total() const { return comment_total_; }
    void setComment_total(Text v) { comment_total_ = std::move(v); }
    const Text& cate_id() const { return cate_id_; }
    void setCate_id(Text v) { cate_id_ = std::move(v); }
    // Rights badge: 1 exclusive, 2 and 3 signed, 0 none. No reply fills it.
    int32_t accredit() const { return accredit_; }
    void setAccredit(int32_t v) { accredit_ = v; }
    // Reading order.
    int32_t readOrder() const { return readOrder_; }
    void setReadOrder(int32_t v) { readOrder_ = v; }
    // Serial status.
    int32_t serialStatus() const { return serialStatus_; }
    void setSerialStatus(int32_t v) { serialStatus_ = v; }
    // Monthly tickets received.
    int64_t ticketTotal() const { return ticketTotal_; }
    void setTicketTotal(int64_t v) { ticketTotal_ = v; }
    // On-page comments.
    int64_t tucaoTotal() const { return tucaoTotal_; }
    void setTucaoTotal(int64_t v) { tucaoTotal_ = v; }
    // Number of reads, as text.
    const Text& clickTotal() const { return clickTotal_; }
    void setClickTotal(Text v) { clickTotal_ = std::move(v); }
    // 1 or 2: paid chapters; 3: VIP chapters.
    int64_t is_vip() const { return is_vip_; }
    void setIs_vip(int64_t v) { is_vip_ = v; }
    // The chapters in reply order; each chapter's `index` is its position here.
    const Chapter1::List& chapterList() const { return chapterList_; }
    void setChapterList(Chapter1::List v) { chapterList_ = std::move(v); }
    // Number of shelf collections; not archived.
    const Text& str_totalCollection() const { return str_totalCollection_; }
    void setStr_totalCollection(Text v) { str_totalCollection_ = std::move(v); }

    void encodeWithCoder(platform::Coder& coder) const override;
    void initWithCoder(const platform::Coder& coder) override;
    std::string archiveClassName() const override { return "Comic1"; }

private:
    Text comicId_;
    Text name_;
    Text nameFirstLetter_;
    Text authorName_;
    Text avatar_;
    Text comicDescription_;
    Text theme_;
    Text type_;
    Text coverUrl_;
    Text oriCoverUrl_;
    std::optional<double> lastUpdateTime_;
    Text lastUpdateChapterId_;
    Text lastUpdateChapterName_;
    Text threadName_;
    Text thread_id_;
    Text comment_total_;
    Text cate_id_;
    int32_t accredit_ = 0;
    int32_t readOrder_ = 0;
    int32_t serialStatus_ = 0;
    int64_t ticketTotal_ = 0;
    int64_t tucaoTotal_ = 0;
    Text clickTotal_;
    int64_t is_vip_ = 0;
    Chapter1::List chapterList_;
    Text str_totalCollection_;
    int64_t damagedChapterCount_ = 0;
    std::optional<IndexMapList> im_;
};
