#pragma once
// The progress HUD: a dark rounded panel in the middle of a view with a spinner (busy mode), a progress
// ring, a custom view or text only, a label and a details label. Several may be shown on one view;
// each hides on its own, after a delay, or all at once. Hiding with animation fades it out and removes
// it (when removeFromSuperViewOnHide) once the fade is over.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/Font.h"
#include "platform/uikit/View.h"

namespace platform {

class Label;
class ProgressHUD;

enum class ProgressHUDMode { Indeterminate, Determinate, AnnularDeterminate, CustomView, Text };

class ProgressHUDDelegate {
public:
    virtual ~ProgressHUDDelegate() = default;
    virtual void hudWasHidden(ProgressHUD& /*hud*/) {}
};

class ProgressHUD : public View {
public:
    static constexpr double kFadeSeconds = 0.3;

    // A HUD covering the view's bounds (not added yet).
    static std::shared_ptr<ProgressHUD> initWithView(const std::shared_ptr<View>& view);
    // Makes a HUD, adds it on top of the view and shows it; it removes itself when hidden.
    static std::shared_ptr<ProgressHUD> showHUDAddedTo_animated(const std::shared_ptr<View>& view, bool animated);
    // A text-only HUD over the view that hides itself (animated) after the seconds.
    static std::shared_ptr<ProgressHUD> showTextAddedTo(const std::shared_ptr<View>& view, const std::string& text,
                                                        double seconds);
    // Hides the top-most HUD of the view that is still showing. Answers whether there was one.
    static bool hideHUDForView_animated(const std::shared_ptr<View>& view, bool animated);
    // Hides every HUD of the view that is still showing; answers how many.
    static size_t hideAllHUDsForView_animated(const std::shared_ptr<View>& view, bool animated);
    // The top-most HUD among the view's subviews (showing or not), and all of them in order.
    static std::shared_ptr<ProgressHUD> HUDForView(const std::shared_ptr<View>& view);
    static std::vector<std::shared_ptr<ProgressHUD>> allHUDsForView(const std::shared_ptr<View>& view);

    ProgressHUDMode mode() const { return mode_; }
    void setMode(ProgressHUDMode m);
    const std::string& labelText() const { return labelText_; }
    void setLabelText(const std::string& t);
    const Font& labelFont() const { return labelFont_; }
    void setLabelFont(const Font& f);
    const std::string& detailsLabelText() const { return detailsText_; }
    void setDetailsLabelText(const std::string& t);
    const Font& detailsLabelFont() const { return detailsFont_; }
    void setDetailsLabelFont(const Font& f);
    Color labelColor() const { return labelColor_; }
    void setLabelColor(const Color& c);
    // The panel's colour (black at `opacity` when clear).
    Color color() const { return color_; }
    void setColor(const Color& c) { color_ = c; setNeedsDisplay(); }
    double opacity() const { return opacity_; }
    void setOpacity(double o) { opacity_ = o; setNeedsDisplay(); }
    double margin() const { return margin_; }
    void setMargin(double m) { margin_ = m; setNeedsLayout(); }
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r) { cornerRadius_ = r; }
    bool dimBackground() const { return dimBackground_; }
    void setDimBackground(bool d) { dimBackground_ = d; setNeedsDisplay(); }
    double xOffset() const { return xOffset_; }
    void setXOffset(double x) { xOffset_ = x; setNeedsLayout(); }
    double yOffset() const { return yOffset_; }
    void setYOffset(double y) { yOffset_ = y; setNeedsLayout(); }
    Size minSize() const { return minSize_; }
    void setMinSize(Size s) { minSize_ = s; setNeedsLayout(); }
    bool isSquare() const { return square_; }
    void setSquare(bool s) { square_ = s; setNeedsLayout(); }
    double progress() const { return progress_; }
    void setProgress(double p);
    std::shared_ptr<View> customView() const { return customView_; }
    void setCustomView(const std::shared_ptr<View>& v);
    bool removeFromSuperViewOnHide() const { return removeOnHide_; }
    void setRemoveFromSuperViewOnHide(bool r) { removeOnHide_ = r; }
    void setCompletionBlock(std::function<void()> b) { completion_ = std::move(b); }
    void setDelegate(const std::weak_ptr<ProgressHUDDelegate>& d) { delegate_ = d; }

    void show(bool animated);
    void hide(bool animated);
    // Hides after the delay on the run loop's clock; a later show() cancels it.
    void hide_afterDelay(bool animated, double delay);
    bool isShowing() const { return showing_; }
    // True from hide() until the fade is over and the HUD is gone.
    bool isHiding() const { return hiding_; }

    // The panel's rectangle in the HUD's coordinates, the label views and the indicator (null in text mode).
    Rect panelFrame() const { return panel_; }
    std::shared_ptr<Label> label() const { return label_; }
    std::shared_ptr<Label> detailsLabel() const { return details_; }
    std::shared_ptr<View> indicator() const { return indicator_; }

    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

    explicit ProgressHUD(const Rect& frame = {});

private:
    void updateIndicator();
    void done();
    ProgressHUDMode mode_ = ProgressHUDMode::Indeterminate;
    std::string labelText_, detailsText_;
    Font labelFont_ = Font::boldSystemFont(16);
    Font detailsFont_ = Font::boldSystemFont(12);
    Color labelColor_ = Color::white();
    Color color_;
    double opacity_ = 0.8, margin_ = 20, cornerRadius_ = 10;
    bool dimBackground_ = false, square_ = false;
    double xOffset_ = 0, yOffset_ = 0;
    Size minSize_;
    double progress_ = 0;
    bool removeOnHide_ = false;
    bool showing_ = false, hiding_ = false;
    uint64_t generation_ = 0;
    Rect panel_;
    std::shared_ptr<Label> label_, details_;
    std::shared_ptr<View> indicator_, customView_;
    std::function<void()> completion_;
    std::weak_ptr<ProgressHUDDelegate> delegate_;
};

}  // namespace platform
