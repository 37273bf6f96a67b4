/*
 * Draws a percentage as a fill view laid over a track: update() rebuilds both views, and redraw()
 * sizes the fill from the stored progress.
 */
#include "class/download/SProgressView.h"

#include "platform/media/Image.h"

using namespace platform;

std::shared_ptr<SProgressView> SProgressView::initWithFrame(const Rect& frame) {
    auto bar = std::make_shared<SProgressView>(frame);
    bar->setClipsToBounds(true);
    bar->update(Rect(0, 0, frame.size.width, frame.size.height));
    return bar;
}

SProgressView::SProgressView(const Rect& frame) : View(frame) {}

void SProgressView::update(const Rect& rect) {
    // Without removing the old pair, each further update() would stack two more views in the bar.
    if (track_) track_->removeFromSuperview();
    if (fill_) fill_->removeFromSuperview();
    track_ = View::create(Rect(0, 0, rect.size.width, rect.size.height));
    track_->setBackgroundColor(Color::pattern(Image::named("cellProgressBGTwo")));
    fill_ = View::create(Rect(0, 0, 0, rect.size.height));
    fill_->setBackgroundColor(Color::pattern(Image::named("cellProgressTwo")));
    setBackgroundColor(Color::clear());
    addSubview(track_);
    addSubview(fill_);
    // The new fill starts at width 0, so the stored progress has to be applied again.
    redraw();
}

void SProgressView::setProgress(double percent) {
    progress_ = percent;
    redraw();
}

void SProgressView::redraw() {
    if (!fill_) return;
    // On a bar 200 wide, progress 25 gives 200 * 25 / 100 = 50.
    const double width = bounds().size.width * progress_ / 100;
    if (width > bounds().size.width) return;  // too wide: the fill keeps its width
    Rect f = fill_->frame();
    f.size.width = width;
    fill_->setFrame(f);
}
