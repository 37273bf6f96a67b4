#pragma once
// A navigation controller: a stack of controllers, the top one on screen; push and pop, animated or not.
#include <memory>
#include <vector>

#include "platform/uikit/ViewController.h"

namespace platform {

class NavigationController;

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void navigationController_willShowViewController_animated(NavigationController& /*nav*/,
                                                                      ViewController& /*vc*/, bool /*animated*/) {}
    virtual void navigationController_didShowViewController_animated(NavigationController& /*nav*/,
                                                                     ViewController& /*vc*/, bool /*animated*/) {}
};

class NavigationController : public ViewController {
public:
    NavigationController() = default;
    static std::shared_ptr<NavigationController> initWithRootViewController(const std::shared_ptr<ViewController>& root);

    // Appearance order of a push (and, mirrored, a pop): the new controller's view loads, the old top gets
    // will-disappear, the new one will-appear; after the transition (kTransitionDuration on the run loop
    // when animated, else at once) the old one did-disappear, the new one did-appear.
    // Pushing a controller that is already in the stack does nothing.
    void pushViewController(const std::shared_ptr<ViewController>& vc, bool animated);
    // Answers the popped controller; nothing happens (null) with one controller left.
    std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    // Answers the popped controllers (empty when vc is not in the stack or already on top).
    std::vector<std::shared_ptr<ViewController>> popToViewController(const std::shared_ptr<ViewController>& vc,
                                                                     bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);
    void setViewControllers(const std::vector<std::shared_ptr<ViewController>>& vcs, bool animated = false);

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return childViewControllers(); }
    std::shared_ptr<ViewController> topViewController() const;
    // The top controller's presented controller when it presents one, else the top controller.
    std::shared_ptr<ViewController> visibleViewController() const;
    bool isTransitioning() const { return transitions_ > 0; }

    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    const std::shared_ptr<View>& navigationBar();
    bool isToolbarHidden() const { return toolbarHidden_; }
    void setToolbarHidden(bool hidden, bool animated = false);
    const std::shared_ptr<View>& toolbar();
    static constexpr double kBarHeight = 44;
    static constexpr double kToolbarHeight = 44;

    std::shared_ptr<NavigationControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<NavigationControllerDelegate>& d) { delegate_ = d; }

    void loadView() override;
    std::vector<std::shared_ptr<ViewController>> appearanceChildren() const override;
    bool shouldAutorotate() override;
    unsigned supportedInterfaceOrientations() override;

    // The frame a child's view gets (the view's bounds less the bars that show).
    Rect contentFrame();

private:
    void transition(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
                     bool animated, std::vector<std::shared_ptr<ViewController>> removed);
    void layoutBars();
    bool barHidden_ = false, toolbarHidden_ = true;
    std::shared_ptr<View> bar_, toolbar_;
    std::weak_ptr<NavigationControllerDelegate> delegate_;
    int transitions_ = 0;
};

}  // namespace platform
