/*
 * Runs a set of child controllers of which one is selected, with a bar holding one button for each
 * child in the same order. A tap goes through buttonTapped(), which asks the delegate, then
 * setSelectedIndex(), which swaps the views, and then the delegate hears of it. The children's
 * list, the bar's buttons and selected_ must agree, so setViewControllers() rebuilds them
 * together. The bar can exist before the controller's view does; methods that place views check
 * isViewLoaded(), and viewDidLoad() does the placing that had to wait.
 */
#include "platform/uikit/TabBarController.h"

#include <algorithm>

#include "platform/media/Image.h"
#include "platform/uikit/Screen.h"
#if __has_include("platform/uikit/BadgeView.h")
#include "platform/uikit/BadgeView.h"
#define KUV_HAVE_BADGE_VIEW 1
#endif

namespace platform {

namespace {
// The static lives inside a function so that it is built on first use, even if a factory is set
// during another file's static initialisation.
std::function<std::shared_ptr<View>()>& badgeFactory() {
    static std::function<std::shared_ptr<View>()> f;
    return f;
}

// A missing key and an empty name both give null, so a button may name just some of its pictures.
ImagePtr imageOrNull(const std::map<std::string, std::string>& names, const char* key) {
    auto it = names.find(key);
    if (it == names.end() || it->second.empty()) return nullptr;
    return Image::named(it->second);
}
}  // namespace

// ---- Button and bar ----------------------------------------------------------------------------------------

std::shared_ptr<View> TabBarButton::badgeView() {
    // Made on first request, so a button that is never asked for a badge carries none.
    if (!badge_) setBadgeView(TabBarController::makeBadgeView());
    return badge_;
}

void TabBarButton::setBadgeView(const std::shared_ptr<View>& badge) {
    if (badge_) badge_->removeFromSuperview();
    badge_ = badge;
    if (!badge_) return;
    Rect f = badge_->frame();
    Rect b = bounds();
    // Pins the badge 4 from the right edge and 2 from the top, at least 10 by 10. In a button 64
    // wide, a badge of 18 by 18 lands at x = 64 - 18 - 4 = 42, and an empty one becomes 10 by 10
    // at x = 50.
    badge_->setFrame({b.width() - std::max(f.width(), 10.0) - 4, 2, std::max(f.width(), 10.0), std::max(f.height(), 10.0)});
    // The left and bottom margins take up any change of size, so the badge stays in the top right
    // corner when the bar lays its buttons out again.
    badge_->setAutoresizingMask(kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleBottomMargin);
    addSubview(badge_);
}

void TabBarButton::setImageNames(std::map<std::string, std::string> names) {
    imageNames_ = std::move(names);
    setImage(imageOrNull(imageNames_, "Default"), kControlStateNormal);
    setImage(imageOrNull(imageNames_, "Highlighted"), kControlStateHighlighted);
    setImage(imageOrNull(imageNames_, "Seleted"), kControlStateSelected);
    // Set for the combined state too, so pressing the tab that is already selected keeps its
    // selected picture.
    setImage(imageOrNull(imageNames_, "Seleted"), kControlStateSelected | kControlStateHighlighted);
}

void TabBar::layoutSubviews() {
    size_t n = buttons_.size();
    if (n == 0) return;
    // Equal shares of the bar: 320 wide with 5 buttons gives 64 each. The return above keeps an
    // empty bar from dividing by zero.
    double w = bounds().width() / double(n);
    for (size_t i = 0; i < n; ++i) buttons_[i]->setFrame({w * double(i), 0, w, bounds().height()});
}

// ---- Controller -----------------------------------------------------------------------------------------------

std::shared_ptr<TabBarController> TabBarController::create() { return std::make_shared<TabBarController>(); }

std::shared_ptr<TabBarController> TabBarController::initWithViewControllers_imageArray(
    const std::vector<std::shared_ptr<ViewController>>& controllers,
    const std::vector<std::map<std::string, std::string>>& images) {
    auto t = create();
    t->setViewControllers(controllers, images);
    return t;
}

void TabBarController::setBadgeFactory(std::function<std::shared_ptr<View>()> factory) {
    badgeFactory() = std::move(factory);
}

std::shared_ptr<View> TabBarController::makeBadgeView() {
    if (badgeFactory()) {
        // A factory may return null to decline; the built-in badge is then used.
        if (auto v = badgeFactory()()) return v;
    }
#ifdef KUV_HAVE_BADGE_VIEW
    auto badge = BadgeView::create();
    // Lets a tap on the badge reach the button beneath it. A view from the factory is returned as
    // it is, so the factory has to see to this itself.
    badge->setUserInteractionEnabled(false);
    return badge;
#else
    auto v = View::create({0, 0, 10, 10});
    v->setUserInteractionEnabled(false);
    return v;
#endif
}

const std::shared_ptr<TabBar>& TabBarController::tabBar() {
    // Built on demand, because buttons are added by setViewControllers() possibly before
    // loadView() puts the bar into the view.
    if (!bar_) {
        Rect s = Screen::mainScreen().bounds();
        bar_ = std::make_shared<TabBar>(Rect(0, s.height() - kTabBarHeight, s.width(), kTabBarHeight));
        bar_->setBackgroundColor(Color::white(0.97));
        bar_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleTopMargin);
    }
    return bar_;
}

