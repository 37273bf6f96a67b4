// Small controls: switch, slider, progress view, activity indicator, segmented control, page control.
#include <algorithm>
#include <cmath>

#include "platform/uikit/ActivityIndicatorView.h"
#include "platform/uikit/GraphicsContext.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/PageControl.h"
#include "platform/uikit/ProgressView.h"
#include "platform/uikit/SegmentedControl.h"
#include "platform/uikit/Slider.h"
#include "platform/uikit/Switch.h"
#include "platform/uikit/TextMeasure.h"

namespace platform {

namespace {
// Controls that cannot be used draw faded, as on the phone.
constexpr double kDisabledAlpha = 0.5;
}  // namespace

// ---- Switch ----------------------------------------------------------------------------------------------

Switch::Switch(const Rect& frame) : Control(Rect(frame.origin, Size(51, 31))) {}

std::shared_ptr<Switch> Switch::create(const Rect& frame) { return std::make_shared<Switch>(frame); }

// Sends no event, so code that sets the switch does not trigger its own ValueChanged actions;
// endTrackingWithTouch sends it for a finger. The unnamed flag has no effect.
void Switch::setOn(bool on, bool) {
    on_ = on;
    setNeedsDisplay();
}

void Switch::drawRect(GraphicsContext& ctx, const Rect& r) {
    if (!isEnabled()) ctx.setAlpha(kDisabledAlpha);
    Rect track = r.insetBy(0.5, 0.5);
    // Half the height makes the ends full half circles: 51 x 31 leaves a track of 50 x 30 and a
    // radius of 15.
    double radius = track.height() / 2;
    if (on_) {
        ctx.setFillColor(onTint_);
        ctx.fillRoundedRect(track, radius);
    } else {
        ctx.setFillColor(Color::white());
        ctx.fillRoundedRect(track, radius);
        ctx.setStrokeColor(Color::white(0.85));
        ctx.setLineWidth(1.5);
        // A line is drawn half to either side of its path, so moving the path in by half of 1.5
        // keeps the border within the track. The radius shrinks by the same amount.
        ctx.strokeRoundedRect(track.insetBy(0.75, 0.75), radius - 0.75);
    }
    // Leaves 2 points around the thumb. In a 51 x 31 switch it is 27 across and starts at x 2 when
    // off and at 51 - 2 - 27 = 22 when on.
    double d = r.height() - 4;
    Rect thumb{on_ ? r.maxX() - 2 - d : r.x() + 2, r.y() + 2, d, d};
    ctx.setFillColor(Color::black().withAlpha(0.12));
    ctx.fillEllipseInRect(thumb.offsetBy(0, 1).insetBy(-0.5, -0.5));
    ctx.setFillColor(thumbTint_);
    ctx.fillEllipseInRect(thumb);
}

// Uses the same 70 point margin as Control::touchesEnded, so the switch flips exactly for the
// touches that end in TouchUpInside. ValueChanged goes out first.
void Switch::endTrackingWithTouch(const Touch& touch) {
    if (!bounds().insetBy(-70, -70).contains(touch.locationInView(this))) return;
    auto keep = weak_from_this().lock();
    setOn(!on_, true);
    sendActionsForControlEvents(kControlEventValueChanged);
}

// ---- Slider ------------------------------------------------------------------------------------------------

Slider::Slider(const Rect& frame) : Control(frame) {}

std::shared_ptr<Slider> Slider::create(const Rect& frame) { return std::make_shared<Slider>(frame); }

// The upper limit passed to clamp is never below the lower one, as clamp requires. No event is
// sent here; the callers that act for a finger or a script do that.
void Slider::setValue(double v, bool) {
    // A value that is not a number (a ratio over an empty range, say) puts the thumb at the start.
    value_ = std::isnan(v) ? min_ : std::clamp(v, min_, std::max(min_, max_));
    setNeedsDisplay();
}

// The newest limit wins and pushes the other along: with a range of 0 to 1, a minimum of 5 gives 5
// to 5. Setting the value again brings it into the new range.
void Slider::setMinimumValue(double v) {
    min_ = v;
    if (max_ < min_) max_ = min_;
    setValue(value_);
}

void Slider::setMaximumValue(double v) {
    max_ = v;
    if (min_ > max_) min_ = max_;
    setValue(value_);
}

// Tries the exact state and then Normal, without the single-bit steps of Button's lookup. Selected
// plus Highlighted therefore gets Normal's picture even if Selected has one.
ImagePtr Slider::thumbImageForState(unsigned state) const {
    auto it = thumbImages_.find(state);
    if (it != thumbImages_.end()) return it->second;
    it = thumbImages_.find(kControlStateNormal);
    return it == thumbImages_.end() ? nullptr : it->second;
}

// Maps the full width to the range, as the inverse of xForValue: in 200 points for 0 to 10, x 50
// is 2.5. Scripted slides use this pair; a finger uses the thumb-centre pair, which leaves out
// half a thumb at both ends.
double Slider::valueAtX(double x) const {
    double w = bounds().width();
    if (w <= 0 || max_ <= min_) return min_;
    return std::clamp(min_ + (max_ - min_) * x / w, min_, max_);
}

double Slider::xForValue(double v) const {
    if (max_ <= min_) return 0;
    return bounds().width() * (std::clamp(v, min_, max_) - min_) / (max_ - min_);
}

// Plays a slide in equal steps. Over 200 points for 0 to 10, going from 0 to 10 in 4 steps sets
// 2.5, 5, 7.5 and 10. A continuous slider sends an event for each step that changes the value,
// another kind sends a single one after the last step, before the touch is lifted.
void Slider::simulateSlide(double to, int steps) {
    if (!isEnabled()) return;
    double h = bounds().height() / 2;
    double fromX = xForValue(value_), toX = xForValue(to);
    // The scripted slide sets the exact values asked for; the finger's own tracking stays out of it.
    scripted_ = true;
    simulateTouchDown({fromX, h});
    // At least one step, which also keeps the division below from dividing by zero.
    steps = std::max(1, steps);
    double last = value_;
    for (int i = 1; i <= steps; ++i) {
        double x = fromX + (toX - fromX) * i / steps;
        simulateTouchMove({x, h});
        setValue(valueAtX(x));
        if (continuous_ && value_ != last) sendActionsForControlEvents(kControlEventValueChanged);
        last = value_;
    }
    if (!continuous_) sendActionsForControlEvents(kControlEventValueChanged);
    simulateTouchUp({toX, h});
    scripted_ = false;
}

Size Slider::thumbSize() const {
    ImagePtr image = thumbImageForState(state());
    return image ? ImageView::imageSize(image.get()) : Size{28, 28};
}

// The thumb's centre runs from half a thumb in from either end, so it never leaves the bounds.
double Slider::thumbCentreX(double value) const {
    Rect r = bounds();
    // Capped at half the width, so in a slider narrower than its thumb the span is 0 and the thumb
    // stays centred. With 200 points and a thumb of 28, half is 14 and the span 172.
    double half = std::min(thumbSize().width / 2, r.width() / 2);
    double span = std::max(0.0, r.width() - 2 * half);
    double fraction = max_ > min_ ? (std::clamp(value, min_, max_) - min_) / (max_ - min_) : 0;
    return r.x() + half + span * fraction;
}

// Inverse of thumbCentreX. With 200 points, a thumb of 28 and a range of 0 to 1, x 57 gives (57 -
// 14) / 172 = 0.25.
double Slider::valueAtThumbCentre(double x) const {
    Rect r = bounds();
    double half = std::min(thumbSize().width / 2, r.width() / 2);
    double span = r.width() - 2 * half;
    // Without room to move or a range to cover, a position says nothing, so the value stays.
    if (span <= 0 || max_ <= min_) return value_;
    return std::clamp(min_ + (max_ - min_) * (x - r.x() - half) / span, min_, max_);
}

bool Slider::beginTrackingWithTouch(const Touch& touch) {
    // During simulateSlide the touch is declined, which makes trackTo and endTrackingWithTouch
    // return at once.
    if (scripted_) return dragging_ = false;
    Point p = touch.locationInView(this);
    Size thumb = thumbSize();
    double cx = thumbCentreX(value_);
    // The thumb, with some room around it for a finger (or a mouse) that lands beside it.
    double reach = std::max(thumb.width / 2, 22.0);
    // A press farther away starts no drag and does not move the thumb there. The default thumb of
    // 28 has a half width of 14, so its reach is 22.
    dragging_ = std::fabs(p.x - cx) <= reach;
    // Remembers where the thumb was gripped, so it does not jump under the finger: a press at 105
    // on a thumb at 100 keeps 5, and a move to 125 puts the centre at 120.
    grabOffset_ = p.x - cx;
    valueAtGrab_ = value_;
    return dragging_;
}

void Slider::trackTo(const Touch& touch) {
    if (!dragging_) return;
    auto keep = weak_from_this().lock();
    double before = value_;
    setValue(valueAtThumbCentre(touch.locationInView(this).x - grabOffset_));
    // Sent only for a real change, so moving on past an end does not repeat the event.
    if (continuous_ && value_ != before) sendActionsForControlEvents(kControlEventValueChanged);
}

bool Slider::continueTrackingWithTouch(const Touch& touch) {
    trackTo(touch);
    return dragging_;
}

void Slider::endTrackingWithTouch(const Touch& touch) {
    if (!dragging_) return;
    auto keep = weak_from_this().lock();
    // Applies the lifting position before dragging_ is cleared, because trackTo ignores touches
    // without it.
    trackTo(touch);
    dragging_ = false;
    // A slider that is not continuous reports once per drag, and not at all if the thumb came back
    // to the value it started from.
    if (!continuous_ && value_ != valueAtGrab_) sendActionsForControlEvents(kControlEventValueChanged);
}

// The value reached so far stays; it is not put back to valueAtGrab_.
void Slider::cancelTracking() { dragging_ = false; }

void Slider::drawRect(GraphicsContext& ctx, const Rect& r) {
    if (!isEnabled()) ctx.setAlpha(kDisabledAlpha);
    unsigned st = state();
    auto pick = [st](const std::map<unsigned, ImagePtr>& m) -> ImagePtr {
        auto it = m.find(st);
        if (it == m.end()) it = m.find(kControlStateNormal);
        return it == m.end() ? nullptr : it->second;
    };
    ImagePtr thumbImage = thumbImageForState(st);
    Size thumbDrawn = thumbImage ? ImageView::imageSize(thumbImage.get()) : Size{28, 28};
    // thumbCentreX answers in the coordinates of the bounds; the difference of the two origins
    // moves it into r.
    double cx = r.x() + thumbCentreX(value_) - bounds().x(), cy = r.midY();
    // The two tracks meet at the thumb's centre, and the thumb is drawn after them and covers the
    // joint.
    Rect minTrack{r.x(), cy - 1, cx - r.x(), 2}, maxTrack{cx, cy - 1, r.maxX() - cx, 2};
    if (ImagePtr img = pick(minImages_)) {
        // The picture keeps its own height, centred on the middle line, and is stretched to the
        // track's length.
        ctx.drawImage(img, Rect{minTrack.x(), cy - ImageView::imageSize(img.get()).height / 2, minTrack.width(),
                                ImageView::imageSize(img.get()).height});
    } else {
        ctx.setFillColor(minTint_);
        ctx.fillRoundedRect(minTrack, 1);
    }
    if (ImagePtr img = pick(maxImages_)) {
        ctx.drawImage(img, Rect{maxTrack.x(), cy - ImageView::imageSize(img.get()).height / 2, maxTrack.width(),
                                ImageView::imageSize(img.get()).height});
    } else {
        ctx.setFillColor(maxTint_);
        ctx.fillRoundedRect(maxTrack, 1);
    }
    Rect thumb{cx - thumbDrawn.width / 2, cy - thumbDrawn.height / 2, thumbDrawn.width, thumbDrawn.height};
    if (thumbImage) {
        ctx.drawImage(thumbImage, thumb);
        // A custom thumb picture is drawn alone, without the shadow and rim of the default one.
        return;
    }
    ctx.setFillColor(Color::black().withAlpha(0.15));
    ctx.fillEllipseInRect(thumb.offsetBy(0, 1).insetBy(-0.5, -0.5));
    ctx.setFillColor(Color::white());
    ctx.fillEllipseInRect(thumb);
    ctx.setStrokeColor(Color::white(0.8));
    ctx.setLineWidth(0.5);
    ctx.strokeEllipseInRect(thumb.insetBy(0.25, 0.25));
}

// ---- Progress view -----------------------------------------------------------------------------------------

ProgressView::ProgressView(const Rect& frame, ProgressViewStyle style) : View(frame), style_(style) {}

std::shared_ptr<ProgressView> ProgressView::initWithProgressViewStyle(ProgressViewStyle style) {
    return std::make_shared<ProgressView>(Rect(0, 0, 150, 2), style);
}

void ProgressView::setProgress(double p, bool) {
    // Not-a-number is caught first, since clamp would let it through. Values such as 1.3 become 1.
    progress_ = std::isnan(p) ? 0 : std::clamp(p, 0.0, 1.0);
    setNeedsDisplay();
}

// At a progress of 0.4, a bar 150 wide is filled for 60 points.
Rect ProgressView::progressRect() const {
    Rect b = bounds();
    return {b.x(), b.y(), b.width() * progress_, b.height()};
}

void ProgressView::drawRect(GraphicsContext& ctx, const Rect& r) {
    if (trackImage_)
        ctx.drawImage(trackImage_, r);
    else if (!trackTint_.isClear())
        ctx.fillRectWithColor(r, trackTint_);
    Rect filled = progressRect();
    if (filled.width() <= 0) return;
    if (progressImage_) {
        // The picture is drawn over the whole bar and clipped to the filled part, so progress
        // uncovers it instead of squeezing it. Restoring the state ends the clip.
        ctx.saveGState();
        ctx.clipToRect(filled);
        ctx.drawImage(progressImage_, r);
        ctx.restoreGState();
    } else {
        ctx.fillRectWithColor(filled, progressTint_);
    }
}

// ---- Activity indicator ----------------------------------------------------------------------------------------

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style)
    : View(Rect(0, 0, style == ActivityIndicatorViewStyle::WhiteLarge ? 37 : 20,
                style == ActivityIndicatorViewStyle::WhiteLarge ? 37 : 20)),
      style_(style) {
    setUserInteractionEnabled(false);
    // Starts hidden, as it is not animating yet; startAnimating shows it.
    setHidden(true);
    color_ = style == ActivityIndicatorViewStyle::Gray ? Color::gray() : Color::white();
}

