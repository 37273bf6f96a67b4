/*
 * Shows a panel with an indicator and two labels centred over a view, fading in and out. The
 * setters store a value, hand it to its subview and ask for layout or a redraw; layoutSubviews()
 * measures the content and sets panel_, which drawRect() then fills. Both show() and hide()
 * advance generation_, so delayed hides and fade ends that carry an older number do nothing. A
 * hide that runs to its end goes through done(), which removes the view if asked and tells the
 * listeners.
 */
#include "platform/uikit/ProgressHUD.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/ActivityIndicatorView.h"
#include "platform/uikit/GraphicsContext.h"
#include "platform/uikit/Label.h"

namespace platform {

namespace {

constexpr double kPadding = 4;
constexpr double kIndicatorSide = 37;

// The determinate indicators: a pie or a ring filling clockwise from the top.
class ProgressIndicatorView : public View {
public:
    ProgressIndicatorView(const Rect& f, bool annular) : View(f), annular_(annular) {
        setBackgroundColor(Color::clear());
        setOpaque(false);
    }
    double progress = 0;
    void drawRect(GraphicsContext& ctx, const Rect& r) override {
        Point c = r.center();
        double radius = std::min(r.width(), r.height()) / 2 - 2;
        // Angles start at the top and grow clockwise: a progress of 0.25 ends at angle 0, pointing
        // right. Clamped here because the field is public and can be set to anything.
        double end = -M_PI / 2 + 2 * M_PI * std::clamp(progress, 0.0, 1.0);
        if (annular_) {
            ctx.setLineWidth(5);
            ctx.setStrokeColor(Color::white().withAlpha(0.1));
            ctx.strokeEllipseInRect(r.insetBy(4.5, 4.5));
            ctx.setStrokeColor(Color::white());
            ctx.setLineCap(LineCap::Round);
            ctx.beginPath();
            // Half the line width comes off so that the stroke stays inside the radius. A side of
            // 37 gives a radius of 16.5 and an arc at 14, the same circle as the track inset by
            // 4.5.
            ctx.addArc(c, radius - 2.5, -M_PI / 2, end);
            ctx.strokePath();
        } else {
            ctx.setLineWidth(2);
            ctx.setStrokeColor(Color::white());
            ctx.setFillColor(Color::white().withAlpha(0.1));
            ctx.fillEllipseInRect(r.insetBy(2, 2));
            ctx.strokeEllipseInRect(r.insetBy(2, 2));
            ctx.setFillColor(Color::white());
            ctx.beginPath();
            // Starting at the centre makes the closed path a slice of pie.
            ctx.moveTo(c);
            ctx.addArc(c, radius - 2, -M_PI / 2, end);
            ctx.closePath();
            ctx.fillPath();
        }
    }

private:
    bool annular_;
};

}  // namespace

// Starts transparent and without subviews. Layout uses both labels without a check, so a HUD has
// to be made through initWithView().
ProgressHUD::ProgressHUD(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::clear());
    setOpaque(false);
    setAlpha(0);
    setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
}

std::shared_ptr<ProgressHUD> ProgressHUD::initWithView(const std::shared_ptr<View>& view) {
    auto hud = std::make_shared<ProgressHUD>(view ? view->bounds() : Rect{});
    hud->label_ = Label::create();
    hud->label_->setTextAlignment(TextAlignment::Center);
    hud->label_->setFont(hud->labelFont_);
    hud->label_->setTextColor(hud->labelColor_);
    hud->label_->setBackgroundColor(Color::clear());
    // A notice wider than the panel wraps rather than lose its end behind an ellipsis: on the desktop's
    // window it is read, not glanced at.
    hud->label_->setNumberOfLines(0);
    hud->addSubview(hud->label_);
    hud->details_ = Label::create();
    hud->details_->setTextAlignment(TextAlignment::Center);
    hud->details_->setFont(hud->detailsFont_);
    hud->details_->setTextColor(hud->labelColor_);
    hud->details_->setNumberOfLines(0);
    hud->details_->setBackgroundColor(Color::clear());
    hud->addSubview(hud->details_);
    // Needed for the starting mode: setMode() returns early when the mode does not change and
    // would not build its indicator.
    hud->updateIndicator();
    return hud;
}

std::shared_ptr<ProgressHUD> ProgressHUD::showHUDAddedTo_animated(const std::shared_ptr<View>& view, bool animated) {
    if (!view) return nullptr;
    auto hud = initWithView(view);
    hud->setRemoveFromSuperViewOnHide(true);
    view->addSubview(hud);
    hud->show(animated);
    return hud;
}

