#include "class/model/Chapter1.h"

#include <algorithm>

#include "class/model/RecordText.h"

using platform::Value;

namespace {

// A number keeps its decimal text: chapter ids come as numbers from some comics.
std::string replyText(const Value& v) { return RecordText::textOrEmpty(v); }

}  // namespace

std::shared_ptr<Chapter1> Chapter1::initWithChapterListEntry(const Value& entry, int64_t index, const Text& comicId) {
    if (!entry.isMap()) return nullptr;
    auto chapter = Chapter1::init();
    chapter->comicId_ = comicId;
    chapter->chapterId_ = replyText(entry["chapter_id"]);
    chapter->name_ = replyText(entry["name"]);
    chapter->setImageCount(entry["image_total"].longLongValue());
    chapter->imageSize_ = entry["size"].longLongValue();
    // Whether the account owns or may read the chapter only as a whole number: a garbled state ("1abc",
    // true, 1.5) is no purchase, never read as bought by its leading digit.
    chapter->buyed_ = RecordText::wholeNumberOf(entry["buyed"]).value_or(0);
    chapter->type_ = entry["type"].longLongValue();
    chapter->is_view_ = RecordText::wholeNumberOf(entry["is_view"]).value_or(0);
    chapter->price_ = ChapterPrice::of(entry["price"]);
    chapter->read_state_ = entry["read_state"].longLongValue();
    chapter->is_free_ = RecordText::textOf(entry["is_free"]);
    chapter->index_ = index;
    // Seconds past 2038 do not fit 32 bits: both times are read whole.
    const int64_t passTime = entry["pass_time"].longLongValue();
    const int64_t releaseTime = entry["release_time"].longLongValue();
    chapter->pass_time_ = static_cast<double>(std::max(passTime, releaseTime));
    return chapter;
}

void Chapter1::encodeWithCoder(platform::Coder& coder) const {
    coder.encodeText(comicId_, "comicId");
    coder.encodeText(chapterId_, "chapterId");
    coder.encodeText(name_, "name");
    coder.encodeDate(pass_time_, "pass_time");
    coder.encodeInt64(read_state_, "read_state");
    coder.encodeInt64(imageCount_, "imageCount");
    coder.encodeInt64(imageSize_, "imageSize");
    coder.encodeInt64(index_, "index");
    coder.encodeInt64(buyed_, "buyed");
    coder.encodeInt64(type_, "type");
    coder.encodeInt64(price_.archived(), "price");
    coder.encodeInt64(is_view_, "is_view");
    coder.encodeText(is_free_, "is_free");
}

void Chapter1::initWithCoder(const platform::Coder& coder) {
    comicId_ = RecordText::decodeText(coder, "comicId");
    chapterId_ = RecordText::decodeText(coder, "chapterId");
    name_ = RecordText::decodeText(coder, "name");
    pass_time_ = coder.decodeDate("pass_time");
    read_state_ = coder.decodeInt64("read_state");
    setImageCount(coder.decodeInt64("imageCount"));
    imageSize_ = coder.decodeInt64("imageSize");
    index_ = coder.decodeInt64("index");
    buyed_ = coder.decodeInt64("buyed");
    type_ = coder.decodeInt64("type");
    price_ = ChapterPrice::of(coder.decodeValue("price"));
    is_view_ = coder.decodeInt64("is_view");
    is_free_ = RecordText::decodeText(coder, "is_free");
    pageList_.reset();  // page lists live in "chapterInfo.txt", never with the chapter
}