std::vector<std::shared_ptr<TabBarButton>> TabBarController::buttons() { return tabBar()->buttons(); }

std::shared_ptr<TabBarButton> TabBarController::buttonAtIndex(long index) {
    auto& b = tabBar()->buttons_;
    if (index < 0 || size_t(index) >= b.size()) return nullptr;
    return b[size_t(index)];
}

void TabBarController::setViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers,
                                          const std::vector<std::map<std::string, std::string>>& images) {
    // Read before the children change, since selected_ is an index into the old list. The old
    // child gets its disappearance calls and leaves the screen while it is still a child.
    auto oldSelected = selectedViewController();
    bool visible = isVisible();
    if (visible && oldSelected) oldSelected->beginAppearanceTransition(false, false);
    if (oldSelected && oldSelected->isViewLoaded()) oldSelected->view()->removeFromSuperview();
    if (visible && oldSelected) oldSelected->endAppearanceTransition();
    // A copy, because removing a child alters the list that childViewControllers() refers to.
    auto old = childViewControllers();
    for (auto& c : old) c->removeFromParentViewController();
    for (auto& c : controllers)
        if (c) addChildViewController(c);
    images_ = images;

    auto& bar = tabBar();
    for (auto& b : bar->buttons_) b->removeFromSuperview();
    bar->buttons_.clear();
    // Weak, because the controller owns the bar, the bar its buttons and the buttons these
    // actions; a strong pointer would close the circle and nothing would be freed.
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    for (size_t i = 0; i < childViewControllers().size(); ++i) {
        auto b = std::make_shared<TabBarButton>();
        if (i < images.size()) b->setImageNames(images[i]);
        // Captured by value. It stays right because the buttons are thrown away and made anew
        // whenever the children are replaced.
        long index = long(i);
        b->addAction(
            [weakSelf, index](Control&) {
                if (auto self = std::static_pointer_cast<TabBarController>(weakSelf.lock())) self->buttonTapped(index);
            },
            kControlEventTouchUpInside);
        // Each button goes under the one before it: a badge pinned to a button's top right corner
        // then lies over its right-hand neighbour, whose picture would otherwise cover it.
        if (bar->buttons_.empty())
            bar->addSubview(b);
        else
            bar->insertSubview_belowSubview(b, bar->buttons_.back());
        bar->buttons_.push_back(b);
    }
    bar->setNeedsLayout();
    bar->layoutIfNeeded();
    // Assigned directly, since setSelectedIndex(0) would return early if 0 was also the old index
    // and the new child would never be shown.
    selected_ = childViewControllers().empty() ? -1 : 0;
    for (size_t i = 0; i < bar->buttons_.size(); ++i) bar->buttons_[i]->setSelected(long(i) == selected_);
    if (isViewLoaded()) showSelected();
    // The new child is told it appears only if the controller was on screen when the call began.
    if (visible) {
        if (auto s = selectedViewController()) {
            s->beginAppearanceTransition(true, false);
            s->endAppearanceTransition();
        }
    }
}

std::shared_ptr<ViewController> TabBarController::selectedViewController() const {
    auto& c = childViewControllers();
    // Covers both -1, when there are no children, and an index beyond the list.
    if (selected_ < 0 || size_t(selected_) >= c.size()) return nullptr;
    return c[size_t(selected_)];
}

void TabBarController::setSelectedViewController(const std::shared_ptr<ViewController>& vc) {
    auto& c = childViewControllers();
    auto it = std::find(c.begin(), c.end(), vc);
    // A controller that is not a child is ignored and the selection stays.
    if (it != c.end()) setSelectedIndex(long(it - c.begin()));
}