std::shared_ptr<ProgressHUD> ProgressHUD::showTextAddedTo(const std::shared_ptr<View>& view, const std::string& text,
                                                        double seconds) {
    auto hud = showHUDAddedTo_animated(view, true);
    if (!hud) return nullptr;
    hud->setMode(ProgressHUDMode::Text);
    hud->setLabelText(text);
    // Has to follow the show, which advances generation_ and would drop a delay set before it.
    hud->hide_afterDelay(true, seconds);
    return hud;
}

std::vector<std::shared_ptr<ProgressHUD>> ProgressHUD::allHUDsForView(const std::shared_ptr<View>& view) {
    std::vector<std::shared_ptr<ProgressHUD>> out;
    if (!view) return out;
    for (const auto& v : view->subviews())
        if (auto h = std::dynamic_pointer_cast<ProgressHUD>(v)) out.push_back(h);
    return out;
}

// Subviews run from back to front, so the last one is the topmost HUD; it may already be fading
// out.
std::shared_ptr<ProgressHUD> ProgressHUD::HUDForView(const std::shared_ptr<View>& view) {
    auto all = allHUDsForView(view);
    return all.empty() ? nullptr : all.back();
}

bool ProgressHUD::hideHUDForView_animated(const std::shared_ptr<View>& view, bool animated) {
    auto all = allHUDsForView(view);
    // Goes from the front backwards and passes over HUDs already on their way out, so repeated
    // calls hide one after another.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if ((*it)->isShowing()) {
            (*it)->setRemoveFromSuperViewOnHide(true);
            (*it)->hide(animated);
            return true;
        }
    }
    return false;
}

size_t ProgressHUD::hideAllHUDsForView_animated(const std::shared_ptr<View>& view, bool animated) {
    size_t n = 0;
    // Walks a list of its own, so a hide without animation may take its HUD out of the subviews
    // meanwhile.
    for (auto& h : allHUDsForView(view)) {
        if (!h->isShowing()) continue;
        h->setRemoveFromSuperViewOnHide(true);
        h->hide(animated);
        ++n;
    }
    return n;
}

void ProgressHUD::setMode(ProgressHUDMode m) {
    if (m == mode_) return;
    mode_ = m;
    updateIndicator();
}

void ProgressHUD::setLabelText(const std::string& t) {
    labelText_ = t;
    if (label_) label_->setText(t);
    setNeedsLayout();
}

void ProgressHUD::setLabelFont(const Font& f) {
    labelFont_ = f;
    if (label_) label_->setFont(f);
    setNeedsLayout();
}

void ProgressHUD::setDetailsLabelText(const std::string& t) {
    detailsText_ = t;
    if (details_) details_->setText(t);
    setNeedsLayout();
}

void ProgressHUD::setDetailsLabelFont(const Font& f) {
    detailsFont_ = f;
    if (details_) details_->setFont(f);
    setNeedsLayout();
}

void ProgressHUD::setLabelColor(const Color& c) {
    labelColor_ = c;
    if (label_) label_->setTextColor(c);
    if (details_) details_->setTextColor(c);
}

void ProgressHUD::setProgress(double p) {
    // NaN and infinity count as 0. The value is kept even without a ring on show, and
    // updateIndicator() gives it to the next one.
    progress_ = std::clamp(std::isfinite(p) ? p : 0.0, 0.0, 1.0);
    if (auto* ring = dynamic_cast<ProgressIndicatorView*>(indicator_.get())) {
        ring->progress = progress_;
        ring->setNeedsDisplay();
    }
}

void ProgressHUD::setCustomView(const std::shared_ptr<View>& v) {
    customView_ = v;
    // In another mode the view is just stored, and setMode() picks it up later.
    if (mode_ == ProgressHUDMode::CustomView) updateIndicator();
}

void ProgressHUD::updateIndicator() {
    // The old indicator goes first, or each change of mode would leave one more on the panel.
    if (indicator_) indicator_->removeFromSuperview();
    indicator_.reset();
    Rect r{0, 0, kIndicatorSide, kIndicatorSide};
    switch (mode_) {
        case ProgressHUDMode::Indeterminate: {
            auto spinner = ActivityIndicatorView::initWithActivityIndicatorStyle(ActivityIndicatorViewStyle::WhiteLarge);
            spinner->setFrame(r);
            spinner->startAnimating();
            indicator_ = spinner;
            break;
        }
        case ProgressHUDMode::Determinate:
        case ProgressHUDMode::AnnularDeterminate: {
            auto ring = std::make_shared<ProgressIndicatorView>(r, mode_ == ProgressHUDMode::AnnularDeterminate);
            ring->progress = progress_;
            indicator_ = ring;
            break;
        }
        // Without a custom view this stays null, and the panel is laid out as in Text mode.
        case ProgressHUDMode::CustomView: indicator_ = customView_; break;
        case ProgressHUDMode::Text: break;
    }
    if (indicator_) addSubview(indicator_);
    setNeedsLayout();
}

