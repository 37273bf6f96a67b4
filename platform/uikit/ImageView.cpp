/*
 * Shows a still picture, its highlighted variant or a sequence of frames stepped by a repeating
 * run-loop timer. displayedImage settles which one counts, and sizeThatFits follows it, so the
 * fitting size can change from frame to frame. Setting new frames stops a running animation;
 * startAnimating must be called again.
 */
#include "platform/uikit/ImageView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"

namespace platform {

ImageView::ImageView(const Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
}

ImageView::~ImageView() {
    if (timer_) timer_->invalidate();
}

std::shared_ptr<ImageView> ImageView::create(const Rect& frame) { return std::make_shared<ImageView>(frame); }

std::shared_ptr<ImageView> ImageView::initWithImage(ImagePtr image) {
    Size s = imageSize(image.get());
    auto v = std::make_shared<ImageView>(Rect(0, 0, s.width, s.height));
    v->setImage(std::move(image));
    return v;
}

Size ImageView::imageSize(const Image* image) {
    if (!image || image->isEmpty()) return {0, 0};
    return {image->width(), image->height()};
}

void ImageView::setImage(ImagePtr image) {
    image_ = std::move(image);
    setNeedsDisplay();
}

ImagePtr ImageView::displayedImage() const {
    if (animating_ && !animationImages_.empty()) return animationImages_[frame_ % animationImages_.size()];
    if (highlighted_ && highlightedImage_) return highlightedImage_;
    return image_;
}

void ImageView::setAnimationImages(std::vector<ImagePtr> images) {
    // The running timer captured the old frame count, so it has to stop before the list is
    // swapped.
    stopAnimating();
    animationImages_ = std::move(images);
}

void ImageView::startAnimating() {
    if (animationImages_.empty()) return;
    // Restarting goes back to frame 0; without this the previous timer would keep advancing frame_
    // as well.
    if (timer_) timer_->invalidate();
    animating_ = true;
    frame_ = 0;
    loops_ = 0;
    size_t n = animationImages_.size();
    double perFrame = animationDuration_ > 0 ? animationDuration_ / double(n) : 1.0 / 30;
    std::weak_ptr<View> weak = weak_from_this();
    // The timer holds the view weakly: a view that goes away stops its own animation.
    timer_ = Timer::scheduled(perFrame, true, [weak, n](Timer& t) {
        auto v = std::static_pointer_cast<ImageView>(weak.lock());
        if (!v) {
            t.invalidate();
            return;
        }
        v->frame_++;
        if (v->frame_ >= n) {
            v->frame_ = 0;
            v->loops_++;
            // With 3 frames and a repeat count of 2, the sixth tick brings loops_ to 2 and stops;
            // displayedImage then falls back to the still picture, which the setNeedsDisplay below
            // puts on screen.
            if (v->animationRepeatCount_ > 0 && v->loops_ >= v->animationRepeatCount_) v->stopAnimating();
        }
        v->setNeedsDisplay();
    });
}

void ImageView::stopAnimating() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    animating_ = false;
    frame_ = 0;
}

Size ImageView::sizeThatFits(Size) const { return imageSize(displayedImage().get()); }

}  // namespace platform
