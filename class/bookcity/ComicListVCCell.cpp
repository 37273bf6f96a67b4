/*
 * Builds the comic list row in code and fills it from a SearchComicDTO in one of two layouts,
 * plain or ranked. Both fillers first store the record and start its cover load, then lay out the
 * name and author line, then set the remaining texts and the rights badge. The layout helpers read
 * the stored `info` instead of a parameter, so setInfoAndCover has to run before them. Rows are
 * reused, so a rank badge or rank number that the new record does not have is cleared.
 */
#include "class/bookcity/ComicListVCCell.h"

#include <string>

#include "class/model/SearchComicDTO.h"
#include "platform/media/Image.h"
#include "platform/media/ImageDownloader.h"
#include "platform/uikit/AttributedString.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Nib.h"

using platform::Color;
using platform::Font;
using platform::Image;
using platform::ImageView;
using platform::Label;
using platform::Rect;

namespace {

const Color kSuffixColor = Color::rgb255(83, 121, 5);
const Color kAuthorLineColor = Color::rgb255(159, 175, 144);
const Color kExtraValueColor = Color::rgb255(254, 89, 0);
const Color kRankColor = Color::rgb255(219, 219, 219);

std::shared_ptr<Label> label(const Rect& frame, double fontSize) {
    auto l = Label::create(frame);
    l->setFont(Font::systemFont(fontSize));
    l->setBackgroundColor(Color::clear());
    return l;
}

// The interface file: the cell's views at their first places, sizes, fonts and icons.
std::vector<std::shared_ptr<platform::View>> buildComicListVCCell(const std::shared_ptr<void>&) {
    auto cell = std::make_shared<ComicListVCCell>();
    cell->setFrame(Rect(0, 0, 320, ComicListVCCell::kRowHeight));
    const auto& content = cell->contentView();
    cell->headerImg = ImageView::create(Rect(10, 10, 72, 95));
    cell->top3Img = ImageView::create(Rect(0, 0, 32, 32));
    // Sits in the cover's top right corner: the cover spans x 10 to 82, and this badge spans 52 to
    // 82 at the same y.
    cell->updateOrDujia = ImageView::create(Rect(52, 10, 30, 30));
    cell->comicName = label(Rect(92, 8, 180, 24), 17);
    cell->nickName = label(Rect(92, 38, 60, 18), 12);
    cell->tapImg = ImageView::create(Rect(157, 40, 14, 14));
    cell->tapImg->setImage(Image::named("comicListClick"));
    cell->tapLabel = label(Rect(176, 38, 40, 18), 12);
    cell->categoryImg = ImageView::create(Rect(221, 40, 14, 14));
    cell->categoryImg->setImage(Image::named("comicListCategory"));
    cell->categoryLabel = label(Rect(240, 38, 40, 18), 12);
    cell->yuepiaoLabel = label(Rect(92, 64, 180, 20), 13);
    cell->yuepiaoLabel->setNumberOfLines(2);
    cell->indexLabel = label(Rect(272, 40, 44, 34), 25);
    cell->indexLabel->setTextAlignment(platform::TextAlignment::Center);
    cell->fireImageView = ImageView::create(Rect(290, 84, 15, 18));
    cell->fireImageView->setImage(Image::named("comicListFire"));
    // Later views lie over earlier ones, so the cover has to come before the two badges that
    // overlap it.
    for (const std::shared_ptr<platform::View>& v :
         std::initializer_list<std::shared_ptr<platform::View>>{
             cell->headerImg, cell->updateOrDujia, cell->top3Img, cell->comicName, cell->nickName, cell->tapImg,
             cell->tapLabel, cell->categoryImg, cell->categoryLabel, cell->yuepiaoLabel, cell->indexLabel,
             cell->fireImageView})
        content->addSubview(v);
    return {cell};
}

// Makes the builder available under kNibName; the list page loads a row by that name when it has
// none to reuse.
const platform::NibRegistration kComicListVCCellNib(ComicListVCCell::kNibName, buildComicListVCCell);

std::string textOf(const std::optional<std::string>& t) { return t.value_or(std::string()); }

}  // namespace

ComicListVCCell::ComicListVCCell()
    : platform::TableViewCell(platform::TableViewCellStyle::Default, kReuseIdentifier) {}

// The downloader knows the row by its address, so a load still under way is cancelled before that
// address stops being valid.
ComicListVCCell::~ComicListVCCell() {
    if (auto downloader = platform::ImageDownloader::shared()) downloader->cancelForOwner(this);
}

// Places the parts of the author line one behind the other. With `other` at x 92, y 38 and 40
// wide, a 14 by 14 icon lands at x 92 + 40 + 5 = 137, y 38.
Rect ComicListVCCell::updateRectWithRect_withUpdateRect(const Rect& rect, const Rect& other) {
    return Rect(other.origin.x + other.size.width + kChainGap, other.origin.y, rect.size.width, rect.size.height);
}