void ProgressHUD::layoutSubviews() {
    Rect b = bounds();
    // Two margins lie inside the panel and two outside: a width of 320 with a margin of 20 leaves
    // 240 for text and a panel of at most 280 around it.
    double maxWidth = std::max(0.0, b.width() - 4 * margin_);
    Size ind = indicator_ ? indicator_->bounds().size : Size{};
    Size lab = labelText_.empty() ? Size{} : label_->sizeThatFits({maxWidth, 1000});
    lab.width = std::min(lab.width, maxWidth);
    Size det = detailsText_.empty() ? Size{} : details_->sizeThatFits({maxWidth, 1000});
    det.width = std::min(det.width, maxWidth);

    double contentW = std::max({ind.width, lab.width, det.width});
    double contentH = ind.height;
    // The gap is added only between two things that show: an indicator of 37 over a label of 20
    // gives 61, the label alone 20.
    if (lab.height > 0) contentH += (contentH > 0 ? kPadding : 0) + lab.height;
    if (det.height > 0) contentH += (contentH > 0 ? kPadding : 0) + det.height;
    double w = contentW + 2 * margin_, h = contentH + 2 * margin_;
    if (square_) w = h = std::max(w, h);
    // The minimum comes after squaring, so it wins and may leave the panel oblong.
    w = std::max(w, minSize_.width);
    h = std::max(h, minSize_.height);
    panel_ = {b.midX() + xOffset_ - w / 2, b.midY() + yOffset_ - h / 2, w, h};

    // Measured from the content's height, so the content stays centred when the panel is larger
    // than it needs.
    double y = panel_.midY() - contentH / 2;
    if (indicator_) {
        indicator_->setFrame({panel_.midX() - ind.width / 2, y, ind.width, ind.height});
        y += ind.height + kPadding;
    }
    label_->setFrame({panel_.midX() - lab.width / 2, y, lab.width, lab.height});
    if (lab.height > 0) y += lab.height + kPadding;
    details_->setFrame({panel_.midX() - det.width / 2, y, det.width, det.height});
}

void ProgressHUD::drawRect(GraphicsContext& ctx, const Rect& rect) {
    if (dimBackground_) {
        ctx.setFillColor(Color::black().withAlpha(0.5));
        ctx.fillRect(rect);
    }
    // A clear colour stands for none set: the panel is then black at opacity_.
    Color panel = color_.isClear() ? Color::black().withAlpha(opacity_) : color_;
    ctx.setFillColor(panel);
    ctx.fillRoundedRect(panel_, cornerRadius_);
}

void ProgressHUD::show(bool animated) {
    ++generation_;  // drops delayed hides scheduled before this show
    showing_ = true;
    hiding_ = false;
    layoutIfNeeded();
    // Called directly so that panel_ fits the present bounds even when no layout was pending.
    layoutSubviews();
    if (animated)
        View::animateWithDuration(kFadeSeconds, [this] { setAlpha(1); });
    else
        setAlpha(1);
}

void ProgressHUD::hide(bool animated) {
    // A HUD already hidden or fading is left alone, so done() is not reached twice for one show.
    if (!showing_) return;
    showing_ = false;
    hiding_ = true;
    uint64_t gen = ++generation_;
    if (!animated) {
        setAlpha(0);
        done();
        return;
    }
    std::weak_ptr<ProgressHUD> weak = std::static_pointer_cast<ProgressHUD>(shared_from_this());
    View::animateWithDuration(kFadeSeconds, [this] { setAlpha(0); }, [weak, gen](bool) {
        auto self = weak.lock();
        // A show or a newer hide during the fade has advanced the number, and this old end must
        // not remove a HUD that is back on screen.
        if (self && self->generation_ == gen) self->done();
    });
}

void ProgressHUD::hide_afterDelay(bool animated, double delay) {
    std::weak_ptr<ProgressHUD> weak = std::static_pointer_cast<ProgressHUD>(shared_from_this());
    // The number is read but not advanced, so several delayed hides can wait; the first to run
    // hides the HUD and makes the rest stale.
    uint64_t gen = generation_;
    RunLoop::main().postAfter(std::max(0.0, delay), [weak, gen, animated] {
        auto self = weak.lock();
        if (self && self->generation_ == gen) self->hide(animated);
    });
}

void ProgressHUD::done() {
    // Removal may drop the last outside reference; this one keeps the HUD alive through the
    // completion and the delegate call.
    auto keep = shared_from_this();
    hiding_ = false;
    if (removeOnHide_) removeFromSuperview();
    if (auto c = std::move(completion_)) c();
    if (auto d = delegate_.lock()) d->hudWasHidden(*this);
}

}  // namespace platform
