/*
 * Turns a colour into a small bitmap, clamping each channel to 0..1 and mapping it to a byte, so
 * 0.5 becomes 128.
 */
#include "class/common/UIImageColorful.h"

#include <algorithm>
#include <cmath>

#include "platform/media/Image.h"
#include "platform/uikit/Screen.h"

std::shared_ptr<const platform::Image> UIImage::imageWithColor(const platform::Color& color) {
    auto channel = [](double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    double scale = platform::Screen::mainScreen().scale();
    // The negated test also catches NaN, which a plain scale < 1 would let through.
    if (!(scale >= 1)) scale = 1;
    int side = int(std::lround(scale));
    return platform::Image::solidColor(side, side, {channel(color.r), channel(color.g), channel(color.b), channel(color.a)},
                                       scale);
}
