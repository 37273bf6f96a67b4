// Small controls: switch, slider, progress view, activity indicator, segmented control, page control.
#include <algorithm>
#include <cmath>

#include "platform/uikit/ActivityIndicatorView.h"
#include "platform/uikit/PageControl.h"
#include "platform/uikit/ProgressView.h"
#include "platform/uikit/SegmentedControl.h"
#include "platform/uikit/Slider.h"
#include "platform/uikit/Switch.h"

namespace platform {

// ---- Switch ----------------------------------------------------------------------------------------------

Switch::Switch(const Rect& frame) : Control(Rect(frame.origin, Size(51, 31))) {}

std::shared_ptr<Switch> Switch::create(const Rect& frame) { return std::make_shared<Switch>(frame); }

void Switch::setOn(bool on, bool) {
    on_ = on;
    setNeedsDisplay();
}

void Switch::endTrackingWithTouch(const Touch& touch) {
    if (!bounds().insetBy(-70, -70).contains(touch.locationInView(this))) return;
    auto keep = weak_from_this().lock();
    setOn(!on_, true);
    sendActionsForControlEvents(kControlEventValueChanged);
}

// ---- Slider ------------------------------------------------------------------------------------------------

Slider::Slider(const Rect& frame) : Control(frame) {}

std::shared_ptr<Slider> Slider::create(const Rect& frame) { return std::make_shared<Slider>(frame); }

void Slider::setValue(double v, bool) {
    value_ = std::clamp(v, min_, std::max(min_, max_));
    setNeedsDisplay();
}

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

ImagePtr Slider::thumbImageForState(unsigned state) const {
    auto it = thumbImages_.find(state);
    if (it != thumbImages_.end()) return it->second;
    it = thumbImages_.find(kControlStateNormal);
    return it == thumbImages_.end() ? nullptr : it->second;
}

double Slider::valueAtX(double x) const {
    double w = bounds().width();
    if (w <= 0 || max_ <= min_) return min_;
    return std::clamp(min_ + (max_ - min_) * x / w, min_, max_);
}

double Slider::xForValue(double v) const {
    if (max_ <= min_) return 0;
    return bounds().width() * (std::clamp(v, min_, max_) - min_) / (max_ - min_);
}

void Slider::simulateSlide(double to, int steps) {
    if (!isEnabled()) return;
    double h = bounds().height() / 2;
    double fromX = xForValue(value_), toX = xForValue(to);
    simulateTouchDown({fromX, h});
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
}

// ---- Progress view -----------------------------------------------------------------------------------------

ProgressView::ProgressView(const Rect& frame, ProgressViewStyle style) : View(frame), style_(style) {}

std::shared_ptr<ProgressView> ProgressView::initWithProgressViewStyle(ProgressViewStyle style) {
    return std::make_shared<ProgressView>(Rect(0, 0, 150, 2), style);
}

void ProgressView::setProgress(double p, bool) {
    progress_ = std::isnan(p) ? 0 : std::clamp(p, 0.0, 1.0);
    setNeedsDisplay();
}

Rect ProgressView::progressRect() const {
    Rect b = bounds();
    return {b.x(), b.y(), b.width() * progress_, b.height()};
}

// ---- Activity indicator ----------------------------------------------------------------------------------------

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style)
    : View(Rect(0, 0, style == ActivityIndicatorViewStyle::WhiteLarge ? 37 : 20,
                style == ActivityIndicatorViewStyle::WhiteLarge ? 37 : 20)),
      style_(style) {
    setUserInteractionEnabled(false);
    setHidden(true);
    color_ = style == ActivityIndicatorViewStyle::Gray ? Color::gray() : Color::white();
}

std::shared_ptr<ActivityIndicatorView> ActivityIndicatorView::initWithActivityIndicatorStyle(
    ActivityIndicatorViewStyle style) {
    return std::make_shared<ActivityIndicatorView>(style);
}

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
    if (!animating_) setHidden(h);
}

Size ActivityIndicatorView::sizeThatFits(Size) const {
    double s = style_ == ActivityIndicatorViewStyle::WhiteLarge ? 37 : 20;
    return {s, s};
}

