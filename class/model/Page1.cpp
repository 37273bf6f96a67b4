#include "class/model/Page1.h"

#include "class/model/RecordText.h"

using platform::Value;

namespace {

// A text key of a chapter reply: a text as sent, a number as its decimal text (page ids come both
// ways); missing, null and containers read as "".
std::string pageReplyText(const Value& v) {
    return RecordText::textOrEmpty(v);
}

}  // namespace

std::optional<Page1::List> Page1::pageListWithChapterReply(const Value& reply) {
    const Value& data = reply["data"];
    if (!data.isMap()) return std::nullopt;
    List pages;
    const Value& entries = data["returnData"];
    if (!entries.isList()) return pages;
    pages.reserve(entries.size());
    int64_t index = 0;
    for (const Value& entry : entries.items()) {
        // One damaged entry spoils the list: a shortened chapter would misplace every later page.
        if (!entry.isMap()) return std::nullopt;
        auto page = Page1::init();
        page->pageId_ = pageReplyText(entry["image_id"]);
        page->url_ = pageReplyText(entry["location"]);
        page->width_ = entry["width"].longLongValue();
        page->height_ = entry["height"].longLongValue();
        page->tucaoTotal_ = entry["total_tucao"].longLongValue();
        page->index_ = index++;
        page->domain_ = pageReplyText(entry["domain"]);
        page->str_url05_ = pageReplyText(entry["img05"]);
        page->str_url50_ = pageReplyText(entry["img50"]);
        page->bWebP_ = !page->str_url05_->empty() || !page->str_url50_->empty();
        pages.push_back(std::move(page));
    }
    return pages;
}

void Page1::encodeWithCoder(platform::Coder& coder) const {
    coder.encodeText(pageId_, "pageId");
    coder.encodeText(url_, "url");
    coder.encodeText(url2_, "url2");
    coder.encodeInt64(width_, "width");
    coder.encodeInt64(height_, "height");
    coder.encodeInt64(tucaoTotal_, "tucaoTotal");
    coder.encodeInt64(index_, "index");
    // Older files know the two quality paths by these keys only.
    coder.encodeText(str_url05_, "img05");
    coder.encodeText(str_url50_, "img50");
    coder.encodeText(domain_, "domain");
}

void Page1::initWithCoder(const platform::Coder& coder) {
    pageId_ = RecordText::decodeText(coder, "pageId");
    url_ = RecordText::decodeText(coder, "url");
    url2_ = RecordText::decodeText(coder, "url2");
    width_ = coder.decodeInt64("width");
    height_ = coder.decodeInt64("height");
    tucaoTotal_ = coder.decodeInt64("tucaoTotal");
    index_ = coder.decodeInt64("index");
    str_url05_ = RecordText::decodeText(coder, "img05");
    str_url50_ = RecordText::decodeText(coder, "img50");
    domain_ = RecordText::decodeText(coder, "domain");
    bWebP_ = false;
}
