/*
 * Builds the share-to-read panel in code and registers that builder under the nib name, so loading
 * the nib yields a finished panel. The constructor creates the white box, its labels and its three
 * buttons, then centres the box; later layout passes only centre it again. A tap runs from the
 * button's action to buttonClick, which tells the delegate the button's index and then removes the
 * panel. The host has to set the delegate after loading, as nothing here does.
 */
#include "class/reader/ShareView.h"

#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Nib.h"

using namespace platform;

namespace {

constexpr double kBoxWidth = 260, kBoxHeight = 190;

// The owner is not used. The 320 by 568 frame is only a starting size, because the box is centred
// again from the bounds at each layout.
std::vector<std::shared_ptr<View>> buildShareView(const std::shared_ptr<void>& /*owner*/) {
    return {std::make_shared<ShareView>(Rect(0, 0, 320, 568))};
}

const NibRegistration kRegistration(ShareView::kNibName, buildShareView);

}  // namespace

ShareView::ShareView(const Rect& frame) : View(frame) { build(); }

std::shared_ptr<ShareView> ShareView::loadFromNib(const std::shared_ptr<void>& owner) {
    auto objects = NibRegistry::loadNibNamed(kNibName, owner);
    if (objects.empty()) return nullptr;
    // The panel is the last object of the nib; an empty list, or a last object of another type,
    // gives null.
    return std::dynamic_pointer_cast<ShareView>(objects.back());
}

void ShareView::build() {
    setBackgroundColor(Color::black().withAlpha(0.5));
    setUserInteractionEnabled(true);

    box_ = std::make_shared<View>(Rect(0, 0, kBoxWidth, kBoxHeight));
    box_->setBackgroundColor(Color::white());
    box_->layer().cornerRadius = 8;
    addSubview(box_);

    titleLabel_ = Label::create(Rect(10, 12, kBoxWidth - 20, 24));
    titleLabel_->setText(kTitleText);
    titleLabel_->setFont(Font::boldSystemFont(17));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    box_->addSubview(titleLabel_);

    noticeLabel_ = Label::create(Rect(15, 40, kBoxWidth - 30, 50));
    noticeLabel_->setText(kNoticeText);
    noticeLabel_->setFont(Font::systemFont(14));
    noticeLabel_->setNumberOfLines(0);
    noticeLabel_->setTextAlignment(TextAlignment::Center);
    box_->addSubview(noticeLabel_);

    const struct {
        long tag;
        const char* title;
        Rect frame;
        Color color;
    } specs[] = {
        {kBecomeVipTag, kBecomeVipTitle, Rect(15, 100, 110, 36), Color::rgb255(255, 153, 0)},
        {kShareTag, kShareTitle, Rect(kBoxWidth - 125, 100, 110, 36), Color::rgb255(102, 166, 1)},
        {kCloseTag, kCloseTitle, Rect(15, 144, kBoxWidth - 30, 34), Color::gray()},
    };
    // The count has to match both the specs table and the size of buttons_.
    for (size_t i = 0; i < 3; ++i) {
        auto button = Button::create(specs[i].frame);
        button->setTag(specs[i].tag);
        button->setTitle(specs[i].title);
        button->setTitleColor(Color::white());
        button->setBackgroundColor(specs[i].color);
        // The button owns this action, so capturing it strongly would form a cycle that keeps it
        // alive after the panel is gone.
        std::weak_ptr<Button> weakButton = button;
        button->addAction(
            [this, weakButton](Control&) {
                if (auto b = weakButton.lock()) buttonClick(b);
            },
            kControlEventTouchUpInside);
        // True for the close button alone, so the key never starts a purchase or a share.
        button->setPressedByEscape(specs[i].tag == kCloseTag);
        box_->addSubview(button);
        buttons_[i] = button;
    }
    // Called directly so that the box is centred before any layout pass; box_ must exist by now.
    layoutSubviews();
}

void ShareView::layoutSubviews() {
    const Rect b = bounds();
    // The box keeps its size and only its origin follows the bounds: in 320 by 568 it lands at x =
    // 30, y = 189.
    box_->setFrame(Rect((b.width() - kBoxWidth) / 2, (b.height() - kBoxHeight) / 2, kBoxWidth, kBoxHeight));
}

std::shared_ptr<Button> ShareView::buttonWithTag(long tag) const {
    for (const auto& b : buttons_)
        if (b && b->tag() == tag) return b;
    return nullptr;
}

void ShareView::buttonClick(const std::shared_ptr<Button>& sender) {
    auto d = delegate();
    if (!d || !sender) return;
    // Kept alive through the call: the delegate may drop the host's hold on the panel.
    auto self = std::static_pointer_cast<ShareView>(shared_from_this());
    // The delegate is told while the panel is still in its superview; the removal comes after.
    d->shareViewButtonClick_clickAtIndex(self, int(sender->tag() - kBecomeVipTag));
    removeFromSuperview();
}
