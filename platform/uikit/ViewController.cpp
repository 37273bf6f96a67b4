/*
 * Drives a controller through loading its view, appearing, sitting in a container and being
 * presented or dismissed. view() loads on demand, and the begin and end appearance calls work as a
 * pair: begin records what is pending and sends the will- callbacks, end sends the did- ones, each
 * passing on to the children on screen. Presenting and dismissing go through the root of the
 * container chain, begin both sides' appearance, then end it in a finish step that runs at once or
 * after the transition time. Animated moves are also noted in a shared log of time spans, which
 * answers whether a touch fell inside one.
 */
#include "platform/uikit/ViewController.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/StatusBar.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/TopScreen.h"
#include "platform/uikit/Window.h"

namespace platform {

namespace {
// The transitions under way and those that ended a moment ago: a touch is judged by when it was made,
// and one made during a transition may be handled only after it ended (the program was busy).
struct ScreenTransitionLog {
    // Counts overlapping transitions, which are logged as one span.
    int underway = 0;
    double since = -1;
    std::vector<std::pair<double, double>> past;  // start and end, the last few seconds' only
};
ScreenTransitionLog& screenTransitionLog() {
    static auto* log = new ScreenTransitionLog();
    return *log;
}
// Longer than any transition: one still said to be under way after this is taken as over, so that a
// transition that never ended cannot hold every touch back.
constexpr double kLongestScreenTransition = 2.0;
}  // namespace

void noteScreenTransitionBegan() {
    auto& log = screenTransitionLog();
    // Only the first of several overlapping transitions sets the start. Begins at 10.0 and 10.2
    // with ends at 10.35 and 10.55 give the single span 10.0 to 10.55.
    if (log.underway++ == 0) log.since = RunLoop::main().clockSeconds();
}

void noteScreenTransitionEnded() {
    auto& log = screenTransitionLog();
    // An end with no matching begin is ignored, as when the log was reset while a delayed finish
    // was still waiting; the count never goes below zero.
    if (log.underway == 0) return;
    if (--log.underway > 0) return;
    const double now = RunLoop::main().clockSeconds();
    // Old spans are dropped only when a new one is about to be added, so once a transition has
    // ended the list is never empty until a reset, and its last entry is the latest end.
    std::erase_if(log.past, [now](const auto& span) { return now - span.second > 5; });
    log.past.emplace_back(log.since, now);
}

void resetScreenTransitions() { screenTransitionLog() = ScreenTransitionLog(); }

bool screenTransitionUnderway() {
    auto& log = screenTransitionLog();
    // With a start at 10.0 this holds at 11.9 and no longer at 12.0, whatever the count says.
    return log.underway > 0 && RunLoop::main().clockSeconds() - log.since < kLongestScreenTransition;
}

double secondsSinceScreenTransitionEnded() {
    const auto& past = screenTransitionLog().past;
    return past.empty() ? -1 : RunLoop::main().clockSeconds() - past.back().second;
}

bool screenTransitionAt(double time) {
    // The start belongs to the span and the end does not: for 10.0 to 10.35, a touch at 10.35
    // counts as made after the move.
    for (const auto& [start, end] : screenTransitionLog().past)
        if (time >= start && time < end) return true;
    return false;
}

ViewController::ViewController() = default;
ViewController::ViewController(std::string nibName) : nibName_(std::move(nibName)) {}

ViewController::~ViewController() {
    // Children and a presented controller may live on when something else holds them, so their
    // links back are cut here.
    for (auto& c : children_) c->parent_.reset();
    if (presented_) presented_->presenting_.reset();
}

// Controllers have to be owned by a shared pointer: presenting, finding the root and tying a view
// to its controller all go through weak_from_this(), which gives null otherwise.
std::shared_ptr<ViewController> ViewController::create() { return std::make_shared<ViewController>(); }

std::shared_ptr<ViewController> ViewController::initWithNibName(const std::string& nibName) {
    return std::make_shared<ViewController>(nibName);
}

std::shared_ptr<View> ViewController::view() {
    // The flag stops recursion: a loadView that itself calls view() gets null instead of starting
    // a second load.
    if (!view_ && !loadingView_) {
        loadingView_ = true;
        loadView();
        // Catches an override of loadView that set no view.
        if (!view_) setView(View::create(Screen::mainScreen().applicationFrame()));
        // Cleared, with the view in place, before viewDidLoad, which may therefore call view()
        // freely. If the view is later set to null, the next call loads again and viewDidLoad runs
        // again.
        loadingView_ = false;
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(const std::shared_ptr<View>& view) {
    // The old view is released only if it still names this controller; it may have been handed to
    // another one meanwhile.
    if (view_ && view_->viewController().get() == this) view_->setViewController(nullptr);
    view_ = view;
    if (view_) view_->setViewController(weak_from_this().lock());
}

void ViewController::loadView() {
    if (!nibName_.empty()) {
        auto objects = NibRegistry::loadNibNamed(nibName_, weak_from_this().lock());
        // A builder may set the view itself (as the nib's outlet "view"); else its first object is the view.
        if (!view_ && !objects.empty()) setView(objects.front());
        // A nib that yields no view falls through to the plain one below.
        if (view_) return;
    }
    setView(View::create(Screen::mainScreen().applicationFrame()));
}

// ---- Appearance -----------------------------------------------------------------------------------------

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    // Keeps this controller alive to the end of the call, as a callback may drop the last other
    // reference to it.
    auto keep = weak_from_this().lock();
    if (appearing) {
        // Repeating a direction does nothing, for the children too, but reversing is allowed: a
        // begin(true) while Disappearing overwrites the pending values, and the next end sends
        // only viewDidAppear.
        if (appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing) return;
        // Loaded first, so that viewDidLoad comes before viewWillAppear and the children can be
        // matched against the view.
        view();
        appearance_ = Appearance::Appearing;
        hasPending_ = true;
        pendingAppearing_ = true;
        pendingAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::Disappeared || appearance_ == Appearance::Disappearing) return;
        appearance_ = Appearance::Disappearing;
        hasPending_ = true;
        pendingAppearing_ = false;
        pendingAnimated_ = animated;
        viewWillDisappear(animated);
    }
    // The list is a copy, so a callback that adds or removes children does not disturb the loop.
    for (auto& c : appearanceChildren()) c->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
    if (!hasPending_) return;
    auto keep = weak_from_this().lock();
    // Cleared before the callback, so a new transition begun inside it keeps its own pending mark.
    hasPending_ = false;
    if (pendingAppearing_) {
        appearance_ = Appearance::Appeared;
        viewDidAppear(pendingAnimated_);
    } else {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(pendingAnimated_);
    }
    for (auto& c : appearanceChildren()) c->endAppearanceTransition();
    noteScreenChange();
}

std::vector<std::shared_ptr<ViewController>> ViewController::appearanceChildren() const {
    std::vector<std::shared_ptr<ViewController>> out;
    // Reads view_ directly, as view() would load it. A child counts only when its loaded view lies
    // inside this one, so a child kept in the list but off screen gets no callbacks.
    if (!view_) return out;
    for (auto& c : children_)
        if (c->view_ && c->view_->isDescendantOfView(view_.get())) out.push_back(c);
    return out;
}

// ---- Containment ----------------------------------------------------------------------------------------

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
    if (!child || child.get() == this) return;
    if (auto p = child->parentViewController()) {
        // A child whose parent link was kept after a quiet removal still names this parent but is
        // not in the list; it passes this test and is added again.
        if (p.get() == this && std::find(children_.begin(), children_.end(), child) != children_.end()) return;
        if (p.get() != this) child->removeFromParentViewController();
    }
    // Sent before the child is linked. The matching did-move call is not sent here and is left to
    // whoever adds the child.
    child->willMoveToParentViewController(this);
    children_.push_back(child);
    child->parent_ = weak_from_this();
}

