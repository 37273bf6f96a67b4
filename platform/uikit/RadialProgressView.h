#pragma once
// A ring that fills clockwise from the top as a counter goes from 0 to a total: the completed part in
// one colour, the rest in another, optional dividers between the slices and an optional label.
#include <algorithm>
#include <memory>

#include "platform/uikit/View.h"

namespace platform {

class Label;

class RadialProgressView : public View {
public:
    explicit RadialProgressView(const Rect& frame = {});
    static std::shared_ptr<RadialProgressView> create(const Rect& frame = {});

    long progressTotal() const { return total_; }
    void setProgressTotal(long t);
    // Clamped to 0 … total.
    long progressCounter() const { return counter_; }
    void setProgressCounter(long c);
    double progress() const { return total_ > 0 ? double(counter_) / double(total_) : 0; }
    double thickness() const { return thickness_; }
    void setThickness(double t) { thickness_ = std::max(0.0, t); setNeedsDisplay(); }
    Color completedColor() const { return completed_; }
    void setCompletedColor(const Color& c) { completed_ = c; setNeedsDisplay(); }
    Color incompletedColor() const { return incompleted_; }
    void setIncompletedColor(const Color& c) { incompleted_ = c; setNeedsDisplay(); }
    bool isSliceDividerHidden() const { return dividerHidden_; }
    void setSliceDividerHidden(bool h) { dividerHidden_ = h; setNeedsDisplay(); }
    Color sliceDividerColor() const { return dividerColor_; }
    void setSliceDividerColor(const Color& c) { dividerColor_ = c; setNeedsDisplay(); }
    double sliceDividerThickness() const { return dividerThickness_; }
    void setSliceDividerThickness(double t) { dividerThickness_ = t; setNeedsDisplay(); }
    bool clockwise() const { return clockwise_; }
    void setClockwise(bool c) { clockwise_ = c; setNeedsDisplay(); }
    // The centre label ("counter/total" unless its text was set) shows unless hidden.
    bool isLabelHidden() const;
    void setLabelHidden(bool h);
    std::shared_ptr<Label> label() const { return label_; }

    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

private:
    void updateLabel();
    void attachLabel();
    long total_ = 100, counter_ = 0;
    double thickness_ = 8;
    Color completed_ = Color::rgba(0.36, 0.6, 0.9);
    Color incompleted_ = Color::white(0.9);
    bool dividerHidden_ = false;
    Color dividerColor_ = Color::white();
    double dividerThickness_ = 2;
    bool clockwise_ = true;
    std::shared_ptr<Label> label_;
};

}  // namespace platform
