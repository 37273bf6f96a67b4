#pragma once
// An on/off switch; a tap flips it and sends value-changed.
#include "platform/uikit/Control.h"

namespace platform {

class Switch : public Control {
public:
    explicit Switch(const Rect& frame = {});
    static std::shared_ptr<Switch> create(const Rect& frame = {});
    bool isOn() const { return on_; }
    // Code changes send no event.
    void setOn(bool on, bool animated = false);
    Color onTintColor() const { return onTint_; }
    void setOnTintColor(const Color& c) { onTint_ = c; }
    Color thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(const Color& c) { thumbTint_ = c; }
    Size sizeThatFits(Size) const override { return {51, 31}; }
    void endTrackingWithTouch(const Touch& touch) override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

private:
    bool on_ = false;
    Color onTint_ = Color(0.3, 0.85, 0.39, 1), thumbTint_ = Color::white();
};

}  // namespace platform