std::shared_ptr<ActivityIndicatorView> ActivityIndicatorView::initWithActivityIndicatorStyle(
    ActivityIndicatorViewStyle style) {
    return std::make_shared<ActivityIndicatorView>(style);
}

// Replaces the current colour with the style's own, so a custom colour has to be set afterwards.
// The frame stays as it is, while sizeThatFits answers for the new style.
void ActivityIndicatorView::setStyle(ActivityIndicatorViewStyle s) {
    style_ = s;
    color_ = s == ActivityIndicatorViewStyle::Gray ? Color::gray() : Color::white();
}

void ActivityIndicatorView::startAnimating() {
    animating_ = true;
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool h) {
    hidesWhenStopped_ = h;
    // Takes effect at once on a stopped indicator; a running one stays visible until stopAnimating
    // reads the flag.
    if (!animating_) setHidden(h);
}

Size ActivityIndicatorView::sizeThatFits(Size) const {
    double s = style_ == ActivityIndicatorViewStyle::WhiteLarge ? 37 : 20;
    return {s, s};
}

void ActivityIndicatorView::drawRect(GraphicsContext& ctx, const Rect& r) {
    // Twelve spokes fading round the circle (the picture of one moment of the spin).
    Point c = r.center();
    double outer = std::min(r.width(), r.height()) / 2, inner = outer * 0.45;
    // The line grows with the radius but not below 1.5 points: a radius of 10 gives 1.8.
    ctx.setLineWidth(std::max(1.5, outer * 0.18));
    ctx.setLineCap(LineCap::Round);
    for (int i = 0; i < 12; ++i) {
        double a = i * M_PI / 6;
        // Opacity rises from a quarter for the first spoke to the full colour for the last (i =
        // 11), on top of the colour's own alpha.
        ctx.setStrokeColor(color_.withAlpha(color_.a * (0.25 + 0.75 * (i / 11.0))));
        ctx.beginPath();
        ctx.moveTo({c.x + inner * std::cos(a), c.y + inner * std::sin(a)});
        ctx.lineTo({c.x + outer * std::cos(a), c.y + outer * std::sin(a)});
        ctx.strokePath();
    }
}

