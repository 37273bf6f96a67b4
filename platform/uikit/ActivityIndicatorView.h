/*
 * Declares a view that draws itself through drawRect and reports its preferred size through
 * sizeThatFits, with its style, running state, hiding rule and color kept as members that the
 * inline getters read back.
 */
#pragma once
// A spinning activity indicator; hidden while stopped unless told otherwise.
#include "platform/uikit/View.h"

namespace platform {

enum class ActivityIndicatorViewStyle { WhiteLarge, White, Gray };

class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::White);
    static std::shared_ptr<ActivityIndicatorView> initWithActivityIndicatorStyle(ActivityIndicatorViewStyle style);
    ActivityIndicatorViewStyle style() const { return style_; }
    void setStyle(ActivityIndicatorViewStyle s);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool h);
    Color color() const { return color_; }
    void setColor(const Color& c) { color_ = c; }
    Size sizeThatFits(Size) const override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

private:
    ActivityIndicatorViewStyle style_;
    // A new indicator is stopped, and hiding while stopped is on, until startAnimating or
    // setHidesWhenStopped is called.
    bool animating_ = false, hidesWhenStopped_ = true;
    Color color_;
};

}  // namespace platform
