#pragma once
// A slider: value between minimum and maximum; value-changed while sliding (continuous) or at the end.
#include <map>

#include "platform/uikit/Control.h"

namespace platform {

class Slider : public Control {
public:
    explicit Slider(const Rect& frame = {});
    static std::shared_ptr<Slider> create(const Rect& frame = {});
    double value() const { return value_; }
    // Clamped to [minimum, maximum]; sends no event.
    void setValue(double v, bool animated = false);
    double minimumValue() const { return min_; }
    void setMinimumValue(double v);
    double maximumValue() const { return max_; }
    void setMaximumValue(double v);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool c) { continuous_ = c; }
    Color minimumTrackTintColor() const { return minTint_; }
    void setMinimumTrackTintColor(const Color& c) { minTint_ = c; }
    Color maximumTrackTintColor() const { return maxTint_; }
    void setMaximumTrackTintColor(const Color& c) { maxTint_ = c; }
    void setThumbImage(ImagePtr image, unsigned state = kControlStateNormal) { thumbImages_[state] = std::move(image); }
    ImagePtr thumbImageForState(unsigned state) const;
    void setMinimumTrackImage(ImagePtr image, unsigned state = kControlStateNormal) { minImages_[state] = std::move(image); }
    void setMaximumTrackImage(ImagePtr image, unsigned state = kControlStateNormal) { maxImages_[state] = std::move(image); }
    // The value at a point along the track (x in the slider's coordinates).
    double valueAtX(double x) const;
    double xForValue(double v) const;

    // The finger moves the thumb from the current value to `to` in `steps` moves and lifts: value-changed
    // after each move when continuous, else once at the end; then touch-up-inside.
    void simulateSlide(double to, int steps = 4);
    void drawRect(GraphicsContext& context, const Rect& rect) override;

    // A finger on the thumb drags it: the value follows the finger along the track (value-changed on
    // each change when continuous, else once at the lift when it changed).
    bool beginTrackingWithTouch(const Touch& touch) override;
    bool continueTrackingWithTouch(const Touch& touch) override;
    void endTrackingWithTouch(const Touch& touch) override;
    void cancelTracking() override;

private:
    // Where the thumb is drawn: its size, and the run of its centre along the track.
    Size thumbSize() const;
    double thumbCentreX(double value) const;
    double valueAtThumbCentre(double x) const;
    void trackTo(const Touch& touch);
    double value_ = 0, min_ = 0, max_ = 1;
    bool continuous_ = true;
    Color minTint_ = Color(0, 0.478, 1, 1), maxTint_ = Color::white(0.72);
    std::map<unsigned, ImagePtr> thumbImages_, minImages_, maxImages_;
    // While dragging: the finger's distance from the thumb's centre at the press, and the value then.
    double grabOffset_ = 0, valueAtGrab_ = 0;
    bool dragging_ = false, scripted_ = false;
};

}  // namespace platform
