#include "class/model/Comic1.h"

#include <algorithm>

#include "class/model/RecordText.h"

using platform::Value;

namespace {

// Text keys: a text as sent, a number as its decimal text (ids and even names arrive as numbers from
// some comics); missing, null and containers read as "".
std::string comicReplyText(const Value& v) {
    return RecordText::textOrEmpty(v);
}

}  // namespace

std::shared_ptr<Comic1> Comic1::initWithDetailReply(const Value& reply, const Text& comicId, bool storeReview) {
    const Value& data = reply["data"];
    if (!data.isMap()) return nullptr;
    const Value& returnData = data["returnData"];
    if (!returnData.isMap()) return nullptr;
    const Value& c = returnData["comic"];
    if (!c.isMap()) return nullptr;
    // A chapter list that is not a list is a damaged reply, not a comic without chapters (an empty list):
    // kept as a comic, it would take the place of the cached one with its chapters.
    const Value& chapters = returnData["chapter_list"];
    if (!chapters.isList()) return nullptr;

    auto comic = Comic1::init();
    comic->comicId_ = comicId;
    comic->name_ = comicReplyText(c["name"]);
    comic->authorName_ = comicReplyText(c["author_name"]);
    comic->avatar_ = comicReplyText(c["avatar"]);
    comic->coverUrl_ = comicReplyText(c["cover"]);
    comic->oriCoverUrl_ = comicReplyText(c["ori"]);
    comic->theme_ = comicReplyText(c["theme_ids"]);
    comic->serialStatus_ = c["series_status"].intValue();
    comic->readOrder_ = c["read_order"].intValue();
    comic->nameFirstLetter_ = comicReplyText(c["first_letter"]);
    comic->comicDescription_ = comicReplyText(c["description"]);
    comic->clickTotal_ = RecordText::textOf(c["click_total"]);
    comic->cate_id_ = RecordText::textOf(c["cate_id"]);
    comic->type_ = comicReplyText(c["type"]);
    comic->comment_total_ = std::to_string(c["comment_total"].longLongValue());
    comic->str_totalCollection_ = RecordText::textOf(c["favorite_total"]);
    comic->tucaoTotal_ = c["total_tucao"].longLongValue();
    comic->ticketTotal_ = c["total_ticket"].longLongValue();
    comic->is_vip_ = c["is_vip"].longLongValue();
    comic->lastUpdateChapterId_ = comicReplyText(c["last_update_chapter_id"]);
    comic->lastUpdateChapterName_ = comicReplyText(c["last_update_chapter_name"]);
    if (const Value& thread = c["thread"]; thread.isMap()) {
        comic->threadName_ = comicReplyText(thread["name"]);
        comic->thread_id_ = RecordText::textOf(thread["thread_id"]);
    } else {
        comic->threadName_ = std::string();
    }
    // Whole seconds, read as 64 bits so that times past 2038 stay right; a null time is no time.
    if (!c["last_update_time"].isNull())
        comic->lastUpdateTime_ = static_cast<double>(c["last_update_time"].longLongValue());

    comic->chapterList_.reserve(chapters.size());
    for (const Value& entry : chapters.items()) {
        // `index` is the position in the list kept, which the reader and the rows look chapters up by.
        const auto index = static_cast<int64_t>(comic->chapterList_.size());
        auto chapter = Chapter1::initWithChapterListEntry(entry, index, comicId);
        if (!chapter) {
            ++comic->damagedChapterCount_;
            continue;
        }
        if (storeReview && !(chapter->price().isFree() && chapter->is_view() != 0)) continue;
        comic->chapterList_.push_back(std::move(chapter));
    }
    // Entries that are all unreadable are no chapter list either: refused like a list that is not one,
    // rather than taken as a comic whose chapters are gone.
    if (chapters.size() > 0 && comic->damagedChapterCount_ == int64_t(chapters.size())) return nullptr;
    return comic;
}

std::shared_ptr<Comic1> Comic1::keptWithNewChaptersOf(const Comic1& kept, const Comic1& reply) {
    auto shown = std::make_shared<Comic1>(kept);
    shown->im_.reset();
    Chapter1::List chapters;
    chapters.reserve(kept.chapterList_.size() + reply.chapterList_.size());
    const auto idOf = [](const std::shared_ptr<Chapter1>& c) { return c ? c->chapterId() : std::nullopt; };
    for (const auto& c : kept.chapterList_)
        if (c) chapters.push_back(std::make_shared<Chapter1>(*c));
    // From the reply's end: a new chapter goes before the reply's next chapter the list has, else last
    // (a damaged entry before a new last chapter is most likely one of the kept ones).
    size_t at = chapters.size();
    for (auto it = reply.chapterList_.rbegin(); it != reply.chapterList_.rend(); ++it) {
        if (!*it) continue;
        const auto id = idOf(*it);
        const auto known = std::find_if(chapters.begin(), chapters.end(), [&](const auto& k) { return id && idOf(k) == id; });
        if (known != chapters.end()) {
            at = size_t(known - chapters.begin());
            continue;
        }
        chapters.insert(chapters.begin() + std::ptrdiff_t(at), std::make_shared<Chapter1>(**it));
    }
    for (size_t i = 0; i < chapters.size(); ++i) chapters[i]->setIndex(int64_t(i));
    shown->chapterList_ = std::move(chapters);
    shown->damagedChapterCount_ = std::max(reply.damagedChapterCount_, kept.damagedChapterCount_ + 1);
    return shown;
}

