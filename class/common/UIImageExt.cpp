/*
 * Redraws pictures upright, cropped to a size or re-rendered at a higher scale. The drawing
 * operations take an upright copy first, and scaleAndCropRect keeps the crop arithmetic apart from
 * any drawing. When a redraw fails, fixOrientation and the zoom operation fall back to the image
 * they were given, while the crop returns null.
 */
#include "class/common/UIImageExt.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Log.h"
#include "platform/media/Image.h"

using namespace platform;

UIImageExt::ImagePtr UIImageExt::fixOrientation(const ImagePtr& image) {
    if (!image) return nullptr;
    if (image->orientation() == ImageOrientation::Up) return image;
    ImagePtr upright = image->fixedOrientation();
    return upright ? upright : image;
}

Rect UIImageExt::scaleAndCropRect(Size target, Size image) {
    const double W = target.width, H = target.height, w = image.width, h = image.height;
    if (w <= 0 || h <= 0) return Rect();
    if (W == w && H == h) return Rect(0, 0, W, H);
    const double fw = W / w, fh = H / h;
    // The larger factor covers the target on both axes. A 100 by 200 image in a 100 by 100 target
    // gives f = 1 and y = -50, cutting 50 from top and bottom; a 200 by 100 one stays at x 0 and
    // loses its right half.
    const double f = std::max(fw, fh);
    const double y = fw > fh ? (H - h * f) / 2 : 0;
    return Rect(0, y, w * f, h * f);
}

UIImageExt::ImagePtr UIImageExt::imageByScalingAndCroppingForSize_WithImage(Size target, const ImagePtr& image) {
    ImagePtr result;
    if (image && !image->isEmpty() && target.width >= 1 && target.height >= 1) {
        const Rect r = scaleAndCropRect(target, Size(image->width(), image->height()));
        ImagePtr upright = image->fixedOrientation();
        if (upright)
            result = upright->drawnOnCanvas(int(std::lround(target.width)), int(std::lround(target.height)), r.x(),
                                            r.y(), r.width(), r.height(), 1.0);
    }
    if (!result) log(LogLevel::Error, "could not scale image");
    return result;
}

UIImageExt::ImagePtr UIImageExt::getPicZoomImage_WithZoomInt(const ImagePtr& image, int zoom) {
    if (!image || image->isEmpty() || zoom <= 0) return image;
    const double w = image->width(), h = image->height();
    const double W = std::floor(w), H = std::floor(h);
    if (W <= 0 || H <= 0) return image;
    if (H <= w / zoom && W <= h / zoom) return image;
    // For a 1000 by 800 image and zoom 2, f is 0.5: cw by ch is 500 by 400 points, and the canvas
    // is again 1000 by 800 pixels.
    const float f = std::min(float(w / zoom) / float(W), float(h / zoom) / float(H));
    const double cw = W * f, ch = H * f;  // points
    const int pw = std::max(1, int(std::lround(cw * zoom))), ph = std::max(1, int(std::lround(ch * zoom)));
    ImagePtr upright = image->fixedOrientation();
    if (!upright) return image;
    ImagePtr result = upright->drawnOnCanvas(pw, ph, 0, 0, pw, ph, double(zoom));
    return result ? result : image;
}