void ViewController::removeFromParentViewController() {
    if (!parentViewController()) return;
    auto keep = weak_from_this().lock();
    removeFromParentViewControllerQuiet();
    didMoveToParentViewController(nullptr);
}

void ViewController::removeFromParentViewControllerQuiet(bool keepParentLink) {
    auto p = parentViewController();
    if (!p) return;
    // The parent's list may hold the last strong reference, and parent_ is still touched after the
    // erase.
    auto keep = weak_from_this().lock();
    auto& list = p->children_;
    list.erase(std::remove(list.begin(), list.end(), keep), list.end());
    if (!keepParentLink) parent_.reset();
}

std::shared_ptr<ViewController> ViewController::rootOfChain() {
    auto vc = weak_from_this().lock();
    // The climb follows container links only; it does not cross from a presented controller to its
    // presenter.
    if (!vc) return nullptr;  // not owned by a shared pointer: no chain to speak of
    while (auto p = vc->parentViewController()) vc = p;
    return vc;
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
    // Starts at the parent, so a navigation controller asking this gets an outer one, never
    // itself.
    for (auto p = parentViewController(); p; p = p->parentViewController())
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(p)) return nav;
    return nullptr;
}

std::shared_ptr<TabBarController> ViewController::tabBarController() const {
    for (auto p = parentViewController(); p; p = p->parentViewController())
        if (auto tab = std::dynamic_pointer_cast<TabBarController>(p)) return tab;
    // A presented controller reaches the tab bar controller through its presenter.
    auto self = const_cast<ViewController*>(this)->weak_from_this().lock();
    auto root = self ? self->rootOfChain() : nullptr;
    if (!root) return nullptr;
    // The presenter is tested itself because the recursive search starts at its parent. If tab
    // controller T presents B and B presents C, C finds B, which is no tab controller, and then
    // asks B, which finds T.
    if (auto presenting = root->presentingViewController()) {
        if (auto tab = std::dynamic_pointer_cast<TabBarController>(presenting)) return tab;
        return presenting->tabBarController();
    }
    return nullptr;
}

// ---- Modal presentation ------------------------------------------------------------------------------------

