#pragma once
// A badge: a small red capsule with a count or a short text, pinned to a corner (or edge) of its
// superview. A badge with no text (or the value 0) shows nothing.
#include <algorithm>
#include <memory>
#include <string>

#include "platform/uikit/Font.h"
#include "platform/uikit/View.h"

namespace platform {

// Where the badge sits on its superview; the centre of the badge lies on that point.
enum class BadgeAlignment {
    TopLeft = 0, TopRight = 1, TopCenter = 2, CenterLeft = 3, CenterRight = 4,
    BottomLeft = 5, BottomRight = 6, BottomCenter = 7, Center = 8
};

class BadgeView : public View {
public:
    explicit BadgeView(const Rect& frame = {});
    static std::shared_ptr<BadgeView> create();
    // A badge added to parent at the alignment.
    static std::shared_ptr<BadgeView> initWithParentView_alignment(const std::shared_ptr<View>& parent,
                                                                   BadgeAlignment alignment);
    // The tab bar's buttons use badge views from now on.
    static void installAsTabBarBadge();

    const std::string& badgeText() const { return text_; }
    void setBadgeText(const std::string& t);
    // The decimal text of the value; 0 or less clears the text.
    void setValue(long value);
    long value() const;

    BadgeAlignment badgeAlignment() const { return alignment_; }
    void setBadgeAlignment(BadgeAlignment a) { alignment_ = a; setNeedsLayout(); }
    Color badgeBackgroundColor() const { return background_; }
    void setBadgeBackgroundColor(const Color& c) { background_ = c; setNeedsDisplay(); }
    Color badgeTextColor() const { return textColor_; }
    void setBadgeTextColor(const Color& c) { textColor_ = c; setNeedsDisplay(); }
    Font badgeTextFont() const { return font_; }
    void setBadgeTextFont(const Font& f) { font_ = f; setNeedsLayout(); }
    double badgeStrokeWidth() const { return strokeWidth_; }
    void setBadgeStrokeWidth(double w) { strokeWidth_ = std::max(0.0, w); setNeedsLayout(); }
    Color badgeStrokeColor() const { return strokeColor_; }
    void setBadgeStrokeColor(const Color& c) { strokeColor_ = c; setNeedsDisplay(); }
    double badgeMinimumDiameter() const { return minDiameter_; }
    void setBadgeMinimumDiameter(double d) { minDiameter_ = std::max(0.0, d); setNeedsLayout(); }
    Point badgePositionAdjustment() const { return adjustment_; }
    void setBadgePositionAdjustment(Point p) { adjustment_ = p; setNeedsLayout(); }

    // Whether a badge is on screen: some text, not hidden.
    bool isShowingBadge() const { return !text_.empty() && !isHidden(); }
    // The capsule's size for the current text.
    Size badgeSize() const;

    void layoutSubviews() override;
    void didMoveToSuperview() override { layoutSubviews(); }
    void drawRect(GraphicsContext& context, const Rect& rect) override;

private:
    std::string text_;
    BadgeAlignment alignment_ = BadgeAlignment::TopRight;
    Color background_ = Color::red();
    Color textColor_ = Color::white();
    Font font_ = Font::boldSystemFont(12);
    double strokeWidth_ = 0;
    Color strokeColor_ = Color::white();
    double minDiameter_ = 0;
    Point adjustment_;
};

}  // namespace platform