// ---- Segmented control -------------------------------------------------------------------------------------------

SegmentedControl::SegmentedControl(const Rect& frame) : Control(frame) {}

std::shared_ptr<SegmentedControl> SegmentedControl::initWithItems(const std::vector<std::string>& titles) {
    // Allows 60 points a title, so three titles make a control of 180 x 29.
    auto s = std::make_shared<SegmentedControl>(Rect(0, 0, 60.0 * double(titles.size()), 29));
    for (size_t i = 0; i < titles.size(); ++i) s->insertSegmentWithTitle(titles[i], i);
    return s;
}

void SegmentedControl::insertSegmentWithTitle(const std::string& title, size_t index, bool) {
    Segment s;
    s.title = title;
    // An index past the end appends.
    index = std::min(index, segments_.size());
    segments_.insert(segments_.begin() + long(index), s);
    // Keeps the same segment selected: with 1 selected, an insertion at 0 moves the selection to
    // 2. Having no selection stays so because its constant lies below 0.
    if (selected_ >= long(index)) ++selected_;
    setNeedsDisplay();
}

void SegmentedControl::insertSegmentWithImage(ImagePtr image, size_t index, bool) {
    Segment s;
    s.image = std::move(image);
    index = std::min(index, segments_.size());
    segments_.insert(segments_.begin() + long(index), s);
    if (selected_ >= long(index)) ++selected_;
}

