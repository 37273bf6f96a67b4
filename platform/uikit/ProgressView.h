/*
 * Declares a view that keeps a fraction beside the colours and images for its filled part and its
 * track. Callers set the fraction through setProgress, and progressRect turns it into a part of
 * the bounds.
 */
#pragma once
// A progress bar from 0 to 1.
#include "platform/uikit/View.h"

namespace platform {

enum class ProgressViewStyle { Default, Bar };

class ProgressView : public View {
public:
    explicit ProgressView(const Rect& frame = {}, ProgressViewStyle style = ProgressViewStyle::Default);
    static std::shared_ptr<ProgressView> initWithProgressViewStyle(ProgressViewStyle style);
    ProgressViewStyle progressViewStyle() const { return style_; }
    double progress() const { return progress_; }
    // Clamped to [0, 1].
    void setProgress(double p, bool animated = false);
    Color progressTintColor() const { return progressTint_; }
    void setProgressTintColor(const Color& c) { progressTint_ = c; }
    Color trackTintColor() const { return trackTint_; }
    void setTrackTintColor(const Color& c) { trackTint_ = c; }
    const ImagePtr& progressImage() const { return progressImage_; }
    // The pointer is taken by value and moved into the field, so a caller that passes a temporary
    // hands it over without an extra copy.
    void setProgressImage(ImagePtr i) { progressImage_ = std::move(i); }
    const ImagePtr& trackImage() const { return trackImage_; }
    void setTrackImage(ImagePtr i) { trackImage_ = std::move(i); }
    // The filled part of the bounds.
    Rect progressRect() const;
    // Keeps the offered width and answers a height of 2 whatever the style or images: an offer of
    // 320 by 44 gives 320 by 2.
    Size sizeThatFits(Size size) const override { return {size.width, 2}; }
    void drawRect(GraphicsContext& context, const Rect& rect) override;

private:
    ProgressViewStyle style_;
    double progress_ = 0;
    Color progressTint_ = Color(0, 0.478, 1, 1), trackTint_ = Color::white(0.72);
    ImagePtr progressImage_, trackImage_;
};

}  // namespace platform