void TabBarController::setSelectedIndex(long index) {
    auto& c = childViewControllers();
    if (index < 0 || size_t(index) >= c.size() || index == selected_) return;
    // Keeps this controller alive while the children's appearance callbacks run. lock() gives null
    // instead of throwing if no shared_ptr owns it.
    auto keep = weak_from_this().lock();
    auto from = selectedViewController();
    auto to = c[size_t(index)];
    bool visible = isVisible();
    // Both children hear the start before the views are swapped and the end after it, so the
    // outgoing one is still in place when told it will go.
    if (visible && from) from->beginAppearanceTransition(false, false);
    if (visible) to->beginAppearanceTransition(true, false);
    selected_ = index;
    auto& bar = tabBar();
    for (size_t i = 0; i < bar->buttons_.size(); ++i) bar->buttons_[i]->setSelected(long(i) == selected_);
    // Asks isViewLoaded() first so that a view is not loaded merely to be removed, and leaves
    // alone a view that has since moved to another parent.
    if (from && from->isViewLoaded() && isViewLoaded() && from->view()->superview() == view())
        from->view()->removeFromSuperview();
    if (isViewLoaded()) showSelected();
    if (visible && from) from->endAppearanceTransition();
    if (visible) to->endAppearanceTransition();
}

void TabBarController::buttonTapped(long index) {
    auto& c = childViewControllers();
    if (index < 0 || size_t(index) >= c.size()) return;
    // A strong copy, so the controller passed to the delegate outlives a delegate that replaces
    // the children.
    auto vc = c[size_t(index)];
    auto d = delegate();
    // A refusal ends the tap here, with the selection and the buttons unchanged.
    if (d && !d->tabBarController_shouldSelectViewController(*this, *vc)) return;
    setSelectedIndex(index);
    // Sent even when the tapped tab was already selected, though setSelectedIndex() then does
    // nothing. Selecting from code does not pass through here and tells no delegate.
    if (d) d->tabBarController_didSelectViewController(*this, *vc);
}

void TabBarController::loadView() {
    auto v = View::create(Screen::mainScreen().bounds());
    setView(v);
    auto& bar = tabBar();
    Rect b = v->bounds();
    // Respects a hideTabBar() made before the view was loaded: the bar then starts just below the
    // bottom edge, where a later show can slide it up from.
    bar->setFrame({0, barHidden_ ? b.height() : b.height() - kTabBarHeight, b.width(), kTabBarHeight});
    bar->setHidden(barHidden_);
    v->addSubview(bar);
}

// Catches up with a selection made before the view existed, when showSelected() was skipped.
void TabBarController::viewDidLoad() { showSelected(); }

void TabBarController::layoutContent() {
    auto s = selectedViewController();
    if (!s || !isViewLoaded()) return;
    // The bar lies over the content (it is made transparent by the shell), so the content fills the view.
    s->view()->setFrame(view()->bounds());
}

void TabBarController::showSelected() {
    auto s = selectedViewController();
    if (!s || !isViewLoaded()) return;
    auto v = s->view();
    v->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    // Goes under the bar, so the bar must already be a subview; loadView() adds it. A view already
    // in place is only resized.
    if (v->superview() != view()) view()->insertSubview_belowSubview(v, tabBar());
    layoutContent();
}

void TabBarController::hideTabBar(bool hidden, bool animated) {
    if (hidden == barHidden_) return;  // already in the asked state: nothing moves
    barHidden_ = hidden;
    auto& bar = tabBar();
    double h = isViewLoaded() ? view()->bounds().height() : Screen::mainScreen().bounds().height();
    double w = isViewLoaded() ? view()->bounds().width() : Screen::mainScreen().bounds().width();
    Rect target{0, hidden ? h : h - kTabBarHeight, w, kTabBarHeight};
    // Showing must unhide before the slide or nothing would be seen moving; hiding waits until the
    // slide is over.
    if (!hidden) bar->setHidden(false);
    std::weak_ptr<View> weakBar = bar;
    View::animateWithDuration(animated ? 0.3 : 0, [&] { bar->setFrame(target); },
                              [weakBar, hidden, this_ = weak_from_this()](bool) {
                                  auto self = std::static_pointer_cast<TabBarController>(this_.lock());
                                  auto b = weakBar.lock();
                                  // Acts only if the wish still stands. If a hide is followed by a
                                  // show within its 0.3 seconds, the hide's completion finds
                                  // barHidden_ false and leaves the bar visible.
                                  if (self && b && self->barHidden_ == hidden) b->setHidden(hidden);
                              });
    if (!animated) bar->setHidden(hidden);
}

std::vector<std::shared_ptr<ViewController>> TabBarController::appearanceChildren() const {
    auto s = selectedViewController();
    if (!s) return {};
    // Only the selected child is listed, as the others have no view on screen.
    return {s};
}

bool TabBarController::shouldAutorotate() {
    auto s = selectedViewController();
    // The selected child decides; with no child, rotation is allowed here but the mask below
    // offers portrait alone.
    return s ? s->shouldAutorotate() : true;
}

unsigned TabBarController::supportedInterfaceOrientations() {
    auto s = selectedViewController();
    return s ? s->supportedInterfaceOrientations() : kInterfaceOrientationMaskPortrait;
}

}  // namespace platform
