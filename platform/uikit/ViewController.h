#pragma once
// A view controller: owns a screen's view (loaded on first use), gets the appearance callbacks in the
// platform's order, presents and dismisses controllers modally, and sits in navigation and tab stacks.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/Responder.h"
#include "platform/uikit/View.h"

namespace platform {

class NavigationController;
class TabBarController;

enum class InterfaceOrientation { Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 4, LandscapeRight = 3 };
enum InterfaceOrientationMask : unsigned {
    kInterfaceOrientationMaskPortrait = 1 << 1,
    kInterfaceOrientationMaskLandscapeLeft = 1 << 4,
    kInterfaceOrientationMaskLandscapeRight = 1 << 3,
    kInterfaceOrientationMaskPortraitUpsideDown = 1 << 2,
    kInterfaceOrientationMaskLandscape = (1 << 4) | (1 << 3),
    kInterfaceOrientationMaskAll = (1 << 1) | (1 << 2) | (1 << 3) | (1 << 4),
    kInterfaceOrientationMaskAllButUpsideDown = (1 << 1) | (1 << 3) | (1 << 4),
};
inline bool isLandscape(InterfaceOrientation o) {
    return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}
enum class StatusBarStyle { Default, LightContent };
enum class ModalTransitionStyle { CoverVertical, FlipHorizontal, CrossDissolve, PartialCurl };
enum class ModalPresentationStyle { FullScreen, PageSheet, FormSheet, CurrentContext, OverFullScreen, Custom };

// Duration of animated pushes, pops, presentations and dismissals.
inline constexpr double kTransitionDuration = 0.35;

// Screens moving in or out: an animated push, pop, presentation or dismissal is under way from its start
// until its end. A touch made meanwhile reaches neither screen (Window::touchDown).
void noteScreenTransitionBegan();
void noteScreenTransitionEnded();
// Whether a screen is moving in or out now (one that began long ago and never ended is taken as over).
bool screenTransitionUnderway();
// Whether a touch made at `time` (the run loop's clock) fell while a screen was moving in or out, in a
// move that has ended since.
bool screenTransitionAt(double time);
// Seconds since the last screen move ended (-1: none yet): a screen that has just come in place is one a
// person is about to aim at.
double secondsSinceScreenTransitionEnded();
// Forgets them (tests between cases).
void resetScreenTransitions();

class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
public:
    ViewController();
    // With a nib name: loadView builds the view with the nib's builder (see Nib.h), owner = this.
    explicit ViewController(std::string nibName);
    ~ViewController() override;
    static std::shared_ptr<ViewController> create();
    static std::shared_ptr<ViewController> initWithNibName(const std::string& nibName);

    // The view, loaded on first use: loadView, then viewDidLoad.
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(const std::shared_ptr<View>& view);
    // Default: the nib's first object when a nib is named and registered, else a plain view of the
    // screen's application frame size. Overrides set the view with setView.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void didReceiveMemoryWarning() {}
    const std::string& nibName() const { return nibName_; }

    const std::string& title() const { return title_; }
    virtual void setTitle(const std::string& t) { title_ = t; }

    // Appearance state, as the containers drive it.
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    Appearance appearance() const { return appearance_; }
    bool isVisible() const { return appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing; }
    // Sends will-appear / will-disappear (then to the children that are on screen) unless already there.
    void beginAppearanceTransition(bool appearing, bool animated);
    // Sends did-appear / did-disappear to the pending transition (then to the children).
    void endAppearanceTransition();
    // Children that are on screen with this controller (containers answer their visible child).
    virtual std::vector<std::shared_ptr<ViewController>> appearanceChildren() const;

    // Containment.
    std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
    void addChildViewController(const std::shared_ptr<ViewController>& child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController* /*parent*/) {}
    virtual void didMoveToParentViewController(ViewController* /*parent*/) {}
    // The nearest navigation / tab bar controller among the ancestors (or the presenting chain's).
    std::shared_ptr<NavigationController> navigationController() const;
    std::shared_ptr<TabBarController> tabBarController() const;
    bool hidesBottomBarWhenPushed() const { return hidesBottomBarWhenPushed_; }
    void setHidesBottomBarWhenPushed(bool h) { hidesBottomBarWhenPushed_ = h; }

