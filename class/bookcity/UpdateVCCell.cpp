/*
 * Makes the update page's row in code and fills it from a record. The builder is registered under
 * the cell's nib name, so loading that nib runs it and yields a finished cell; updateInfo can then
 * be called again for each record the row is reused for. Since the author line's texts differ in
 * width, updateInfo lays that line out anew, each part placed from the frame of the one before it.
 */
#include "class/bookcity/UpdateVCCell.h"

#include <string>

#include "class/common/Utility.h"
#include "class/model/SearchComicDTO.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/WebImage.h"

using platform::Color;
using platform::Font;
using platform::Image;
using platform::ImageView;
using platform::Label;
using platform::Rect;

namespace {

const Color kAuthorLineColor = Color::rgb255(159, 175, 144);

// The clear background lets the row show through behind the text.
std::shared_ptr<Label> label(const Rect& frame, double fontSize) {
    auto l = Label::create(frame);
    l->setFont(Font::systemFont(fontSize));
    l->setBackgroundColor(Color::clear());
    return l;
}

// The interface file: the cell's views at their first places, sizes, fonts and icons.
std::vector<std::shared_ptr<platform::View>> buildUpdateVCCell(const std::shared_ptr<void>&) {
    auto cell = std::make_shared<UpdateVCCell>();
    cell->setFrame(Rect(0, 0, 320, UpdateVCCell::kRowHeight));
    const auto& content = cell->contentView();
    // The badge ends at x 52 + 30 = 82, the cover's right edge at 10 + 72, so it sits in the
    // cover's top right corner.
    cell->headerImg = ImageView::create(Rect(10, 10, 72, 95));
    cell->updateOrDujia = ImageView::create(Rect(52, 10, 30, 30));
    cell->comicName = label(Rect(92, 8, 218, 24), 17);
    cell->updateChapterName = label(Rect(92, 36, 218, 18), 13);
    cell->timeLabel = label(Rect(92, 58, 218, 18), 12);
    // From here the x places already follow the chain with its 5-point gap: 92 + 60 + 5 = 157, 157
    // + 14 + 5 = 176, 176 + 40 + 5 = 221, 221 + 14 + 5 = 240. updateInfo replaces them.
    cell->authorLabel = label(Rect(92, 84, 60, 18), 12);
    cell->tapImg = ImageView::create(Rect(157, 86, 14, 14));
    cell->tapImg->setImage(Image::named("comicListClick"));
    cell->tapLabel = label(Rect(176, 84, 40, 18), 12);
    cell->categoryImg = ImageView::create(Rect(221, 86, 14, 14));
    cell->categoryImg->setImage(Image::named("comicListCategory"));
    cell->categoryLabel = label(Rect(240, 84, 40, 18), 12);
    // Order matters: the badge is added after the cover and so is drawn over it.
    for (const std::shared_ptr<platform::View>& v : std::initializer_list<std::shared_ptr<platform::View>>{
             cell->headerImg, cell->updateOrDujia, cell->comicName, cell->updateChapterName, cell->timeLabel,
             cell->authorLabel, cell->tapImg, cell->tapLabel, cell->categoryImg, cell->categoryLabel})
        content->addSubview(v);
    return {cell};
}

// A namespace-scope object, so the builder is registered during static initialisation, with no
// call needed from the page.
const platform::NibRegistration kUpdateVCCellNib(UpdateVCCell::kNibName, buildUpdateVCCell);

std::string textOf(const std::optional<std::string>& t) { return t.value_or(std::string()); }

}  // namespace

// Passes the identifier the page dequeues with; under another one, rows would not be found for
// reuse.
UpdateVCCell::UpdateVCCell() : platform::TableViewCell(platform::TableViewCellStyle::Default, kReuseIdentifier) {}

// A cover load still running is aimed at this cell's image view, so it ends with the cell.
UpdateVCCell::~UpdateVCCell() { platform::cancelCurrentImageLoad(headerImg.get()); }

// With `other` at x 92, y 84, width 60 and an offset of -1, a 14 by 14 icon lands at x 157, y 83.
Rect UpdateVCCell::updateRectWithRect_withUpdateRect_isOffset(const Rect& rect, const Rect& other, double offset) {
    return Rect(other.origin.x + other.size.width + kChainGap, other.origin.y + offset, rect.size.width,
                rect.size.height);
}

// A null record is allowed: texts become empty, the icons hide and no badge shows.
void UpdateVCCell::updateInfo(const std::shared_ptr<SearchComicDTO>& record) {
    if (info != record) info = record;
    // Cleared first because the switch at the end sets an image for two values only; a reused row
    // would otherwise keep the earlier badge.
    updateOrDujia->setImage(nullptr);

    // A reused row drops the earlier record's cover load, also when this record has no cover.
    platform::setImageWithURL(headerImg, info ? textOf(info->coverUrl()) : std::string(),
                              Image::named(kCoverPlaceholder));

    comicName->setText(info ? textOf(info->name()) : std::string());
    updateChapterName->setText("更新到   " + (info ? textOf(info->lastUpdateChapterName()) : std::string()));
    updateChapterName->setTextColor(Color::gray());
    // A record without a date reads as now.
    const double since = info && info->lastUpdateTime() ? *info->lastUpdateTime() - platform::now() : 0;
    // The difference is record time minus now, so a past date gives a negative number.
    timeLabel->setText(Utility::backDateText(since));

    authorLabel->setText(info ? textOf(info->nickName()) : std::string());
    // The fit must come before the icon is placed, as the chain reads the label's new width. The
    // same holds for tapLabel before categoryImg.
    authorLabel->sizeToFit();
    // Icons stand 1 point above the text line and the next label comes 1 point back down, so the
    // texts keep one common y.
    tapImg->setFrame(updateRectWithRect_withUpdateRect_isOffset(tapImg->frame(), authorLabel->frame(), -1));
    tapLabel->setText(info ? textOf(info->extraValue()) : std::string());
    tapLabel->setFrame(updateRectWithRect_withUpdateRect_isOffset(tapLabel->frame(), tapImg->frame(), 1));
    tapLabel->sizeToFit();
    // An icon stands only beside its text: without one (no count, no category) neither shows, and the
    // chain closes up behind the last part shown.
    const bool counted = !tapLabel->text().empty();
    tapImg->setHidden(!counted);
    tapLabel->setHidden(!counted);
    // Hiding a view keeps its frame, so without a count the chain must start from the author
    // label, or a gap would remain.
    categoryImg->setFrame(updateRectWithRect_withUpdateRect_isOffset(
        categoryImg->frame(), counted ? tapLabel->frame() : authorLabel->frame(), -1));
    categoryLabel->setText(info && !info->tags().empty() ? info->tags().front() : std::string());
    categoryLabel->setFrame(updateRectWithRect_withUpdateRect_isOffset(categoryLabel->frame(), categoryImg->frame(), 1));
    categoryLabel->sizeToFit();
    categoryImg->setHidden(categoryLabel->text().empty());
    categoryLabel->setHidden(categoryLabel->text().empty());
    for (const auto& l : {authorLabel, tapLabel, categoryLabel}) l->setTextColor(kAuthorLineColor);

    // A missing record counts as 0 and falls to the default, which leaves the badge cleared.
    switch (info ? info->accredit() : 0) {
    case 1: updateOrDujia->setImage(Image::named("dujiaRightTop")); break;
    case 2: updateOrDujia->setImage(Image::named("qianyueRightTop")); break;
    default: break;
    }
}