void SegmentedControl::removeSegmentAtIndex(size_t index, bool) {
    if (index >= segments_.size()) return;
    segments_.erase(segments_.begin() + long(index));
    // Removing the selected segment leaves none selected; removing one before it moves the index
    // down. With 2 selected, removing 0 gives 1. No event is sent.
    if (selected_ == long(index))
        selected_ = kSegmentedControlNoSegment;
    else if (selected_ > long(index))
        --selected_;
}

void SegmentedControl::removeAllSegments() {
    segments_.clear();
    selected_ = kSegmentedControlNoSegment;
}

// The setters for one segment ignore an index past the end, and the matching getters answer an
// empty or zero value, so callers need no range check.
void SegmentedControl::setTitle(const std::string& title, size_t index) {
    if (index < segments_.size()) segments_[index].title = title;
}

std::string SegmentedControl::titleForSegmentAtIndex(size_t index) const {
    return index < segments_.size() ? segments_[index].title : "";
}

void SegmentedControl::setImage(ImagePtr image, size_t index) {
    if (index < segments_.size()) segments_[index].image = std::move(image);
}

ImagePtr SegmentedControl::imageForSegmentAtIndex(size_t index) const {
    return index < segments_.size() ? segments_[index].image : nullptr;
}

// Concerns one segment, not the whole control. A disabled segment ignores taps, but
// setSelectedSegmentIndex can still select it.
void SegmentedControl::setEnabled(bool enabled, size_t index) {
    if (index < segments_.size()) segments_[index].enabled = enabled;
}

