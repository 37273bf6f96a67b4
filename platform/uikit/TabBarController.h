#pragma once
// A tab bar controller: controllers with a bar of buttons (images per state, a badge per button),
// select by index, hide the bar animated.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/Button.h"
#include "platform/uikit/ViewController.h"

namespace platform {

class TabBarController;

class TabBarControllerDelegate {
public:
    virtual ~TabBarControllerDelegate() = default;
    virtual bool tabBarController_shouldSelectViewController(TabBarController& /*tbc*/, ViewController& /*vc*/) {
        return true;
    }
    virtual void tabBarController_didSelectViewController(TabBarController& /*tbc*/, ViewController& /*vc*/) {}
};

// One button of the bar. Its images come from the image dictionary of its tab: "Default" (normal),
// "Highlighted" and "Seleted" (selected); the names stay readable for tests.
class TabBarButton : public Button {
public:
    explicit TabBarButton(const Rect& frame = {}) : Button(frame) {}
    // The badge shown at the button's top right corner (made by the badge factory on first use).
    std::shared_ptr<View> badgeView();
    void setBadgeView(const std::shared_ptr<View>& badge);
    const std::map<std::string, std::string>& imageNames() const { return imageNames_; }
    void setImageNames(std::map<std::string, std::string> names);

private:
    std::shared_ptr<View> badge_;
    std::map<std::string, std::string> imageNames_;
};

class TabBar : public View {
public:
    explicit TabBar(const Rect& frame = {}) : View(frame) {}
    const std::vector<std::shared_ptr<TabBarButton>>& buttons() const { return buttons_; }
    void layoutSubviews() override;

private:
    friend class TabBarController;
    std::vector<std::shared_ptr<TabBarButton>> buttons_;
};

class TabBarController : public ViewController {
public:
    TabBarController() = default;
    static std::shared_ptr<TabBarController> create();
    // Controllers and one image dictionary per controller (see TabBarButton).
    static std::shared_ptr<TabBarController> initWithViewControllers_imageArray(
        const std::vector<std::shared_ptr<ViewController>>& controllers,
        const std::vector<std::map<std::string, std::string>>& images);

    void setViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers,
                            const std::vector<std::map<std::string, std::string>>& images = {});
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return childViewControllers(); }

    // Switching tabs: the old controller will-disappear, the new one will-appear, then did-disappear,
    // did-appear. An index out of range does nothing.
    long selectedIndex() const { return selected_; }
    void setSelectedIndex(long index);
    std::shared_ptr<ViewController> selectedViewController() const;
    void setSelectedViewController(const std::shared_ptr<ViewController>& vc);

    const std::shared_ptr<TabBar>& tabBar();
    std::vector<std::shared_ptr<TabBarButton>> buttons();
    std::shared_ptr<TabBarButton> buttonAtIndex(long index);
    // Slides the bar below the screen's edge (and hides it) or back, over 0.3 s when animated; nothing
    // happens when the bar is already in the asked state.
    void hideTabBar(bool hidden, bool animated);
    bool isTabBarHidden() const { return barHidden_; }
    static constexpr double kTabBarHeight = 49;

    std::shared_ptr<TabBarControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TabBarControllerDelegate>& d) { delegate_ = d; }

    // Makes the badge views of the buttons; default: the badge component (BadgeView).
    static void setBadgeFactory(std::function<std::shared_ptr<View>()> factory);
    static std::shared_ptr<View> makeBadgeView();

    void loadView() override;
    void viewDidLoad() override;
    std::vector<std::shared_ptr<ViewController>> appearanceChildren() const override;
    bool shouldAutorotate() override;
    unsigned supportedInterfaceOrientations() override;

private:
    void buttonTapped(long index);
    void showSelected();
    void layoutContent();
    std::shared_ptr<TabBar> bar_;
    std::vector<std::map<std::string, std::string>> images_;
    long selected_ = -1;
    bool barHidden_ = false;
    std::weak_ptr<TabBarControllerDelegate> delegate_;
};

}  // namespace platform
