#pragma once
// Picture operations of the avatar editor and upload: upright redraw, scale-and-crop, shrink by a factor.
// No state; callable from any thread.
#include <memory>

#include "platform/uikit/Geometry.h"

namespace platform {
class Image;
}

class UIImageExt {
public:
    using ImagePtr = std::shared_ptr<const platform::Image>;
    UIImageExt() = delete;

    // An image whose orientation is up; an upright image is returned as it is. None for none.
    static ImagePtr fixOrientation(const ImagePtr& image);
    // The target size filled by the image scaled by max(W / w, H / h): centred vertically when cut at top
    // and bottom, kept at its left edge when cut at the sides. None (and "could not scale image" in the
    // diagnostic log) when nothing results.
    static ImagePtr imageByScalingAndCroppingForSize_WithImage(platform::Size target, const ImagePtr& image);
    // Where the image lands in the target for imageByScalingAndCroppingForSize_WithImage.
    static platform::Rect scaleAndCropRect(platform::Size target, platform::Size image);
    // The image redrawn at 1 / zoom of its size in points at the rendering scale zoom (callers give 2 or
    // more), so it keeps about its pixels. The image itself when it is already that small.
    static ImagePtr getPicZoomImage_WithZoomInt(const ImagePtr& image, int zoom);
};
