#pragma once
// The image category "colorful": a picture of one colour.
#include <memory>

#include "platform/uikit/Color.h"

namespace platform {
class Image;
}

class UIImage {
public:
    UIImage() = delete;
    // A 1 × 1 point picture filled with the colour (at the main screen's scale).
    static std::shared_ptr<const platform::Image> imageWithColor(const platform::Color& color);
};
