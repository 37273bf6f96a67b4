/*
 * Lets the user choose part of a picture and hands the cut-out piece to the delegate. The crop is
 * kept in image pixels and turned into view points only for display, so it does not depend on the
 * size the picture is shown at. Dragging, pinching and applying a ratio end in setCropRect, which
 * constrains the rectangle and then moves the on-screen frame. The two buttons in the bottom bar
 * call done and cancel, which report to the delegate.
 */
#include "platform/uikit/ImageCropEditor.h"

#include <algorithm>
#include <cmath>

#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/GraphicsContext.h"
#include "platform/uikit/Screen.h"

namespace platform {

namespace {
constexpr double kBarHeight = 60;
}

ImageCropEditor::ImageCropEditor() = default;

std::shared_ptr<ImageCropEditor> ImageCropEditor::initWithImage(const ImagePtr& image) {
    auto e = std::make_shared<ImageCropEditor>();
    if (image && !image->isEmpty()) {
        // The crop is measured on the upright picture, so its size is read after this step; the
        // given picture serves when no turned one comes back.
        e->image_ = image->fixedOrientation();
        if (!e->image_) e->image_ = image;
        e->crop_ = {0, 0, double(e->image_->pixelWidth()), double(e->image_->pixelHeight())};
    }
    return e;
}

Rect ImageCropEditor::constrained(Rect r) const {
    if (!image_) return {};
    double W = image_->pixelWidth(), H = image_->pixelHeight();
    r = r.standardized();
    // A NaN would pass through the clamps and reach the int casts in croppedImage, so such a
    // request leaves the crop as it is.
    if (!std::isfinite(r.x()) || !std::isfinite(r.y()) || !std::isfinite(r.width()) || !std::isfinite(r.height()))
        return crop_;
    // A picture narrower than kMinSide uses its own width as the lower bound, since std::clamp
    // needs low <= high.
    double w = std::clamp(r.width(), std::min(kMinSide, W), W);
    double h = std::clamp(r.height(), std::min(kMinSide, H), H);
    if (keepRatio_ && ratio_ > 0) {
        // Keep the width unless the height would not fit, then fit by height.
        h = w / ratio_;
        if (h > H) {
            h = H;
            w = h * ratio_;
        }
    }
    // Clamped after the size is settled, so a frame dragged past an edge stops there instead of
    // shrinking: width 300 in a 400-pixel picture limits x to 100.
    double x = std::clamp(r.x(), 0.0, W - w), y = std::clamp(r.y(), 0.0, H - h);
    return {std::round(x), std::round(y), std::round(w), std::round(h)};
}

void ImageCropEditor::setCropRect(const Rect& r) {
    crop_ = constrained(r);
    updateFrameView();
}

void ImageCropEditor::setKeepingCropAspectRatio(bool k) {
    keepRatio_ = k;
    if (k && image_) {
        // The largest centred rectangle of the ratio.
        double W = image_->pixelWidth(), H = image_->pixelHeight();
        // A 400 x 300 picture at ratio 1 gives w = min(400, 300) = 300 and h = 300, placed at (50,
        // 0). Any earlier crop is replaced.
        double w = std::min(W, H * ratio_), h = w / ratio_;
        setCropRect({(W - w) / 2, (H - h) / 2, w, h});
    }
}

void ImageCropEditor::setCropAspectRatio(double r) {
    if (!(r > 0) || !std::isfinite(r)) return;
    ratio_ = r;
    if (keepRatio_) setKeepingCropAspectRatio(true);
}

void ImageCropEditor::moveCropRectBy(double dx, double dy) { setCropRect(crop_.offsetBy(dx, dy)); }

void ImageCropEditor::scaleCropRect(double factor) {
    if (!(factor > 0) || !std::isfinite(factor)) return;
    Point c = crop_.center();
    double w = crop_.width() * factor, h = crop_.height() * factor;
    setCropRect({c.x - w / 2, c.y - h / 2, w, h});
}

ImagePtr ImageCropEditor::croppedImage() const {
    if (!image_ || crop_.isEmpty()) return nullptr;
    return image_->croppedTo(int(crop_.x()), int(crop_.y()), int(crop_.width()), int(crop_.height()));
}

void ImageCropEditor::done() {
    auto keep = shared_from_this();
    ImagePtr cropped = croppedImage();
    if (auto d = delegate_.lock()) d->imageCropEditor_didFinishCroppingImage(*this, cropped, crop_);
}

void ImageCropEditor::cancel() {
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->imageCropEditorDidCancel(*this);
}

Rect ImageCropEditor::imageFrameInView() const {
    if (!image_) return {};
    Rect screen = Screen::mainScreen().bounds();
    Rect area{0, 0, screen.width(), screen.height() - kBarHeight};
    return GraphicsContext::rectForContentMode({double(image_->pixelWidth()), double(image_->pixelHeight())}, area,
                                               ContentMode::ScaleAspectFit);
}

Rect ImageCropEditor::cropFrameInView() const {
    Rect img = imageFrameInView();
    if (!image_ || img.isEmpty()) return {};
    // Aspect fit scales both axes alike, so one factor serves: a 640 x 480 picture shown 320 wide
    // gives s = 0.5, and a 200-pixel crop side becomes 100 points.
    double s = img.width() / image_->pixelWidth();
    return {img.x() + crop_.x() * s, img.y() + crop_.y() * s, crop_.width() * s, crop_.height() * s};
}

void ImageCropEditor::updateFrameView() {
    // Before loadView there is no frame to move; loadView reads the current crop when it makes
    // one.
    if (frameView_) frameView_->setFrame(cropFrameInView());
}

void ImageCropEditor::loadView() {
    Rect screen = Screen::mainScreen().bounds();
    auto v = View::create(screen);
    v->setBackgroundColor(Color::black());
    imageView_ = ImageView::create(imageFrameInView());
    imageView_->setImage(image_);
    imageView_->setContentMode(ContentMode::ScaleAspectFit);
    v->addSubview(imageView_);
    frameView_ = View::create(cropFrameInView());
    frameView_->setBackgroundColor(Color::clear());
    frameView_->layer().borderColor = Color::white();
    frameView_->layer().borderWidth = 1.5;
    v->addSubview(frameView_);

    // The button and gesture handlers hold the editor weakly, so the views it owns do not keep it
    // alive in turn.
    std::weak_ptr<ImageCropEditor> weak = std::static_pointer_cast<ImageCropEditor>(shared_from_this());
    auto bar = View::create(Rect{0, screen.height() - kBarHeight, screen.width(), kBarHeight});
    bar->setBackgroundColor(Color::white(0.1, 0.9));
    bar->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleTopMargin);
    cancelButton_ = Button::create(Rect{10, 8, 80, 44});
    cancelButton_->setTitle("取消");
    cancelButton_->setTitleColor(Color::white());
    cancelButton_->addAction([weak](Control&) { if (auto s = weak.lock()) s->cancel(); }, kControlEventTouchUpInside);
    bar->addSubview(cancelButton_);
    doneButton_ = Button::create(Rect{screen.width() - 90, 8, 80, 44});
    doneButton_->setTitle("完成");
    doneButton_->setTitleColor(Color::white());
    doneButton_->setAutoresizingMask(kAutoresizingFlexibleLeftMargin);
    doneButton_->addAction([weak](Control&) { if (auto s = weak.lock()) s->done(); }, kControlEventTouchUpInside);
    bar->addSubview(doneButton_);
    v->addSubview(bar);