// The placeholder goes in before anything else, so a reused row does not show the earlier cover
// while the new one loads, and it stays when the load fails or there is no address. A null record
// is accepted: it clears `info`, and the layout then shows empty texts.
void ComicListVCCell::setInfoAndCover(const std::shared_ptr<SearchComicDTO>& record) {
    if (info != record) info = record;
    if (!headerImg) return;
    headerImg->setImage(Image::named(kCoverPlaceholder));
    auto downloader = platform::ImageDownloader::shared();
    const std::string url = record ? textOf(record->coverUrl()) : std::string();
    if (!downloader) return;
    if (url.empty()) {
        downloader->cancelForOwner(this);  // a reused row must not get the earlier record's cover
        return;
    }
    // The callback holds the image view weakly, so a late reply neither keeps the view alive nor
    // touches one that is gone.
    std::weak_ptr<ImageView> cover = headerImg;
    downloader->loadForOwner(this, url, [cover](const platform::ImageLoadResult& result) {
        auto view = cover.lock();
        if (view && result.ok()) view->setImage(result.image);
    });
}

// Needs `info` set. Each part of the author line is placed from the fitted frame of the part
// before it, so the order of the steps below matters.
void ComicListVCCell::layoutNameAndAuthor() {
    const std::string name = info ? textOf(info->name()) : std::string();
    const std::string status = info ? textOf(info->series_status()) : std::string();
    std::string text = name;
    if (status == "1")
        text += " (完结)";
    else if (status == "2")
        text += " (暂停更新)";
    platform::AttributedString attributed(text);
    // Text ranges count UTF-16 units, not the bytes of the std::string. A name of three Chinese
    // characters has length 3, and " (完结)" adds 5, so the suffix colour covers the range {3, 5} of
    // 8.
    const size_t nameLength = platform::AttributedString::utf16Length(name);
    const size_t length = attributed.length();
    if (length > nameLength) attributed.addColor(kSuffixColor, platform::TextRange{nameLength, length - nameLength});
    attributed.addFont(Font::systemFont(17), platform::TextRange{0, length});
    comicName->setAttributedText(attributed);

    nickName->setText(info ? textOf(info->nickName()) : std::string());
    // Fitted before the click icon is placed, because that icon's x comes from this label's real
    // width.
    nickName->sizeToFit();
    tapImg->setFrame(updateRectWithRect_withUpdateRect(tapImg->frame(), nickName->frame()));
    tapLabel->setText(info ? textOf(info->click_total()) : std::string());
    tapLabel->setFrame(updateRectWithRect_withUpdateRect(tapLabel->frame(), tapImg->frame()));
    tapLabel->sizeToFit();
    // An icon stands only beside its text: without one (no count, no category) neither shows, and the
    // chain closes up behind the last part shown.
    const bool counted = !tapLabel->text().empty();
    tapImg->setHidden(!counted);
    tapLabel->setHidden(!counted);
    // With a count the category icon follows the count label; without one it follows the author
    // directly, leaving no gap for the hidden pair. An author label ending at x 132 then puts the
    // icon at 137.
    categoryImg->setFrame(
        updateRectWithRect_withUpdateRect(categoryImg->frame(), counted ? tapLabel->frame() : nickName->frame()));
    categoryLabel->setText(info && !info->tags().empty() ? info->tags().front() : std::string());
    categoryLabel->setFrame(updateRectWithRect_withUpdateRect(categoryLabel->frame(), categoryImg->frame()));
    categoryLabel->sizeToFit();
    categoryImg->setHidden(categoryLabel->text().empty());
    categoryLabel->setHidden(categoryLabel->text().empty());
    for (const auto& l : {nickName, tapLabel, categoryLabel}) l->setTextColor(kAuthorLineColor);
}

// Values 2 and 3 share one picture. Any other value, or no record, removes the picture that a
// reused row may still carry.
void ComicListVCCell::updateBadge() {
    switch (info ? info->accredit() : 0) {
    case 1: updateOrDujia->setImage(Image::named("dujiaRightTop")); break;
    case 2:
    case 3: updateOrDujia->setImage(Image::named("qianyueRightTop")); break;
    default: updateOrDujia->setImage(nullptr);
    }
}

void ComicListVCCell::updateSComicInfo_withIndex(const std::shared_ptr<SearchComicDTO>& record, int64_t) {
    setInfoAndCover(record);
    top3Img->setImage(nullptr);
    layoutNameAndAuthor();
    indexLabel->setText("");
    fireImageView->setHidden(true);
    yuepiaoLabel->setText(info ? textOf(info->description1()) : std::string());
    yuepiaoLabel->setTextColor(Color::gray());
    // The height grows from 20 to 43 to give the description room for the two lines the label
    // allows.
    yuepiaoLabel->setFrame(Rect(92, 64, yuepiaoLabel->frame().size.width, 43));
    updateBadge();
}

void ComicListVCCell::updateInfo_withIndex_withShowRanking(const std::shared_ptr<SearchComicDTO>& record,
                                                           int64_t index, bool showRanking) {
    setInfoAndCover(record);
    // Row 0 gets "no1" and row 2 gets "no3"; row 3 has no badge but still shows the number 4. The
    // else branch clears the badge of a reused row.
    if (showRanking && index >= 0 && index <= 2)
        top3Img->setImage(Image::named("no" + std::to_string(index + 1)));
    else
        top3Img->setImage(nullptr);
    layoutNameAndAuthor();
    if (showRanking) {
        indexLabel->setFont(Font::named(kRankFontName, 25));
        indexLabel->setTextColor(kRankColor);
        indexLabel->setText(std::to_string(index + 1));
    } else {
        indexLabel->setText("");
    }
    yuepiaoLabel->setText(info ? textOf(info->extraValue()) : std::string());
    yuepiaoLabel->setTextColor(kExtraValueColor);
    updateBadge();
}
