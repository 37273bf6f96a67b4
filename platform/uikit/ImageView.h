#pragma once
// An image view: one picture (or a highlighted one), or a sequence of pictures played as an animation.
#include <memory>
#include <vector>

#include "platform/uikit/View.h"

namespace platform {

class Image;
using ImagePtr = std::shared_ptr<const Image>;
class Timer;

class ImageView : public View {
public:
    explicit ImageView(const Rect& frame = {});
    ~ImageView() override;
    static std::shared_ptr<ImageView> create(const Rect& frame = {});
    // A view sized to the picture (at the origin).
    static std::shared_ptr<ImageView> initWithImage(ImagePtr image);

    const ImagePtr& image() const { return image_; }
    virtual void setImage(ImagePtr image);
    const ImagePtr& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(ImagePtr image) { highlightedImage_ = std::move(image); }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h) { highlighted_ = h; }
    // The picture shown now: the current animation frame, else the (highlighted) image.
    ImagePtr displayedImage() const;

    // Frames advance on the run loop: animationDuration / frame count per frame (default 1/30 s a frame).
    const std::vector<ImagePtr>& animationImages() const { return animationImages_; }
    void setAnimationImages(std::vector<ImagePtr> images);
    double animationDuration() const { return animationDuration_; }
    void setAnimationDuration(double d) { animationDuration_ = d; }
    int animationRepeatCount() const { return animationRepeatCount_; }  // 0: for ever
    void setAnimationRepeatCount(int n) { animationRepeatCount_ = n; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    size_t currentAnimationFrame() const { return frame_; }

    // The picture's size in points.
    Size sizeThatFits(Size size) const override;
    static Size imageSize(const Image* image);

private:
    ImagePtr image_, highlightedImage_;
    bool highlighted_ = false;
    std::vector<ImagePtr> animationImages_;
    double animationDuration_ = 0;
    int animationRepeatCount_ = 0;
    bool animating_ = false;
    size_t frame_ = 0;
    int loops_ = 0;
    std::shared_ptr<Timer> timer_;
};

}  // namespace platform
