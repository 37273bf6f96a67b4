/*
 * Builds a white-on-black comment cell with fixed frames, then adapts it to its comment at each
 * layout pass. layoutSubviews sizes the text label and calls updateViewData for the face picture.
 * Both steps need commentDetail, so it should be set before the cell is laid out; without it they
 * are skipped.
 */
#include "class/comment/CommentCell.h"

#include "class/comment/CommentInfo1.h"
#include "class/common/Utility.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/WebImage.h"

using platform::Color;
using platform::Rect;

CommentCell::CommentCell(const std::string& reuseIdentifier)
    : TableViewCell(platform::TableViewCellStyle::Default, reuseIdentifier) {}

std::shared_ptr<CommentCell> CommentCell::initWithReuseIdentifier(const std::string& reuseIdentifier) {
    auto cell = std::make_shared<CommentCell>(reuseIdentifier);
    const auto& c = cell->contentView();
    cell->faceImageView = platform::ImageView::create(Rect(10, 10, 40, 40));
    cell->vipImageView = platform::ImageView::create(Rect(60, 12, 17, 14));
    cell->userNameLabel = platform::Label::create(Rect(60, 10, 150, 18));
    cell->space_timeLabel = platform::Label::create(Rect(60, 30, 150, 16));
    cell->contentLabel = platform::Label::create(Rect(60, 55, kTextWidth, 18));
    cell->contentLabel->setNumberOfLines(0);
    cell->replyTotalLable = platform::Label::create(Rect(60, 80, 100, 16));
    cell->replyButton = platform::Button::create(Rect(255, 10, 50, 25));
    cell->replyButton->setTitle("回复");
    for (const auto& label :
         {cell->userNameLabel, cell->space_timeLabel, cell->contentLabel, cell->replyTotalLable}) {
        label->setTextColor(Color::white());
        label->setBackgroundColor(Color::clear());
    }
    // The list type is spelled out because the views have different classes, and a plain braced
    // list could not deduce one element type.
    for (const std::shared_ptr<platform::View>& v : std::initializer_list<std::shared_ptr<platform::View>>{
             cell->faceImageView, cell->vipImageView, cell->userNameLabel, cell->space_timeLabel,
             cell->contentLabel, cell->replyTotalLable, cell->replyButton})
        c->addSubview(v);
    cell->setBackgroundColor(Color::black());
    return cell;
}

void CommentCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    if (contentLabel && commentDetail) {
        // Measures with kTextWidth, the width the label was created with, so the height accounts
        // for the wrapping.
        const platform::Size size = Utility::heightForText_withFont_lineBreakMode_withWidth(
            commentDetail->content_filter, platform::Font::named("Helvetica", 13),
            platform::LineBreakMode::TruncatingTail, kTextWidth);
        // Only the size changes; the label keeps its origin at 60, 55.
        Rect f = contentLabel->frame();
        f.size = size;
        contentLabel->setFrame(f);
    }
    updateViewData();
    setBackgroundColor(Color::black());
}

// Runs at every layout pass, so the picture is requested again each time, with the default cover
// as placeholder.
void CommentCell::updateViewData() {
    if (faceImageView && commentDetail)
        platform::setImageWithURL(faceImageView, commentDetail->face,
                                  platform::Image::named("defaultcover.jpg"));
}
