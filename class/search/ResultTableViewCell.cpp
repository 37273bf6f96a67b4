/*
 * Builds a search result row once and refills it for one record after another. create makes the
 * views at fixed places, then updateCellInfo_WithIndex sets their content and lines up the author,
 * the extra text and the first tag from left to right, each part placed from the frame of the part
 * before. Because a row is reused, a refill has to overwrite or hide whatever the former record
 * left.
 */
#include "class/search/ResultTableViewCell.h"

#include "platform/foundation/Text.h"
#include "platform/media/Image.h"
#include "platform/uikit/AttributedString.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/WebImage.h"

using namespace platform;

namespace {
std::shared_ptr<Label> label(const Rect& frame, double size, const Color& color) {
    auto l = Label::create(frame);
    l->setFont(Font::systemFont(size));
    l->setTextColor(color);
    l->setBackgroundColor(Color::clear());
    return l;
}
}  // namespace

ResultTableViewCell::ResultTableViewCell() : TableViewCell(TableViewCellStyle::Default, kReuseIdentifier) {}

// A cover may still be loading when the row goes away, so the load is cancelled for the image
// view. headerImg is null if the row was constructed without create.
ResultTableViewCell::~ResultTableViewCell() {
    if (headerImg) cancelCurrentImageLoad(headerImg.get());
}

// Rows must be made here: the constructor alone leaves the labels and image views null, and
// updateCellInfo_WithIndex uses them untested.
std::shared_ptr<ResultTableViewCell> ResultTableViewCell::create(double width) {
    auto cell = std::make_shared<ResultTableViewCell>();
    cell->setFrame(Rect(0, 0, width, kRowHeight));
    const auto& content = cell->contentView();
    content->setBackgroundColor(Color::white(242.0 / 255.0));
    // The text starts 10 points after the cover, 10 + 72 + 10 = 92, and ends 10 before the right
    // edge. A width of 320 leaves 218 for it.
    const double textX = 92, textW = width - textX - 10;
    cell->headerImg = ImageView::create(Rect(10, 10, 72, 95));
    // The badge ends at 46 + 36 = 82, the cover's right edge, so it sits in the cover's top right
    // corner. It has to be added after the cover to lie above it.
    cell->updateOrDujia = ImageView::create(Rect(46, 10, 36, 18));
    cell->comicName = label(Rect(textX, 8, textW, 24), 17, Color::black());
    cell->nickName = label(Rect(textX, 36, 60, 18), 12, Color::rgb255(159, 175, 144));
    // Only the size matters for the icons and their labels. Their zero origins are replaced on
    // each refill.
    cell->tapImg = ImageView::create(Rect(0, 0, 14, 14));
    cell->tapImg->setImage(Image::named("comicListFire"));
    cell->tapLabel = label(Rect(0, 0, 40, 18), 12, Color::rgb255(159, 175, 144));
    cell->categoryImg = ImageView::create(Rect(0, 0, 14, 14));
    cell->categoryImg->setImage(Image::named("comicListCategory"));
    cell->categoryLabel = label(Rect(0, 0, 40, 18), 12, Color::rgb255(159, 175, 144));
    cell->bq = label(Rect(textX, 60, textW, 44), 13, Color::gray());
    cell->bq->setNumberOfLines(2);
    for (const std::shared_ptr<View>& v : std::initializer_list<std::shared_ptr<View>>{
             cell->headerImg, cell->updateOrDujia, cell->comicName, cell->nickName, cell->tapImg, cell->tapLabel,
             cell->categoryImg, cell->categoryLabel, cell->bq})
        content->addSubview(v);
    return cell;
}

Rect ResultTableViewCell::updateRectWithRect_withUpdateRect_isOffset(const Rect& r, const Rect& u, double d) {
    // For example, a 14 by 14 icon beside an author frame at (92, 36) that is 40 wide, with d =
    // -1, lands at (137, 35).
    return Rect(u.origin.x + u.size.width + 5, u.origin.y + d, r.size.width, r.size.height);
}

void ResultTableViewCell::updateCellInfo_WithIndex(const std::shared_ptr<EndResultInfo>& record, const IndexPath&) {
    // Set before the record is looked at, so a reused row drops the former cover even when there
    // is no record.
    headerImg->setImage(Image::named(kCoverPlaceholder));
    if (!record) {
        // comicID keeps its former value here, so info is the field that tells whether the row has
        // a record.
        info.reset();
        return;
    }
    info = record;
    comicID = record->comic_id;

    std::string name = record->name;
    // Text ranges count UTF-16 units, not bytes. A three-character Chinese name has n = 3, the
    // finished suffix adds 5, and the green range is {3, 5}. With any other status total equals n
    // and nothing is coloured.
    const size_t n = platform::text::utf16Length(name);
    if (record->series_status == 1) name += kFinishedSuffix;
    else if (record->series_status == 2) name += kPausedSuffix;
    AttributedString title(name);
    const size_t total = platform::text::utf16Length(name);
    if (total > n) title.addColor(Color::rgb255(83, 121, 5), TextRange{n, total - n});
    title.addFont(Font::systemFont(17), TextRange{0, total});
    comicName->setAttributedText(title);

    nickName->setText(record->nickname);
    // The author must have its final width before the icon is placed, as the chain starts from its
    // right edge.
    nickName->sizeToFit();
    tapImg->setFrame(updateRectWithRect_withUpdateRect_isOffset(tapImg->frame(), nickName->frame(), -1));
    tapLabel->setText(record->extraValue);
    // The 1 here undoes the -1 of the icon: author at 36, icon at 35, text at 36 again.
    tapLabel->setFrame(updateRectWithRect_withUpdateRect_isOffset(tapLabel->frame(), tapImg->frame(), 1));
    tapLabel->sizeToFit();
    // An icon stands only beside its text: without one (no count, no category) neither shows, and the
    // chain closes up behind the last part shown.
    const bool counted = !tapLabel->text().empty();
    tapImg->setHidden(!counted);
    tapLabel->setHidden(!counted);
    categoryImg->setFrame(updateRectWithRect_withUpdateRect_isOffset(
        categoryImg->frame(), counted ? tapLabel->frame() : nickName->frame(), -1));
    const Value& tags = record->biaoqian;
    // The tests run left to right, so the first item is read only from a list that has one.
    // Anything else gives an empty text, which hides the category below.
    categoryLabel->setText(tags.isList() && !tags.empty() && tags.items().front().isText() ? tags.items().front().text()
                                                                                        : std::string());
    categoryLabel->setFrame(updateRectWithRect_withUpdateRect_isOffset(categoryLabel->frame(), categoryImg->frame(), 1));
    categoryLabel->sizeToFit();
    categoryImg->setHidden(categoryLabel->text().empty());
    categoryLabel->setHidden(categoryLabel->text().empty());

    // The exclusive badge wins when both conditions hold. The last branch clears the badge a
    // reused row may still carry.
    if (record->is_dujia == 1) updateOrDujia->setImage(Image::named("dujiaRightTop"));
    else if (record->accredit == 2) updateOrDujia->setImage(Image::named("qianyueRightTop"));
    else updateOrDujia->setImage(nullptr);
    bq->setText(record->description1);
    setImageWithURL(headerImg, record->cover, Image::named(kCoverPlaceholder));
}