void Comic1::initIndexMap() {
    if (!im_) rebuildIndexMap();
}

void Comic1::rebuildIndexMap() {
    IndexMapList index;
    int64_t n = 0;
    for (const auto& chapter : chapterList_) {
        if (!chapter || chapter->imageCount() < 1) continue;
        const int64_t count = chapter->imageCount();
        // The chapters past the bound stay out whole: an index never ends inside a chapter.
        if (n + count > kMaxIndexedPages) break;
        index.appendChapter(chapter->index(), count);
        n += count;
    }
    im_ = std::move(index);
}

int64_t Comic1::indexedPageCount(int64_t before) const {
    int64_t n = 0;
    for (int64_t c = 0; c < before && c < int64_t(chapterList_.size()); ++c) {
        const auto& chapter = chapterList_[size_t(c)];
        if (!chapter || chapter->imageCount() < 1) continue;
        if (n + chapter->imageCount() > kMaxIndexedPages) break;
        n += chapter->imageCount();
    }
    return n;
}

int32_t Comic1::getCurrentTotalIndexWithChapterIndex_pageIndex(int32_t chapterIndex, int32_t pageIndex) {
    initIndexMap();
    return im_->totalIndexOf(chapterIndex, pageIndex).value_or(0);
}

void Comic1::encodeWithCoder(platform::Coder& coder) const {
    coder.encodeText(comicId_, "comicId");
    coder.encodeText(name_, "name");
    coder.encodeText(nameFirstLetter_, "nameFirstLetter");
    coder.encodeText(authorName_, "authorName");
    coder.encodeText(avatar_, "avatar");
    coder.encodeText(comicDescription_, "comicDescription");
    coder.encodeText(theme_, "theme");
    coder.encodeText(type_, "type");
    coder.encodeText(coverUrl_, "coverUrl");
    coder.encodeText(oriCoverUrl_, "oriCoverUrl");
    coder.encodeDate(lastUpdateTime_, "lastUpdateTime");
    coder.encodeText(lastUpdateChapterId_, "lastUpdateChapterId");
    coder.encodeText(lastUpdateChapterName_, "lastUpdateChapterName");
    coder.encodeText(threadName_, "threadName");
    coder.encodeText(thread_id_, "thread_id");
    coder.encodeText(comment_total_, "comment_total");
    coder.encodeText(cate_id_, "cate_id");
    coder.encodeInt64(accredit_, "accredit");
    coder.encodeInt64(readOrder_, "readOrder");
    coder.encodeInt64(serialStatus_, "serialStatus");
    coder.encodeInt64(ticketTotal_, "ticketTotal");
    coder.encodeInt64(tucaoTotal_, "tucaoTotal");
    coder.encodeText(clickTotal_, "clickTotal");
    coder.encodeInt64(is_vip_, "is_vip");
    coder.encodeObjects(chapterList_, "chapterList");
    if (damagedChapterCount_ != 0) coder.encodeInt64(damagedChapterCount_, "damagedChapterCount");
}

void Comic1::initWithCoder(const platform::Coder& coder) {
    comicId_ = RecordText::decodeText(coder, "comicId");
    name_ = RecordText::decodeText(coder, "name");
    nameFirstLetter_ = RecordText::decodeText(coder, "nameFirstLetter");
    authorName_ = RecordText::decodeText(coder, "authorName");
    avatar_ = RecordText::decodeText(coder, "avatar");
    comicDescription_ = RecordText::decodeText(coder, "comicDescription");
    theme_ = RecordText::decodeText(coder, "theme");
    type_ = RecordText::decodeText(coder, "type");
    coverUrl_ = RecordText::decodeText(coder, "coverUrl");
    oriCoverUrl_ = RecordText::decodeText(coder, "oriCoverUrl");
    lastUpdateTime_ = coder.decodeDate("lastUpdateTime");
    lastUpdateChapterId_ = RecordText::decodeText(coder, "lastUpdateChapterId");
    lastUpdateChapterName_ = RecordText::decodeText(coder, "lastUpdateChapterName");
    threadName_ = RecordText::decodeText(coder, "threadName");
    thread_id_ = RecordText::decodeText(coder, "thread_id");
    comment_total_ = RecordText::decodeText(coder, "comment_total");
    cate_id_ = RecordText::decodeText(coder, "cate_id");
    accredit_ = coder.decodeInt32("accredit");
    readOrder_ = coder.decodeInt32("readOrder");
    serialStatus_ = coder.decodeInt32("serialStatus");
    ticketTotal_ = coder.decodeInt64("ticketTotal");
    tucaoTotal_ = coder.decodeInt64("tucaoTotal");
    clickTotal_ = RecordText::decodeText(coder, "clickTotal");
    is_vip_ = coder.decodeInt64("is_vip");
    chapterList_ = coder.decodeObjectsOfClass<Chapter1>("chapterList");
    damagedChapterCount_ = std::max<int64_t>(0, coder.decodeInt64("damagedChapterCount"));
    str_totalCollection_.reset();
    im_.reset();
}
