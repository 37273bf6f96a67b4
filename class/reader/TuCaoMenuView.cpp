#include "class/reader/TuCaoMenuView.h"

#include "platform/uikit/Label.h"
#include "platform/uikit/Nib.h"

using namespace platform;

namespace {

std::vector<std::shared_ptr<View>> buildTuCaoMenuView(const std::shared_ptr<void>& /*owner*/) {
    return {std::make_shared<TuCaoMenuView>(Rect(0, 0, 320, 480))};
}

const NibRegistration kRegistration(TuCaoMenuView::kNibName, buildTuCaoMenuView);

}  // namespace

std::shared_ptr<TuCaoMenuView> TuCaoMenuView::loadFromNib() { return NibRegistry::firstObject<TuCaoMenuView>(kNibName); }

TuCaoMenuView::TuCaoMenuView(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::clear());
    bar_ = View::create();
    bar_->setBackgroundColor(Color::rgba(0, 0, 0, 0.5));
    bar_->setUserInteractionEnabled(false);
    addSubview(bar_);
    tucaoMesLabel_ = Label::create();
    tucaoMesLabel_->setFont(Font::systemFont(11));
    tucaoMesLabel_->setTextColor(Color::white());
    tucaoMesLabel_->setBackgroundColor(Color::clear());
    tucaoMesLabel_->setUserInteractionEnabled(false);
    addSubview(tucaoMesLabel_);
    tucaoNumLabel_ = Label::create();
    tucaoNumLabel_->setFont(Font::systemFont(11));
    tucaoNumLabel_->setTextColor(Color::white());
    tucaoNumLabel_->setTextAlignment(TextAlignment::Right);
    tucaoNumLabel_->setBackgroundColor(Color::clear());
    tucaoNumLabel_->setUserInteractionEnabled(false);
    addSubview(tucaoNumLabel_);
    place();
}

void TuCaoMenuView::place() {
    const Rect b = bounds();
    const double y = b.height() - kBarHeight;
    // The texts keep clear of the screen's edges.
    constexpr double kInset = 8;
    bar_->setFrame(Rect(0, y, b.width(), kBarHeight));
    tucaoMesLabel_->setFrame(Rect(kInset, y, b.width() * 0.75 - kInset, kBarHeight));
    tucaoNumLabel_->setFrame(Rect(b.width() * 0.75, y, b.width() * 0.25 - kInset, kBarHeight));
}

void TuCaoMenuView::setFrame_withMainController_reelRead(const Rect& frame, const std::weak_ptr<PagedReaderHost>& paged,
                                                         const std::weak_ptr<StripReaderHost>& strip) {
    setFrame(frame);
    paged_ = paged;
    strip_ = strip;
    place();
}

void TuCaoMenuView::layoutSubviewsWithScreenState(bool landscape) {
    landscape_ = landscape;
    place();
}

void TuCaoMenuView::hideTucaoMenu() { menuFolded_ = true; }

std::shared_ptr<View> TuCaoMenuView::hitTest(Point point) {
    auto hit = View::hitTest(point);
    return hit.get() == this ? nullptr : hit;
}
