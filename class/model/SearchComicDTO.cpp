/*
 * Writes a comic row to a keyed archive and reads it back. The key strings tie the two methods
 * together: a key changed in one must change in the other, or the field is lost on reading. Texts
 * return through RecordText, so a number stored under a text key is accepted as its decimal text.
 * Reading replaces all fields, so a row that was already filled can be decoded into.
 */
#include "class/model/SearchComicDTO.h"

#include "class/model/RecordText.h"

using platform::Value;

void SearchComicDTO::encodeWithCoder(platform::Coder& coder) const {
    coder.encodeText(comicId_, "comicId");
    coder.encodeText(name_, "name");
    coder.encodeInt32(accredit_, "accredit");
    coder.encodeText(description1_, "description1");
    coder.encodeDate(lastUpdateTime_, "lastUpdateTime");
    coder.encodeText(coverUrl_, "coverUrl");
    coder.encodeText(nickName_, "nickName");
    coder.encodeText(lastUpdateChapterName_, "lastUpdateChapterName");
    // All tags go into one list value under a single key, in their order.
    Value tags = Value::list();
    for (const auto& tag : tags_) tags.push(tag);
    coder.encodeValue(tags, "tags");
    coder.encodeText(extraValue_, "extraValue");
    coder.encodeText(typeExplainUrl_, "typeExplainUrl");
    coder.encodeText(userId_, "userId");
    coder.encodeText(is_dujia_, "is_dujia");
    coder.encodeText(click_total_, "click_total");
    coder.encodeText(series_status_, "series_status");
}

void SearchComicDTO::initWithCoder(const platform::Coder& coder) {
    comicId_ = RecordText::decodeText(coder, "comicId");
    name_ = RecordText::decodeText(coder, "name");
    accredit_ = coder.decodeInt32("accredit");
    description1_ = RecordText::decodeText(coder, "description1");
    lastUpdateTime_ = coder.decodeDate("lastUpdateTime");
    coverUrl_ = RecordText::decodeText(coder, "coverUrl");
    nickName_ = RecordText::decodeText(coder, "nickName");
    lastUpdateChapterName_ = RecordText::decodeText(coder, "lastUpdateChapterName");
    // The loop below appends, so without this clear a reused row would keep its old tags in front
    // of the decoded ones.
    tags_.clear();
    const Value tags = coder.decodeValue("tags");
    // An element that is neither text nor number is skipped, not stored as an empty tag: "a",
    // null, 7 becomes "a", "7".
    for (const Value& tag : tags.items())
        if (auto text = RecordText::textOf(tag)) tags_.push_back(std::move(*text));
    extraValue_ = RecordText::decodeText(coder, "extraValue");
    typeExplainUrl_ = RecordText::decodeText(coder, "typeExplainUrl");
    userId_ = RecordText::decodeText(coder, "userId");
    is_dujia_ = RecordText::decodeText(coder, "is_dujia");
    click_total_ = RecordText::decodeText(coder, "click_total");
    series_status_ = RecordText::decodeText(coder, "series_status");
}