    // A finger drags the frame; two fingers resize it.
    auto pan = PanGestureRecognizer::create([weak](GestureRecognizer& g) {
        auto self = weak.lock();
        auto* p = dynamic_cast<PanGestureRecognizer*>(&g);
        if (!self || !p || !self->image_) return;
        Point t = p->translationInView(self->imageView_.get());
        double s = self->imageFrameInView().width() / self->image_->pixelWidth();
        // Converts points to pixels: at s = 0.5 a 10-point drag moves the crop 20 pixels.
        if (s > 0) self->moveCropRectBy(t.x / s, t.y / s);
        // Zeroed so the next call reports only the movement since this one; otherwise earlier
        // movement would be added again.
        p->setTranslation_inView({0, 0}, self->imageView_.get());
    });
    v->addGestureRecognizer(pan);
    auto pinch = PinchGestureRecognizer::create([weak](GestureRecognizer& g) {
        auto self = weak.lock();
        auto* p = dynamic_cast<PinchGestureRecognizer*>(&g);
        if (!self || !p) return;
        if (p->state() == GestureRecognizerState::Changed) {
            self->scaleCropRect(p->scale());
            // Back to 1 because scaleCropRect multiplies the current crop, so a running total
            // would compound.
            p->setScale(1);
        }
    });
    v->addGestureRecognizer(pinch);
    setView(v);
}

}  // namespace platform