    // Modal presentation. The presenting controller is the root of this controller's container chain;
    // presenting while it already presents does nothing (answers false). Completion runs after the
    // transition (on the run loop after kTransitionDuration when animated, else at once after did-appear).
    bool presentViewController(const std::shared_ptr<ViewController>& vc, bool animated,
                               std::function<void()> completion = {});
    // Dismisses the controller this one presents (with everything it presents), or, when it presents
    // nothing, this controller itself from its presenter.
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
    std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
    bool isBeingPresented() const { return beingPresented_; }
    // The escape gesture (the desktop's Escape, the monkey's back): a screen that has its own way out
    // (saving its state on the way) takes it here and answers true; the default lets the caller close
    // the screen the generic way.
    virtual bool accessibilityPerformEscape() { return false; }
    bool isBeingDismissed() const { return beingDismissed_; }
    bool isMovingToParentViewController() const { return movingTo_; }
    bool isMovingFromParentViewController() const { return movingFrom_; }
    ModalTransitionStyle modalTransitionStyle() const { return modalTransitionStyle_; }
    void setModalTransitionStyle(ModalTransitionStyle s) { modalTransitionStyle_ = s; }
    ModalPresentationStyle modalPresentationStyle() const { return modalPresentationStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle s) { modalPresentationStyle_ = s; }

    // Orientation and status bar preferences.
    virtual bool shouldAutorotate() { return true; }
    virtual unsigned supportedInterfaceOrientations() { return kInterfaceOrientationMaskPortrait; }
    virtual InterfaceOrientation preferredInterfaceOrientationForPresentation() {
        return InterfaceOrientation::Portrait;
    }
    virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
        return o == InterfaceOrientation::Portrait;
    }
    virtual void willRotateToInterfaceOrientation_duration(InterfaceOrientation /*o*/, double /*duration*/) {}
    virtual void didRotateFromInterfaceOrientation(InterfaceOrientation /*from*/) {}
    InterfaceOrientation interfaceOrientation() const;
    virtual StatusBarStyle preferredStatusBarStyle() { return StatusBarStyle::Default; }
    virtual bool prefersStatusBarHidden() { return false; }
    // Applies the preferences of the top-most visible controller to the status bar.
    void setNeedsStatusBarAppearanceUpdate();

    Responder* nextResponder() const override;

protected:
    // Used by containers while they move children in and out.
    void setParent(const std::shared_ptr<ViewController>& p) { parent_ = p; }
    void setMoving(bool to, bool from) { movingTo_ = to; movingFrom_ = from; }
    // Leaves the parent without the did-move call (containers send it when their transition ends).
    // keepParentLink: the controller still reaches its old parent until the container's transition ends.
    void removeFromParentViewControllerQuiet(bool keepParentLink = false);
    friend class NavigationController;
    friend class TabBarController;

private:
    std::shared_ptr<ViewController> rootOfChain();
    std::string nibName_;
    std::string title_;
    std::shared_ptr<View> view_;
    bool loadingView_ = false;
    Appearance appearance_ = Appearance::Disappeared;
    bool pendingAppearing_ = false;
    bool hasPending_ = false;
    bool pendingAnimated_ = false;
    std::weak_ptr<ViewController> parent_;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    bool beingPresented_ = false, beingDismissed_ = false;
    // Counts this controller's presentations, so a dismissal that finishes late knows whether the
    // presentation it ends is still the current one.
    unsigned presentations_ = 0;
    bool movingTo_ = false, movingFrom_ = false;
    bool hidesBottomBarWhenPushed_ = false;
    ModalTransitionStyle modalTransitionStyle_ = ModalTransitionStyle::CoverVertical;
    ModalPresentationStyle modalPresentationStyle_ = ModalPresentationStyle::FullScreen;
};

}  // namespace platform
