/*
 * Keeps a stack of child view controllers, the last being the top, and shows the top one's view
 * between a navigation bar and an optional toolbar. Push, pop and setViewControllers change the
 * stack first and then call transition with the old and new top. It starts the appearance
 * callbacks and puts the new view in place, and a finish step, delayed when animated, removes the
 * old view and ends the callbacks. The bars are made on demand, and their hidden flags are kept
 * apart from the views so they can be set before anything is loaded.
 */
#include "platform/uikit/NavigationController.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/GraphicsContext.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TextMeasure.h"

namespace platform {

namespace {
// The bar shows the top controller's title, read when it is drawn so a title set later still shows.
class NavigationBarView : public View {
public:
    explicit NavigationBarView(std::weak_ptr<NavigationController> nav) : nav_(std::move(nav)) {}
    void drawRect(GraphicsContext& ctx, const Rect& r) override {
        auto nav = nav_.lock();
        auto top = nav ? nav->topViewController() : nullptr;
        if (!top || top->title().empty()) return;
        // Below the status bar's strip, centred in the bar's own height.
        double barTop = r.maxY() - NavigationController::kBarHeight;
        Font font = Font::boldSystemFont(17);
        double h = TextMeasure::lineHeight(font);
        ctx.setFillColor(Color::black());
        // Leaves 60 free on each side: a bar 320 wide gives the title 200. Below a width of 120
        // the max keeps the text width at zero instead of negative.
        ctx.drawText(top->title(), Rect{r.x() + 60, barTop + (NavigationController::kBarHeight - h) / 2,
                                        std::max(0.0, r.width() - 120), h},
                     font, TextAlignment::Center, 1, LineBreakMode::TruncatingTail);
    }

private:
    // Weak because the controller owns the bar; a strong pointer would form a cycle.
    std::weak_ptr<NavigationController> nav_;
};
}  // namespace

std::shared_ptr<NavigationController> NavigationController::initWithRootViewController(
    const std::shared_ptr<ViewController>& root) {
    // Needs a shared owner before controllers are set, since transition gets itself through
    // weak_from_this and does nothing without one. A null root gives an empty stack.
    auto nav = std::make_shared<NavigationController>();
    if (root) nav->setViewControllers({root}, false);
    return nav;
}

void NavigationController::loadView() {
    auto v = View::create(Screen::mainScreen().bounds());
    v->setBackgroundColor(Color::white());
    // Must come before the bars: navigationBar and layoutBars attach and place them just when the
    // view counts as loaded.
    setView(v);
    navigationBar();
    layoutBars();
    if (auto top = topViewController()) {
        auto tv = top->view();
        tv->setFrame(contentFrame());
        tv->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
        // Index 0 puts the content beneath the bars added above.
        v->insertSubview(tv, 0);
    }
}

const std::shared_ptr<View>& NavigationController::navigationBar() {
    if (!bar_) {
        bar_ = std::make_shared<NavigationBarView>(
            std::static_pointer_cast<NavigationController>(weak_from_this().lock()));
        bar_->setBackgroundColor(Color::white(0.97));
        bar_->setHidden(barHidden_);
        if (isViewLoaded()) view()->addSubview(bar_);
    }
    return bar_;
}

// Creates the toolbar on first use but gives it no frame; layoutBars does that, which is why
// setToolbarHidden calls it afterwards.
const std::shared_ptr<View>& NavigationController::toolbar() {
    if (!toolbar_) {
        toolbar_ = View::create();
        toolbar_->setBackgroundColor(Color::white(0.97));
        toolbar_->setHidden(toolbarHidden_);
        if (isViewLoaded()) view()->addSubview(toolbar_);
    }
    return toolbar_;
}

void NavigationController::layoutBars() {
    if (!isViewLoaded()) return;
    Rect b = view()->bounds();
    auto v = view();
    if (bar_) {
        // A bar created before the view was loaded has no superview yet and is attached here.
        if (!bar_->superview()) v->addSubview(bar_);
        bar_->setFrame({0, 0, b.width(), kBarHeight + 20});
        bar_->setHidden(barHidden_);
    }
    if (toolbar_) {
        if (!toolbar_->superview()) v->addSubview(toolbar_);
        toolbar_->setFrame({0, b.height() - kToolbarHeight, b.width(), kToolbarHeight});
        toolbar_->setHidden(toolbarHidden_);
    }
}

// The area left between the bars, in the view's own coordinates. A hidden bar gives its space to
// the content: with both hidden this is the whole bounds. Callers here use it once the view is
// loaded.
Rect NavigationController::contentFrame() {
    Rect b = view()->bounds();
    double top = barHidden_ ? 0 : kBarHeight + 20;
    double bottom = toolbarHidden_ ? 0 : kToolbarHeight;
    return {0, top, b.width(), b.height() - top - bottom};
}

// The second argument is ignored, so the change shows at once. Before loading, just the flag (and
// the bar, if made) changes, and loadView picks it up.
void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    barHidden_ = hidden;
    if (bar_) bar_->setHidden(hidden);
    if (isViewLoaded()) {
        layoutBars();
        // The isViewLoaded test keeps a mere bar change from loading the top controller's view
        // early.
        if (auto top = topViewController(); top && top->isViewLoaded()) top->view()->setFrame(contentFrame());
    }
}