bool ViewController::presentViewController(const std::shared_ptr<ViewController>& vc, bool animated,
                                           std::function<void()> completion) {
    if (!vc || vc.get() == this) return false;
    auto presenter = rootOfChain();
    if (!presenter) return false;
    // A refused presentation answers false and never runs the completion.
    if (presenter->presented_) {
        log(LogLevel::Warning, "Attempt to present a controller on a controller which is already presenting");
        return false;
    }
    if (vc->presenting_.lock() || vc->parentViewController()) {
        log(LogLevel::Warning, "Attempt to present a controller that is already shown");
        return false;
    }
    // The presenter owns the presented controller; the link back is weak, so the two do not keep
    // each other alive.
    presenter->presented_ = vc;
    vc->presenting_ = presenter;
    vc->beingPresented_ = true;
    ++vc->presentations_;
    std::shared_ptr<Window> window = presenter->isViewLoaded() ? presenter->view()->window() : nullptr;
    if (!window) window = Window::keyWindow();
    // A controller that cannot be shown in the interface's orientation turns it to its own.
    if (!(vc->supportedInterfaceOrientations() & (1u << unsigned(StatusBar::shared().orientation()))))
        StatusBar::shared().setOrientation(vc->preferredInterfaceOrientationForPresentation());
    auto v = vc->view();
    if (window) {
        v->setFrame(window->bounds());
        window->addSubview(v);
    }
    // A presenter that is off screen gets no appearance calls, nor does the new controller, and
    // the finish step then runs at once even if animation was asked for.
    bool visible = presenter->isVisible();
    if (visible) {
        presenter->beginAppearanceTransition(false, animated);
        vc->beginAppearanceTransition(true, animated);
    }
    const bool moving = animated && visible;
    if (moving) noteScreenTransitionBegan();
    // Holds both controllers strongly, so they outlive the delay even if everyone else lets go.
    auto finish = [presenter, vc, visible, moving, completion = std::move(completion)] {
        if (moving) noteScreenTransitionEnded();
        vc->beingPresented_ = false;
        if (visible) {
            presenter->endAppearanceTransition();
            vc->endAppearanceTransition();
        }
        if (completion) completion();
    };
    if (animated && visible)
        dispatchAfter(kTransitionDuration, finish);
    else
        finish();
    return true;
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    auto root = rootOfChain();
    if (!root) return;
    std::shared_ptr<ViewController> presenter;
    if (root->presented_)
        presenter = root;
    else if (auto p = root->presentingViewController())
        presenter = p;
    if (!presenter || !presenter->presented_) return;
    std::vector<std::shared_ptr<ViewController>> chain;
    // If A presents B and B presents C, dismissing from A collects B, C. Only C, the top one, gets
    // the disappearance calls, since B had its own when C covered it.
    for (auto c = presenter->presented_; c; c = c->presented_) chain.push_back(c);
    auto top = chain.back();
    bool visible = top->isVisible();
    top->beingDismissed_ = true;
    if (visible) {
        top->beginAppearanceTransition(false, animated);
        presenter->beginAppearanceTransition(true, animated);
    }
    // Remembered to recognise this presentation later: if the same controller is dismissed and
    // presented again during the delay, its count goes from 1 to 2 and the late finish leaves it
    // in place.
    const unsigned presentation = chain.front()->presentations_;
    const bool moving = animated && visible;
    if (moving) noteScreenTransitionBegan();
    auto finish = [presenter, chain, top, visible, presentation, moving, completion = std::move(completion)] {
        if (moving) noteScreenTransitionEnded();
        // Dismissed again without animation meanwhile, and perhaps something new presented in its place
        // (the reader switching modes): that newer screen must stay.
        const bool current = presenter->presented_ == chain.front() && chain.front()->presentations_ == presentation;
        if (current) {
            // Taken apart from the top down; the captured chain keeps each controller alive while
            // its owning link is cut.
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                auto& c = *it;
                if (c->isViewLoaded()) c->view()->removeFromSuperview();
                c->presented_.reset();
                c->presenting_.reset();
            }
            presenter->presented_.reset();
        }
        // Comes after the views are removed, so viewDidDisappear finds the view already out of its
        // superview.
        if (visible) {
            top->endAppearanceTransition();
            presenter->endAppearanceTransition();
        }
        top->beingDismissed_ = false;
        if (completion) completion();
    };
    if (animated && visible)
        dispatchAfter(kTransitionDuration, finish);
    else
        finish();
}

// ---- Orientation and status bar ----------------------------------------------------------------------------

InterfaceOrientation ViewController::interfaceOrientation() const { return StatusBar::shared().orientation(); }

void ViewController::setNeedsStatusBarAppearanceUpdate() {
    auto top = rootOfChain();
    if (!top) return;
    while (top->presented_) top = top->presented_;
    StatusBar::shared().setHidden(top->prefersStatusBarHidden());
    StatusBar::shared().setStyle(top->preferredStatusBarStyle());
}

Responder* ViewController::nextResponder() const {
    // Does not load the view; without one the responder chain stops here.
    if (view_) return view_->superview().get();
    return nullptr;
}

}  // namespace platform
