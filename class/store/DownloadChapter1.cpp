/*
 * Builds the in-memory download record, blank or copied from another record or a stored chapter,
 * and derives its progress. Counting and percentage go through the static helpers of
 * DownloadChapter, so a record and a stored chapter with the same values report the same progress.
 */
#include "class/store/DownloadChapter1.h"

#include <algorithm>

#include "class/store/DownloadChapter.h"

namespace {

// Checks for a value first, so an unset text stays nullopt and distinct from a stored "".
DownloadChapter1::Text storedText(const DownloadChapter& c, const char* key) {
    if (!c.hasValue(key)) return std::nullopt;
    return c.textValue(key);
}

}  // namespace

std::shared_ptr<DownloadChapter1> DownloadChapter1::init() {
    auto c = std::make_shared<DownloadChapter1>();
    c->cacheChapterIdArray_ = std::vector<std::string>();
    return c;
}

std::shared_ptr<DownloadChapter1> DownloadChapter1::initWithChapter(const DownloadChapter1& s) {
    auto c = std::make_shared<DownloadChapter1>();
    c->chapterId_ = s.chapterId_;
    c->chapterName_ = s.chapterName_;
    c->comicId_ = s.comicId_;
    c->imageType_ = s.imageType_;
    c->pageCompleteIds_ = s.pageCompleteIds_;
    c->tucaoCompleteIds_ = s.tucaoCompleteIds_;
    c->chapterIndex_ = s.chapterIndex_;
    c->imageCount_ = s.imageCount_;
    c->imageSize_ = s.imageSize_;
    c->isFinishDownload_ = s.isFinishDownload_;
    return c;
}

std::shared_ptr<DownloadChapter1> DownloadChapter1::initWithChapter(const DownloadChapter& s) {
    auto c = std::make_shared<DownloadChapter1>();
    c->chapterId_ = storedText(s, "chapterId");
    c->chapterName_ = storedText(s, "chapterName");
    c->comicId_ = storedText(s, "comicId");
    c->imageType_ = storedText(s, "imageType");
    c->pageCompleteIds_ = storedText(s, "pageCompleteIds");
    c->tucaoCompleteIds_ = storedText(s, "tucaoCompleteIds");
    c->chapterIndex_ = s.chapterIndex();
    // Goes through the setter to clamp the stored count; the record-to-record copy takes a count
    // its source already clamped.
    c->setImageCount(s.imageCount());
    c->imageSize_ = s.imageSize();
    c->isFinishDownload_ = s.isFinishDownload();
    return c;
}

// Counts separators, not distinct ids: "7,7" gives 2.
int64_t DownloadChapter1::pageCompleteCount() const {
    return pageCompleteIds_ ? DownloadChapter::countOfIds(*pageCompleteIds_) : 0;
}

int64_t DownloadChapter1::tucaoCompleteCount() const {
    return tucaoCompleteIds_ ? DownloadChapter::countOfIds(*tucaoCompleteIds_) : 0;
}

// With imageCount_ 20, 15 pictures and 10 comment files give 25 * 100 / 40 = 62, rounded down.
int64_t DownloadChapter1::downloadPercent() const {
    return DownloadChapter::percentOf(pageCompleteCount() + tucaoCompleteCount(), imageCount_);
}