bool SegmentedControl::isEnabledForSegmentAtIndex(size_t index) const {
    return index < segments_.size() && segments_[index].enabled;
}

void SegmentedControl::setWidth(double width, size_t index) {
    // 0 marks a segment that shares the free width, and negative widths are turned into it.
    if (index < segments_.size()) segments_[index].width = std::max(0.0, width);
}

double SegmentedControl::widthForSegmentAtIndex(size_t index) const {
    return index < segments_.size() ? segments_[index].width : 0;
}

void SegmentedControl::setSelectedSegmentIndex(long index) {
    // The no-segment constant is the lowest index accepted and clears the selection; other values
    // outside the range change nothing.
    if (index < kSegmentedControlNoSegment || index >= long(segments_.size())) return;
    selected_ = index;
    setNeedsDisplay();
}

// Font and colour are stored as one entry, so setting either for a state replaces both.
void SegmentedControl::setTitleTextAttributes(const Font& font, const Color& color, unsigned state) {
    textAttributes_[state] = {font, color};
}

Font SegmentedControl::titleFontForState(unsigned state) const {
    auto it = textAttributes_.find(state);
    if (it == textAttributes_.end()) it = textAttributes_.find(kControlStateNormal);
    return it == textAttributes_.end() ? Font::systemFont(13) : it->second.first;
}

Color SegmentedControl::titleColorForState(unsigned state) const {
    auto it = textAttributes_.find(state);
    if (it == textAttributes_.end()) it = textAttributes_.find(kControlStateNormal);
    return it == textAttributes_.end() ? tintColor() : it->second.second;
}

