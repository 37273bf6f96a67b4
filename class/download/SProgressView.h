#pragma once
// A picture-based progress bar: a track and a fill over it whose width is the bar's width times the
// progress (a percentage 0 to 100).
#include <memory>

#include "platform/uikit/View.h"

class SProgressView : public platform::View {
public:
    static std::shared_ptr<SProgressView> initWithFrame(const platform::Rect& frame);
    explicit SProgressView(const platform::Rect& frame = {});

    // Track of the rectangle's size, fill of width 0, at the bar's origin; fill above the track.
    void update(const platform::Rect& rect);
    void setProgress(double percent);
    double progress() const { return progress_; }
    const std::shared_ptr<platform::View>& progressColorView() const { return fill_; }
    const std::shared_ptr<platform::View>& progressBackgroundView() const { return track_; }

private:
    void redraw();
    double progress_ = 0;
    std::shared_ptr<platform::View> track_;
    std::shared_ptr<platform::View> fill_;
};
