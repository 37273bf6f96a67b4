#pragma once
// Windows: roots of view trees, ordered by level; one is the key window.
#include <memory>
#include <vector>

#include "platform/uikit/View.h"

namespace platform {

class ViewController;

inline constexpr double kWindowLevelNormal = 0;
inline constexpr double kWindowLevelStatusBar = 1000;
inline constexpr double kWindowLevelAlert = 2000;

class Window : public View {
public:
    explicit Window(const Rect& frame = {});
    ~Window() override;
    // A window of the main screen's bounds when frame is empty.
    static std::shared_ptr<Window> create(const Rect& frame = {});

    std::shared_ptr<ViewController> rootViewController() const { return root_; }
    // The controller's view fills the window; it appears when the window is visible.
    void setRootViewController(const std::shared_ptr<ViewController>& vc);

    // Shows the window (it joins the application's windows, which keep it) and makes it key.
    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    double windowLevel() const { return level_; }
    void setWindowLevel(double l);
    // Hiding a window removes it from the application's list; a hidden key window passes the key role
    // to the top-most remaining window.
    void setHidden(bool h) override;
    bool isVisible() const { return visible_; }

    // A new size: the screens that show fill it. A screen under a full-screen one keeps its size until it
    // shows again (on the phone it leaves the window meanwhile), so turning the window to and fro under
    // a screen presented over it leaves its layout as it was.
    void setFrame(const Rect& frame) override;

    // The controller on top: the root's presented chain end (short of a screen being dismissed), else the root.
    std::shared_ptr<ViewController> topViewController() const;

    // The key window and every visible window, lowest level first (equal levels in order of showing).
    static std::shared_ptr<Window> keyWindow();
    static std::vector<std::shared_ptr<Window>> windows();
    // The top-most visible window with a view at the screen point, or none.
    static std::shared_ptr<Window> windowAt(Point screenPoint);
    // A tap sent to the visible windows at a screen point: the top-most window that hits a view takes it.
    static void simulateScreenTap(Point screenPoint, int taps = 1);
    // Drops every window and turns the screen upright (tests between cases).
    static void resetAll();

    // A finger from the device (the desktop's mouse) going down at a point in this window's coordinates,
    // made at `time` on the run loop's clock; it moves and lifts with simulateTouchMove/Up. A screen takes
    // touches only once it is in place: one made while a screen moved in or out reaches neither (even
    // when handled after the move ended), nor does one of a quick series of taps at one place that began
    // on another screen (the first tap opened this one: the rest were aimed at the screen it began on).
    // Answers whether the touch was delivered.
    bool touchDown(Point point, double time);
    // The run loop's time of a device event stamped `deviceSeconds` on the device's own clock (of any
    // origin): the device's clock is matched to the loop's by the event handled soonest after it was made.
    static double clockTimeOfEvent(double deviceSeconds);

protected:
    void willRemoveSubview(View* subview) override;

private:
    // The views of the controllers presented over the root, lowest first.
    std::vector<const View*> presentedScreens() const;
    // The screens that show and filled the window (either way up) fill it as it is now.
    void fitShownScreens();

    std::shared_ptr<ViewController> root_;
    double level_ = kWindowLevelNormal;
    bool visible_ = false;
    uint64_t order_ = 0;
};

}  // namespace platform