void NavigationController::setToolbarHidden(bool hidden, bool) {
    toolbarHidden_ = hidden;
    // Showing creates the toolbar if needed; hiding one that was never made creates nothing.
    if (!hidden) toolbar();
    if (toolbar_) toolbar_->setHidden(hidden);
    if (isViewLoaded()) {
        layoutBars();
        if (auto top = topViewController(); top && top->isViewLoaded()) top->view()->setFrame(contentFrame());
    }
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
    auto& s = childViewControllers();
    return s.empty() ? nullptr : s.back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    auto top = topViewController();
    // Looks one level deep: a controller presented by the presented one is not followed.
    if (top && top->presentedViewController()) return top->presentedViewController();
    return top;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::appearanceChildren() const {
    auto top = topViewController();
    if (!top) return {};
    return {top};
}

bool NavigationController::shouldAutorotate() {
    auto top = topViewController();
    return top ? top->shouldAutorotate() : true;
}

unsigned NavigationController::supportedInterfaceOrientations() {
    auto top = topViewController();
    // With an empty stack the answer is portrait; otherwise the top controller decides.
    return top ? top->supportedInterfaceOrientations() : kInterfaceOrientationMaskPortrait;
}

// Expects the stack to be changed already, so that `to` is the top when finish compares against
// it. `from` is null on a first push, and `to` is null when the stack was emptied. Controllers in
// `removed` have had willMoveToParentViewController(nullptr) and get the matching didMove in
// finish.
void NavigationController::transition(const std::shared_ptr<ViewController>& from,
                                      const std::shared_ptr<ViewController>& to, bool animated,
                                      std::vector<std::shared_ptr<ViewController>> removed) {
    auto self = std::static_pointer_cast<NavigationController>(weak_from_this().lock());
    if (!self) return;
    bool visible = isVisible();
    bool loaded = isViewLoaded();
    if (to) to->view();  // loads the new controller's view (viewDidLoad) first
    if (visible && from && from != to) from->beginAppearanceTransition(false, animated);
    if (visible && to && from != to) to->beginAppearanceTransition(true, animated);
    if (auto d = delegate(); d && to) d->navigationController_willShowViewController_animated(*this, *to, animated);
    if (loaded && to) {
        auto tv = to->view();
        tv->setFrame(contentFrame());
        tv->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
        // Slides the new view in under the bar, which thus stays visible and clickable.
        if (bar_ && bar_->superview() == view())
            view()->insertSubview_belowSubview(tv, bar_);
        else
            view()->addSubview(tv);
    }
    // A count, not a flag, because a second transition can begin before the first one's delayed
    // finish has run.
    ++transitions_;
    // The screen sliding in takes no touch until it is in place, so a quick second click on what opened
    // it does not reach whatever of it lies under the pointer; the bar's back button still works. A
    // screen popped takes none either while it slides out: a touch on it would act for a screen no
    // longer on the stack (one that let go of its views as it left).
    std::vector<std::shared_ptr<View>> held;
    if (animated && visible && loaded && from != to) {
        const bool fromLeaves = std::find(removed.begin(), removed.end(), from) != removed.end();
        // Views whose interaction was already off are not listed, so finish does not switch on a
        // view that its owner had disabled. On a push `removed` is empty, and just the incoming
        // view is held.
        for (const auto& vc : {to, fromLeaves ? from : nullptr})
            if (vc && vc->isViewLoaded() && vc->view()->isUserInteractionEnabled()) {
                held.push_back(vc->view());
                held.back()->setUserInteractionEnabled(false);
            }
    }
    const bool moving = animated && visible && from != to;
    if (moving) noteScreenTransitionBegan();
    // Captures by value because it may run long after this call returns; the shared pointers keep
    // the controllers alive until then. `visible` and `moving` are the values from the start, so
    // each begin call gets its matching end even if visibility changes meanwhile.
    auto finish = [self, from, to, visible, animated, removed, held, moving] {
        if (moving) noteScreenTransitionEnded();
        --self->transitions_;
        for (const auto& v : held) v->setUserInteractionEnabled(true);
        // A back tapped while a push still slides in makes the screen that was leaving the top again:
        // its view stays, or the navigation would show nothing.
        if (from && from != to && from != self->topViewController() && from->isViewLoaded() &&
            self->isViewLoaded() && from->view()->superview() == self->view())
            from->view()->removeFromSuperview();
        if (visible && from && from != to) from->endAppearanceTransition();
        if (visible && to && from != to) to->endAppearanceTransition();
        for (auto& r : removed) {
            // A removed controller that another parent has taken in during the animation keeps
            // that new parent.
            if (r->parentViewController() == self) r->parent_.reset();
            r->setMoving(false, false);
            r->didMoveToParentViewController(nullptr);
        }
        if (to) {
            to->setMoving(false, false);
            to->didMoveToParentViewController(self.get());
        }
        if (auto d = self->delegate(); d && to) d->navigationController_didShowViewController_animated(*self, *to, animated);
    };
    // Without animation, or off screen, finish runs before transition returns, so the callbacks
    // are complete when the caller goes on.
    if (animated && visible)
        dispatchAfter(kTransitionDuration, finish);
    else
        finish();
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& vc, bool animated) {
    if (!vc) return;
    auto& stack = childViewControllers();
    if (std::find(stack.begin(), stack.end(), vc) != stack.end()) {
        log(LogLevel::Warning, "Pushing the same view controller instance more than once is not supported");
        return;
    }
    // Read before the child is added, as adding makes `vc` the top.
    auto from = topViewController();
    vc->setMoving(true, false);
    addChildViewController(vc);
    transition(from, vc, animated, {});
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
    auto& stack = childViewControllers();
    // The root cannot be popped: a stack of one or none gives null and stays as it is.
    if (stack.size() <= 1) return nullptr;
    auto top = stack.back();
    auto below = stack[stack.size() - 2];
    top->willMoveToParentViewController(nullptr);
    top->setMoving(false, true);
    auto keep = top;
    top->removeFromParentViewControllerQuiet(true);
    transition(top, below, animated, {top});
    return top;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const std::shared_ptr<ViewController>& vc, bool animated) {
    // A copy, since the loop below removes entries from the live stack.
    auto stack = childViewControllers();
    auto it = std::find(stack.begin(), stack.end(), vc);
    if (it == stack.end() || it + 1 == stack.end()) return {};
    // Everything above `vc`, lowest first: in A, B, C, D, popping to B gives C and D, and the
    // transition runs from D to B. C gets the parent callbacks but no appearance callbacks, as it
    // was not on top. An unknown `vc`, or one already on top, has returned empty above.
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack.end());
    auto top = stack.back();
    for (auto& p : popped) {
        p->willMoveToParentViewController(nullptr);
        p->setMoving(false, true);
        p->removeFromParentViewControllerQuiet(true);
    }
    transition(top, vc, animated, popped);
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(bool animated) {
    auto& stack = childViewControllers();
    if (stack.empty()) return {};
    // With just the root on the stack this also returns empty, since the root is then the top.
    return popToViewController(stack.front(), animated);
}

void NavigationController::setViewControllers(const std::vector<std::shared_ptr<ViewController>>& vcs,
                                              bool animated) {
    // A copy of the old stack, because the loop removes controllers from the live one. Those
    // missing from the new list leave for good; the rest are taken out quietly and added again in
    // the new order.
    auto old = childViewControllers();
    auto from = topViewController();
    std::vector<std::shared_ptr<ViewController>> removed;
    for (auto& o : old) {
        if (std::find(vcs.begin(), vcs.end(), o) == vcs.end()) {
            o->willMoveToParentViewController(nullptr);
            o->setMoving(false, true);
            o->removeFromParentViewControllerQuiet(true);
            removed.push_back(o);
        }
    }
    // Keep the new order: re-add in order.
    for (auto& c : vcs)
        if (c && c->parentViewController().get() == this) c->removeFromParentViewControllerQuiet();
    for (auto& c : vcs)
        if (c) addChildViewController(c);
    auto to = topViewController();
    // The top is unchanged, so nothing moves on screen and the removed controllers get their last
    // callback here: going from A, B, C to A, C tells just B.
    if (from == to) {
        for (auto& r : removed) {
            if (r->parentViewController().get() == this) r->parent_.reset();
            r->didMoveToParentViewController(nullptr);
        }
        return;
    }
    if (to) to->setMoving(true, false);
    transition(from, to, animated, removed);
}

}  // namespace platform
