/*
 * Builds a bar from a view tree that is made in code but registered and loaded by name, like an
 * interface file. initWithFrame creates the bar and loads the tree with that bar as owner; the
 * builder hands over the label and both buttons through the setters before any title is coloured.
 * Taps travel from a button through a weak reference to the bar, then to its weakly held delegate.
 * layoutSubviews later widens the option button when its title needs more room.
 */
#include "class/common/TopBarView.h"

#include <cmath>

#include "class/common/Utility.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Nib.h"

using namespace platform;

namespace {

// Design size only: initWithFrame resizes the root view and the autoresizing masks share out the
// difference. At width 375 the title goes from 200 to 255 points and the option button's left edge
// from 260 to 315.
constexpr double kNibWidth = 320;
constexpr double kNibHeight = 45;
constexpr double kButtonWidth = 60;

// The interface file: one bar-wide view holding the back button, the title and the option button; the
// owner (a TopBarView) gets the three outlets and the two actions.
std::vector<std::shared_ptr<View>> buildTopBarNib(const std::shared_ptr<void>& owner) {
    auto bar = View::create(Rect(0, 0, kNibWidth, kNibHeight));
    bar->setBackgroundColor(Color::white(0.97));
    bar->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);

    auto back = Button::buttonWithType(ButtonType::Custom);
    back->setFrame(Rect(0, 0, kButtonWidth, kNibHeight));
    back->setTitle("返回");
    back->titleLabel()->setFont(Font::systemFont(15));
    back->setAutoresizingMask(kAutoresizingFlexibleRightMargin | kAutoresizingFlexibleHeight);
    back->setAccessibilityIdentifier("backBtn");
    bar->addSubview(back);

    auto title = Label::create(Rect(kButtonWidth, 0, kNibWidth - 2 * kButtonWidth, kNibHeight));
    title->setFont(Font::boldSystemFont(18));
    title->setTextAlignment(TextAlignment::Center);
    title->setBackgroundColor(Color::clear());
    title->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    title->setAccessibilityIdentifier("title");
    bar->addSubview(title);

    auto option = Button::buttonWithType(ButtonType::Custom);
    option->setFrame(Rect(kNibWidth - kButtonWidth, 0, kButtonWidth, kNibHeight));
    option->titleLabel()->setFont(Font::systemFont(15));
    option->setAutoresizingMask(kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleHeight);
    option->setAccessibilityIdentifier("optionBtn");
    // Hidden until a screen gives it a title and shows it: an empty button would only be a blind spot.
    option->setHidden(true);
    bar->addSubview(option);

    // The cast from void is unchecked, so this name must be loaded with a TopBarView as owner; a
    // null owner skips the outlets and actions.
    if (auto topBar = std::static_pointer_cast<TopBarView>(owner)) {
        topBar->setTitle(title);
        topBar->setBackBtn(back);
        topBar->setOptionBtn(option);
        // The bar holds the buttons and the buttons hold these actions, so a strong capture would
        // form a cycle that keeps the bar alive.
        std::weak_ptr<TopBarView> weak = topBar;
        back->addTarget(topBar, [weak](Control& sender) {
            if (auto self = weak.lock()) self->backBtnClick(&sender);
        }, kControlEventTouchUpInside);
        option->addTarget(topBar, [weak](Control& sender) {
            if (auto self = weak.lock()) self->OptionBtnClick(&sender);
        }, kControlEventTouchUpInside);
    }
    return {bar};
}

const NibRegistration kTopBarNib(TopBarView::kNibName, buildTopBarNib);

}  // namespace

TopBarView::TopBarView(const Rect& frame) : View(frame) {}

TopBarView::~TopBarView() {
    delegate_.reset();
    title_.reset();
    backBtn_.reset();
    optionBtn_.reset();
}

std::shared_ptr<TopBarView> TopBarView::initWithFrame(const Rect& frame) {
    auto bar = std::make_shared<TopBarView>(frame);
    auto objects = NibRegistry::loadNibNamed(kNibName, bar);
    if (!objects.empty() && objects.front()) {
        auto content = objects.front();
        content->setFrame(Rect(0, 0, frame.width(), frame.height()));
        bar->addSubview(content);
    }
    if (bar->title_) bar->title_->setTextColor(Utility::colorWithHexString(kTitleHexColor));
    const Color buttonColor = Utility::colorWithHexString(kButtonHexColor);
    if (bar->backBtn_) bar->backBtn_->setTitleColor(buttonColor);
    if (bar->optionBtn_) bar->optionBtn_->setTitleColor(buttonColor);
    return bar;
}

void TopBarView::layoutSubviews() {
    View::layoutSubviews();
    if (!optionBtn_ || optionBtn_->isHidden() || optionBtn_->currentTitle().empty()) return;
    auto label = optionBtn_->titleLabel();
    if (!label) return;
    // The huge limit leaves the title room to be measured on one line. A title 60.2 wide needs 61
    // + 16 = 77, so a button at x 260, width 60, moves to x 243 with its right edge still at 320.
    const double needed = std::ceil(label->sizeThatFits({1e6, 1e6}).width) + 2 * kOptionTitleMargin;
    Rect f = optionBtn_->frame();
    if (f.width() >= needed) return;
    optionBtn_->setFrame(Rect(f.maxX() - needed, f.y(), needed, f.height()));
}

void TopBarView::backBtnClick(Control* /*sender*/) {
    // The locked pointer keeps the delegate alive for the length of the call.
    if (auto d = delegate_.lock()) d->backLastPage();
}

void TopBarView::OptionBtnClick(Control* /*sender*/) {
    if (auto d = delegate_.lock()) d->optionExecute();
}