// Fixed widths are taken first and the rest is split evenly. In 320 points with widths 100, 0 and
// 0, the share is 110 and the segments start at 0, 100 and 210. If the fixed widths use up the
// bounds, the share is 0.
Rect SegmentedControl::rectForSegmentAtIndex(size_t index) const {
    if (index >= segments_.size()) return {};
    double fixed = 0;
    size_t flexible = 0;
    for (auto& s : segments_) {
        if (s.width > 0)
            fixed += s.width;
        else
            ++flexible;
    }
    double share = flexible ? std::max(0.0, bounds().width() - fixed) / double(flexible) : 0;
    double x = 0;
    for (size_t i = 0; i < index; ++i) x += segments_[i].width > 0 ? segments_[i].width : share;
    double w = segments_[index].width > 0 ? segments_[index].width : share;
    return {x, 0, w, bounds().height()};
}

long SegmentedControl::segmentAtPoint(Point p) const {
    for (size_t i = 0; i < segments_.size(); ++i)
        if (rectForSegmentAtIndex(i).contains(p)) return long(i);
    return kSegmentedControlNoSegment;
}

// The negative test comes first, as it also turns away the no-segment answer of segmentAtPoint
// before the cast to size_t. Tapping the selected segment again sends nothing unless the control
// is momentary.
void SegmentedControl::tapped(long index) {
    if (index < 0 || size_t(index) >= segments_.size() || !segments_[size_t(index)].enabled) return;
    auto keep = weak_from_this().lock();
    bool changed = selected_ != index;
    selected_ = index;
    if (changed || momentary_) sendActionsForControlEvents(kControlEventValueChanged);
    // Cleared after the actions ran, so they can still read which segment was tapped. The
    // reference taken above keeps the control alive for this write.
    if (momentary_) selected_ = kSegmentedControlNoSegment;
}

void SegmentedControl::simulateTapSegment(size_t index) {
    Rect r = rectForSegmentAtIndex(index);
    // An index past the end gives an empty rect and so no tap.
    if (r.isEmpty()) return;
    simulateTap(r.center());
}

// The segment under the lifting finger counts, not the one first touched; a finger lifted outside
// them selects nothing.
void SegmentedControl::endTrackingWithTouch(const Touch& touch) { tapped(segmentAtPoint(touch.locationInView(this))); }

void SegmentedControl::drawRect(GraphicsContext& ctx, const Rect& r) {
    if (segments_.empty()) return;
    if (!isEnabled()) ctx.setAlpha(kDisabledAlpha);
    Color tint = tintColor();
    Rect outline = r.insetBy(0.5, 0.5);
    auto background = [&](unsigned st) -> ImagePtr {
        auto it = backgrounds_.find(st);
        return it == backgrounds_.end() ? nullptr : it->second;
    };
    // A background picture for Normal replaces the drawn look: with it, the tint fill, the plain
    // dividers and the outline are left out.
    ImagePtr normalBackground = background(kControlStateNormal);
    if (normalBackground) ctx.drawImage(normalBackground, r);
    for (size_t i = 0; i < segments_.size(); ++i) {
        Rect seg = rectForSegmentAtIndex(i);
        bool selected = long(i) == selected_;
        unsigned st = selected ? unsigned(kControlStateSelected) : unsigned(kControlStateNormal);
        if (!segments_[i].enabled) st |= kControlStateDisabled;
        if (selected) {
            if (ImagePtr img = background(kControlStateSelected)) {
                ctx.drawImage(img, seg);
            } else if (!normalBackground) {
                ctx.saveGState();
                // The clip gives the fill of the first or last segment the outline's rounded
                // corners.
                ctx.clipToRoundedRect(outline, 4);
                ctx.fillRectWithColor(seg, tint);
                ctx.restoreGState();
            }
        }
        // Each segment but the first draws the divider at its left edge, centred on the border, so
        // three segments get two.
        if (i > 0) {
            if (divider_) {
                Size ds = ImageView::imageSize(divider_.get());
                ctx.drawImage(divider_, Rect{seg.x() - ds.width / 2, r.y(), ds.width, r.height()});
            } else if (!normalBackground) {
                ctx.setFillColor(tint);
                ctx.fillRect({seg.x() - 0.5, r.y(), 1, r.height()});
            }
        }
        // A selected segment's title reads white on the tint unless told otherwise.
        Color color = titleColorForState(kControlStateNormal);
        if (selected && textAttributes_.count(kControlStateSelected))
            color = titleColorForState(kControlStateSelected);
        else if (selected && !normalBackground)
            color = Color::white();
        if (!segments_[i].enabled) color = color.withAlpha(color.a * kDisabledAlpha);
        // A picture takes the place of the title when a segment has both.
        if (segments_[i].image) {
            Size is = ImageView::imageSize(segments_[i].image.get());
            ctx.drawImage(segments_[i].image,
                          Rect{seg.midX() - is.width / 2, seg.midY() - is.height / 2, is.width, is.height});
        } else if (!segments_[i].title.empty()) {
            // The Disabled bit is dropped, so a disabled selected segment keeps the Selected font
            // instead of falling back to Normal's.
            Font font = titleFontForState(st & ~unsigned(kControlStateDisabled));
            // Measured for its height alone, which centres the single line vertically; the drawing
            // uses the full segment width and cuts the end of a long title.
            Size ts = TextMeasure::sizeOfText(segments_[i].title, font, seg.width(), 1, LineBreakMode::TruncatingTail);
            ctx.setFillColor(color);
            ctx.drawText(segments_[i].title, Rect{seg.x(), seg.midY() - ts.height / 2, seg.width(), ts.height}, font,
                         TextAlignment::Center, 1, LineBreakMode::TruncatingTail);
        }
    }
    // Drawn last, so the outline lies over the fill and the ends of the dividers.
    if (!normalBackground) {
        ctx.setStrokeColor(tint);
        ctx.setLineWidth(1);
        ctx.strokeRoundedRect(outline, 4);
    }
}

