/*
 * Presents a modal column of buttons in its own alert-level window, with one slot for the sheet
 * being shown. The factory fills the title list and the special indexes; showInView builds the
 * views, slides the sheet in and records it in current(), the shared slot that also keeps it
 * alive. A tap runs clickButtonAtIndex, which tells the delegate and the handler and then calls
 * finish; finish slides the sheet out, tears the window down and hands the key role back. The
 * visible_ and dismissing_ flags decide which of these calls are accepted.
 */
#include "platform/uikit/ActionSheet.h"

#include <algorithm>

#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"

namespace platform {

namespace {
constexpr double kAnimationSeconds = 0.25;
const Color kButtonBlue = Color::rgba(0, 0.478, 1);

// Allocated once and not deleted, so no destructor runs on the stored sheet at program exit.
std::shared_ptr<ActionSheet>& current() {
    static auto* s = new std::shared_ptr<ActionSheet>();
    return *s;
}
}  // namespace

ActionSheet::ActionSheet(const Rect& frame) : View(frame) {}

// Empty titles are skipped, so indexes count just the buttons that exist. With "Delete", then "A",
// "" and "B", then "Cancel", the list is Delete, A, B, Cancel: destructiveIndex_ is 0 and
// cancelIndex_ is 3.
std::shared_ptr<ActionSheet>
ActionSheet::initWithTitle_delegate_cancelButtonTitle_destructiveButtonTitle_otherButtonTitles(
    const std::string& title, const std::weak_ptr<ActionSheetDelegate>& delegate, const std::string& cancelButtonTitle,
    const std::string& destructiveButtonTitle, const std::vector<std::string>& otherButtonTitles) {
    auto sheet = std::make_shared<ActionSheet>();
    sheet->title_ = title;
    sheet->delegate_ = delegate;
    if (!destructiveButtonTitle.empty()) {
        sheet->titles_.push_back(destructiveButtonTitle);
        sheet->destructiveIndex_ = 0;
    }
    for (const auto& t : otherButtonTitles)
        if (!t.empty()) sheet->titles_.push_back(t);
    if (!cancelButtonTitle.empty()) {
        sheet->titles_.push_back(cancelButtonTitle);
        sheet->cancelIndex_ = long(sheet->titles_.size()) - 1;
    }
    return sheet;
}

// With Delete, A, B, Cancel and cancelIndex_ 3, adding C inserts it at 3, returns 3 and moves
// cancelIndex_ to 4.
long ActionSheet::addButtonWithTitle(const std::string& title) {
    if (cancelIndex_ >= 0) {
        titles_.insert(titles_.begin() + cancelIndex_, title);
        return cancelIndex_++;
    }
    titles_.push_back(title);
    return long(titles_.size()) - 1;
}

std::string ActionSheet::buttonTitleAtIndex(long index) const {
    if (index < 0 || index >= numberOfButtons()) return "";
    return titles_[size_t(index)];
}

long ActionSheet::firstOtherButtonIndex() const {
    for (long i = 0; i < numberOfButtons(); ++i)
        if (i != cancelIndex_ && i != destructiveIndex_) return i;
    return -1;
}

// Button views exist once build has run, so before the first showing this gives null whatever the
// index.
std::shared_ptr<Button> ActionSheet::buttonAtIndex(long index) const {
    if (index < 0 || size_t(index) >= buttons_.size()) return nullptr;
    return buttons_[size_t(index)];
}

// Rebuilds everything from titles_ and sets the sheet's own size. At width 320 with no title,
// three grouped buttons and a cancel button, inner is 304, the group is 132 high, cancel spans 140
// to 184, and the bottom margin makes the sheet 192 high.
void ActionSheet::build(double width) {
    removeAllSubviews();
    buttons_.clear();
    double inner = width - 2 * kMargin;
    double y = 0;
    auto group = View::create();
    group->setBackgroundColor(Color::white(0.97));
    group->layer().cornerRadius = 4;
    group->setClipsToBounds(true);
    addSubview(group);
    if (!title_.empty()) {
        auto label = Label::create();
        label->setFont(Font::systemFont(13));
        label->setTextColor(Color::white(0.55));
        label->setTextAlignment(TextAlignment::Center);
        label->setNumberOfLines(0);
        label->setText(title_);
        Size s = label->sizeThatFits({inner - 32, 1000});
        label->setFrame({16, 14, inner - 32, s.height});
        group->addSubview(label);
        // The 28 is 14 points above the label and 14 below it.
        y = s.height + 28;
    }
    std::weak_ptr<ActionSheet> weak = std::static_pointer_cast<ActionSheet>(shared_from_this());
    // Sized up front because the loop skips the cancel button, which is stored afterwards; each
    // slot must match its title index.
    buttons_.resize(titles_.size());
    for (size_t i = 0; i < titles_.size(); ++i) {
        if (long(i) == cancelIndex_) continue;
        auto b = Button::create(Rect{0, y, inner, kButtonHeight});
        b->setTitle(titles_[i]);
        b->setTitleColor(long(i) == destructiveIndex_ ? Color::red() : kButtonBlue);
        b->titleLabel()->setFont(Font::systemFont(19));
        b->layer().borderWidth = 0.5;
        b->layer().borderColor = Color::white(0.8);
        long index = long(i);
        // The sheet owns its buttons, so a strong pointer in the action would form a cycle and
        // keep the sheet from being freed.
        b->addAction([weak, index](Control&) { if (auto s = weak.lock()) s->clickButtonAtIndex(index); },
                     kControlEventTouchUpInside);
        group->addSubview(b);
        buttons_[i] = b;
        y += kButtonHeight;
    }
    group->setFrame({kMargin, 0, inner, y});
    double height = y;
    if (cancelIndex_ >= 0) {
        height += kMargin;
        auto b = Button::create(Rect{kMargin, height, inner, kButtonHeight});
        b->setTitle(titles_[size_t(cancelIndex_)]);
        b->setTitleColor(kButtonBlue);
        b->titleLabel()->setFont(Font::boldSystemFont(19));
        b->setBackgroundColor(Color::white(0.97));
        b->layer().cornerRadius = 4;
        long index = cancelIndex_;
        b->addAction([weak, index](Control&) { if (auto s = weak.lock()) s->clickButtonAtIndex(index); },
                     kControlEventTouchUpInside);
        addSubview(b);
        buttons_[size_t(cancelIndex_)] = b;
        height += kButtonHeight;
    }
    height += kMargin;
    setFrame({0, 0, width, height});
}

void ActionSheet::showInView(const std::shared_ptr<View>& /*view*/) {
    if (visible_) return;
    if (auto old = current(); old && old.get() != this) old->dismissWithClickedButtonIndex_animated(-1, false);
    auto self = std::static_pointer_cast<ActionSheet>(shared_from_this());
    // Told before build, so buttons the delegate adds here still get views.
    if (auto d = delegate_.lock()) d->willPresentActionSheet(*this);
    Rect screen = Screen::mainScreen().bounds();
    window_ = Window::create(screen);
    window_->setWindowLevel(kWindowLevelAlert);
    auto backdrop = View::create(window_->bounds());
    backdrop->setBackgroundColor(Color::black().withAlpha(0.4));
    backdrop->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    window_->addSubview(backdrop);
    build(screen.width());
    setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleTopMargin);
    window_->addSubview(self);
    visible_ = true;
    current() = self;
    // Must be read before makeKeyAndVisible, or the window remembered would be the sheet's own.
    previousKey_ = Window::keyWindow();
    window_->makeKeyAndVisible();
    // build leaves the frame at the top with its final size. The sheet is first put just below the
    // screen and then moved up by its height: on a screen 568 high, a sheet 192 high stops at y
    // 376.
    Rect f = frame();
    setFrame({0, screen.height(), f.width(), f.height()});
    std::weak_ptr<ActionSheet> weak = self;
    View::animateWithDuration(
        kAnimationSeconds, [this, screen, f] { setFrame({0, screen.height() - f.height(), f.width(), f.height()}); },
        [weak](bool) {
            auto s = weak.lock();
            if (!s || !s->visible_) return;
            if (auto d = s->delegate_.lock()) d->didPresentActionSheet(*s);
        });
}

