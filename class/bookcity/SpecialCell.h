#pragma once
// A row of the special-topic tab: the topic's picture across the row.
#include <memory>
#include <string>

#include "platform/uikit/TableViewCell.h"

namespace platform {
class ImageView;
}

class SpecialCell : public platform::TableViewCell {
public:
    using TableViewCell::TableViewCell;
    static std::shared_ptr<SpecialCell> initWithStyle_reuseIdentifier(platform::TableViewCellStyle style,
                                                                     const std::string& reuseIdentifier);

    std::shared_ptr<platform::ImageView> iconImageView;
};
