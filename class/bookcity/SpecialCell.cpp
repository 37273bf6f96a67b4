/*
 * Builds a topic row in code: one clear picture view with 2.65 points free at each side; 3.5 above
 * plus 166 of picture leaves 3.5 below in a 173-point row.
 */
#include "class/bookcity/SpecialCell.h"

#include "platform/uikit/ImageView.h"

using namespace platform;

std::shared_ptr<SpecialCell> SpecialCell::initWithStyle_reuseIdentifier(TableViewCellStyle style,
                                                                       const std::string& reuseIdentifier) {
    auto cell = std::make_shared<SpecialCell>(style, reuseIdentifier);
    cell->setBackgroundColor(Color::rgb255(237, 239, 240));
    cell->iconImageView = ImageView::create(Rect(2.65, 3.5, cell->frame().size.width - 5.3, 166));
    cell->iconImageView->setBackgroundColor(Color::clear());
    cell->contentView()->addSubview(cell->iconImageView);
    return cell;
}
