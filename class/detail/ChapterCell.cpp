/*
 * Builds a chapter row in code and fits it to the chapter it holds. ChapterView hands over the
 * chapter, is_vip and a weak link to itself, then asks for a layout; layoutSubviews turns those
 * values into label widths, a badge and a button picture. A change to the chapter therefore shows
 * only after another layout pass. A tap on the button goes back to the panel, routed by the same
 * download state that picked the picture.
 */
#include "class/detail/ChapterCell.h"

#include "class/common/Utility.h"
#include "class/detail/ChapterView.h"
#include "class/detail/ComicHomePageController2.h"
#include "class/model/DownloadChapterDTO.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Nib.h"

using namespace platform;

namespace {

constexpr double kNameFontSize = 14, kNameMaxWidth = 160;
constexpr double kCountFontSize = 12, kCountMaxWidth = 35, kCountGap = 2;
constexpr int64_t kPaidChapterType = 2;

// The interface file: the name and page count on the left, the badge and the download button on the
// right, a separator picture and the bottom edge picture of the last row.
std::vector<std::shared_ptr<View>> buildChapterCell(const std::shared_ptr<void>&) {
    auto cell = std::make_shared<ChapterCell>();
    cell->setFrame(Rect(0, 0, 300, ChapterView::kRowHeight));
    const auto& content = cell->contentView();
    cell->chapterName = Label::create(Rect(12, 12, 160, 21));
    cell->chapterName->setTag(ChapterCell::kChapterNameTag);
    cell->chapterName->setFont(Font::systemFont(kNameFontSize));
    cell->chapterName->setLineBreakMode(LineBreakMode::TruncatingTail);
    content->addSubview(cell->chapterName);
    cell->imageCount = Label::create(Rect(174, 13, 35, 20));
    cell->imageCount->setTag(ChapterCell::kImageCountTag);
    cell->imageCount->setFont(Font::systemFont(kCountFontSize));
    content->addSubview(cell->imageCount);
    cell->deleyAndBuyImage = ImageView::create(Rect(220, 12, 30, 20));
    content->addSubview(cell->deleyAndBuyImage);
    cell->downloadBtn = Button::buttonWithType(ButtonType::Custom);
    cell->downloadBtn->setFrame(Rect(260, 7, 30, 30));
    // The cell owns the button and the button keeps this action, so a strong pointer here would
    // form a cycle and the cell would never be freed.
    std::weak_ptr<ChapterCell> weak = cell;
    cell->downloadBtn->addAction([weak](Control&) {
        if (auto c = weak.lock()) c->downloadBtnClick();
    }, kControlEventTouchUpInside);
    content->addSubview(cell->downloadBtn);
    cell->rimCompartImage = ImageView::create(Rect(0, ChapterView::kRowHeight - 1, 300, 1));
    content->addSubview(cell->rimCompartImage);
    // Both edge pictures end at the row's bottom, 45: the first starts at 44 and is 1 high, this
    // one starts at 43 and is 2 high. Added last, it lies over the first.
    cell->rimCompartImage1 = ImageView::create(Rect(0, ChapterView::kRowHeight - 2, 300, 2));
    content->addSubview(cell->rimCompartImage1);
    return {cell};
}

const NibRegistration kRegistration(ChapterCell::kNibName, buildChapterCell);

}  // namespace

// The identifier must stay the one ChapterView dequeues with, or no scrolled-off row would be
// found for reuse.
ChapterCell::ChapterCell() : TableViewCell(TableViewCellStyle::Default, kReuseIdentifier) {}

void ChapterCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    // ChapterView sets a null chapter for a row outside its list; such a cell keeps the frames and
    // pictures it had.
    if (!chapter) return;
    const std::string name = chapter->name().value_or(std::string());

    if (chapterName) {
        const Size size = Utility::heightForText_withFont_lineBreakMode_withWidth(
            name, Font::systemFont(kNameFontSize), LineBreakMode::TruncatingTail, kNameMaxWidth);
        Rect f = chapterName->frame();
        f.size.width = size.width;
        chapterName->setFrame(f);
    }

    if (deleyAndBuyImage) {
        const bool paid = chapter->type() == kPaidChapterType;
        const bool viewable = chapter->is_view() == 1;
        // The picture for a paid chapter depends on is_vip as well as is_view: with is_view 1,
        // is_vip 1 gives "comicbuyed" and is_vip 2 gives "buyread". Value 3 ignores both type and
        // is_view and goes by pass_time alone.
        switch (is_vip) {
        case 0:
            deleyAndBuyImage->setHidden(true);
            break;
        case 1:
            deleyAndBuyImage->setHidden(!paid);
            if (paid) deleyAndBuyImage->setImage(Image::named(viewable ? "comicbuyed" : "buyread"));
            break;
        case 2:
            deleyAndBuyImage->setHidden(!paid);
            if (paid) deleyAndBuyImage->setImage(Image::named(viewable ? "buyread" : "comicbuyed"));
            break;
        case 3: {
            const bool locked = ComicHomePageController2::isInLockWindow(chapter->pass_time());
            deleyAndBuyImage->setHidden(!locked);
            if (locked) deleyAndBuyImage->setImage(Image::named("delayread.png"));
            break;
        }
        default:
            break;
        }
    }

    if (imageCount) {
        const std::string count = "(" + std::to_string(chapter->downloadImageCount()) + "P)";
        const Size size = Utility::heightForText_withFont_lineBreakMode_withWidth(
            count, Font::systemFont(kCountFontSize), LineBreakMode::TruncatingTail, kCountMaxWidth);
        Rect f = imageCount->frame();
        // Needs the name's new width, so the name label must be resized first. A name measured 100
        // wide ends at 12 + 100 = 112 and puts the count at 114; one of the full 160 puts it at
        // 174, the x it was built with.
        f.origin.x = (chapterName ? chapterName->frame().maxX() : 0) + kCountGap;
        f.size.width = size.width;
        imageCount->setFrame(f);
        imageCount->setText(count);
    }

    if (downloadBtn) {
        // States 0 and 3 share the load picture because downloadBtnClick treats both as ready to
        // start; keep the two switches in step.
        switch (chapter->downloadStatus()) {
        case 0:
        case 3:
            downloadBtn->setImage(Image::named("ic_load.png"));
            break;
        case 1:
            downloadBtn->setImage(Image::named("ic_stop.png"));
            break;
        case 2:
            downloadBtn->setImage(Image::named("ic_wait.png"));
            break;
        default:
            break;
        }
    }

    if (chapterName) chapterName->setText(name);
}

void ChapterCell::downloadBtnClick() {
    auto panel = chapterView.lock();
    // The panel is held weakly and may be gone by the time of the tap.
    if (!panel || !chapter) return;
    switch (chapter->downloadStatus()) {
    case 0:
    case 3:
        panel->downLoadCurrentCapter(chapter);
        break;
    case 1:
    case 2:
        panel->suspendDownloadCurrentChapter(chapter);
        break;
    default:
        break;
    }
}