bool ActionSheet::clickButtonAtIndex(long index) {
    if (!visible_ || dismissing_ || index < 0 || index >= numberOfButtons()) return false;
    // A callback may drop the last outside reference; this one holds the sheet until finish has
    // taken its own.
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->actionSheet_clickedButtonAtIndex(*this, index);
    if (clickHandler_) clickHandler_(*this, index);
    finish(index, true);
    return true;
}

void ActionSheet::dismissWithClickedButtonIndex_animated(long buttonIndex, bool animated) {
    if (visible_ && !dismissing_) finish(buttonIndex, animated);
}

void ActionSheet::finish(long index, bool animated) {
    auto self = std::static_pointer_cast<ActionSheet>(shared_from_this());
    dismissing_ = true;
    if (auto d = delegate_.lock()) d->actionSheet_willDismissWithButtonIndex(*this, index);
    // The captured self keeps the sheet alive until the slide has ended and the last delegate call
    // is made. The flags are cleared first, so the same sheet can be shown again afterwards.
    auto done = [self, index] {
        self->visible_ = false;
        self->dismissing_ = false;
        self->removeFromSuperview();
        if (self->window_) {
            self->window_->removeAllSubviews();
            self->window_->setHidden(true);
            self->window_.reset();
        }
        if (auto prev = self->previousKey_.lock(); prev && prev->isVisible()) prev->makeKeyWindow();
        // Another sheet may have taken the slot while this one slid out; clearing it without the
        // check would drop that newer sheet.
        if (current() == self) current().reset();
        if (auto d = self->delegate_.lock()) d->actionSheet_didDismissWithButtonIndex(*self, index);
    };
    if (!animated) {
        done();
        return;
    }
    double h = Screen::mainScreen().bounds().height();
    View::animateWithDuration(
        kAnimationSeconds, [this, h] { setFrame({frame().x(), h, frame().width(), frame().height()}); },
        [done](bool) { done(); });
}

// A sheet that is sliding out still counts as visible, because visible_ falls in the last step of
// finish.
std::shared_ptr<ActionSheet> ActionSheet::visibleSheet() {
    auto s = current();
    return s && s->visible_ ? s : nullptr;
}

void ActionSheet::dismissAll() {
    if (auto s = current()) s->dismissWithClickedButtonIndex_animated(-1, false);
    current().reset();
}

}  // namespace platform