// ---- Segmented control -------------------------------------------------------------------------------------------

SegmentedControl::SegmentedControl(const Rect& frame) : Control(frame) {}

std::shared_ptr<SegmentedControl> SegmentedControl::initWithItems(const std::vector<std::string>& titles) {
    auto s = std::make_shared<SegmentedControl>(Rect(0, 0, 60.0 * double(titles.size()), 29));
    for (size_t i = 0; i < titles.size(); ++i) s->insertSegmentWithTitle(titles[i], i);
    return s;
}

void SegmentedControl::insertSegmentWithTitle(const std::string& title, size_t index, bool) {
    Segment s;
    s.title = title;
    index = std::min(index, segments_.size());
    segments_.insert(segments_.begin() + long(index), s);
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
    if (selected_ == long(index))
        selected_ = kSegmentedControlNoSegment;
    else if (selected_ > long(index))
        --selected_;
}

void SegmentedControl::removeAllSegments() {
    segments_.clear();
    selected_ = kSegmentedControlNoSegment;
}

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

void SegmentedControl::setEnabled(bool enabled, size_t index) {
    if (index < segments_.size()) segments_[index].enabled = enabled;
}

bool SegmentedControl::isEnabledForSegmentAtIndex(size_t index) const {
    return index < segments_.size() && segments_[index].enabled;
}

void SegmentedControl::setWidth(double width, size_t index) {
    if (index < segments_.size()) segments_[index].width = std::max(0.0, width);
}

double SegmentedControl::widthForSegmentAtIndex(size_t index) const {
    return index < segments_.size() ? segments_[index].width : 0;
}

void SegmentedControl::setSelectedSegmentIndex(long index) {
    if (index < kSegmentedControlNoSegment || index >= long(segments_.size())) return;
    selected_ = index;
    setNeedsDisplay();
}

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

void SegmentedControl::tapped(long index) {
    if (index < 0 || size_t(index) >= segments_.size() || !segments_[size_t(index)].enabled) return;
    auto keep = weak_from_this().lock();
    bool changed = selected_ != index;
    selected_ = index;
    if (changed || momentary_) sendActionsForControlEvents(kControlEventValueChanged);
    if (momentary_) selected_ = kSegmentedControlNoSegment;
}

void SegmentedControl::simulateTapSegment(size_t index) {
    Rect r = rectForSegmentAtIndex(index);
    if (r.isEmpty()) return;
    simulateTap(r.center());
}

void SegmentedControl::endTrackingWithTouch(const Touch& touch) { tapped(segmentAtPoint(touch.locationInView(this))); }

// ---- Page control ------------------------------------------------------------------------------------------------

PageControl::PageControl(const Rect& frame) : Control(frame) {}

std::shared_ptr<PageControl> PageControl::create(const Rect& frame) { return std::make_shared<PageControl>(frame); }

void PageControl::setNumberOfPages(long n) {
    pages_ = std::max(0L, n);
    setCurrentPage(current_);
    applyHiding();
}

void PageControl::setCurrentPage(long p) {
    current_ = pages_ == 0 ? 0 : std::clamp(p, 0L, pages_ - 1);
    if (!defers_) displayed_ = current_;
    setNeedsDisplay();
}

void PageControl::setHidesForSinglePage(bool h) {
    hidesForSinglePage_ = h;
    applyHiding();
}

void PageControl::applyHiding() { setNeedsDisplay(); }

bool PageControl::showsDots() const {
    if (isHidden() || pages_ == 0) return false;
    return !(hidesForSinglePage_ && pages_ == 1);
}

Size PageControl::sizeForNumberOfPages(long n) const { return {n <= 0 ? 0.0 : double(n) * 16 - 9 + 14, 37}; }

void PageControl::endTrackingWithTouch(const Touch& touch) {
    if (pages_ <= 1) return;
    auto keep = weak_from_this().lock();
    Point p = touch.locationInView(this);
    long next = p.x >= bounds().width() / 2 ? current_ + 1 : current_ - 1;
    if (next < 0 || next >= pages_) return;
    current_ = next;
    if (!defers_) displayed_ = current_;
    sendActionsForControlEvents(kControlEventValueChanged);
}

}  // namespace platform