// ---- Page control ------------------------------------------------------------------------------------------------

PageControl::PageControl(const Rect& frame) : Control(frame) {}

std::shared_ptr<PageControl> PageControl::create(const Rect& frame) { return std::make_shared<PageControl>(frame); }

void PageControl::setNumberOfPages(long n) {
    pages_ = std::max(0L, n);
    // Brings the current page into the new range: on page 4 of 5, a change to 3 pages moves it to
    // 2.
    setCurrentPage(current_);
    applyHiding();
}

void PageControl::setCurrentPage(long p) {
    // Zero pages are handled apart, because clamp would get an upper limit of -1 below its lower
    // limit of 0.
    current_ = pages_ == 0 ? 0 : std::clamp(p, 0L, pages_ - 1);
    // With defers_ set, the dots stay on the old page while current_ already holds the new one.
    if (!defers_) displayed_ = current_;
    setNeedsDisplay();
}

void PageControl::setHidesForSinglePage(bool h) {
    hidesForSinglePage_ = h;
    applyHiding();
}

// Only asks for a redraw; showsDots decides while drawing, so the view's own hidden flag is left
// to its owner.
void PageControl::applyHiding() { setNeedsDisplay(); }

bool PageControl::showsDots() const {
    if (isHidden() || pages_ == 0) return false;
    return !(hidesForSinglePage_ && pages_ == 1);
}

// Each dot takes 16 points, less the 9 point gap after the last, plus 14 of margin: 3 pages give
// 48 - 9 + 14 = 53.
Size PageControl::sizeForNumberOfPages(long n) const { return {n <= 0 ? 0.0 : double(n) * 16 - 9 + 14, 37}; }

void PageControl::endTrackingWithTouch(const Touch& touch) {
    if (pages_ <= 1) return;
    auto keep = weak_from_this().lock();
    Point p = touch.locationInView(this);
    // The right half, middle included, goes one page on and the left half one back, wherever the
    // dots are. At either end the tap changes nothing and sends no event.
    long next = p.x >= bounds().width() / 2 ? current_ + 1 : current_ - 1;
    if (next < 0 || next >= pages_) return;
    current_ = next;
    if (!defers_) displayed_ = current_;
    sendActionsForControlEvents(kControlEventValueChanged);
}

void PageControl::drawRect(GraphicsContext& ctx, const Rect& r) {
    if (!showsDots()) return;
    constexpr double kDot = 7, kPitch = 16;
    // The gap after the last dot is left out so that the row is truly centred: 5 dots take 80 - 9
    // = 71 points.
    double width = double(pages_) * kPitch - (kPitch - kDot);
    double x = r.midX() - width / 2, y = r.midY() - kDot / 2;
    long shown = displayedPage();
    for (long i = 0; i < pages_; ++i) {
        ctx.setFillColor(i == shown ? currentTint_ : dotTint_);
        ctx.fillEllipseInRect({x + double(i) * kPitch, y, kDot, kDot});
    }
}

}  // namespace platform
