#pragma once
// The first-run welcome screen: one picture three screens wide that the user pages through; a tap on
// the last page hands the screen back to its delegate, which removes it.
#include <memory>
#include <string>

#include "platform/uikit/ViewController.h"

namespace platform {
class Button;
class ImageView;
class ScrollView;
}  // namespace platform

class WelcomeViewController;

class WelcomeViewProtocol {
public:
    virtual ~WelcomeViewProtocol() = default;
    // Optional: the welcome screen is done.
    virtual void showHomePage(WelcomeViewController& welcome) { (void)welcome; }
};

class WelcomeViewController : public platform::ViewController {
public:
    static constexpr int kPages = 3;
    // Bottom strip of the last page that also leaves (over the whole-page one): offset from the bottom
    // and height.
    static constexpr double kBottomButtonOffset = 120;
    static constexpr double kBottomButtonHeight = 100;

    // No nib and no bundle are used; the arguments are kept for the callers' form.
    static std::shared_ptr<WelcomeViewController> initWithNibName_bundle(const std::string& nibName = "",
                                                                       const std::string& bundle = "");

    std::shared_ptr<WelcomeViewProtocol> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<WelcomeViewProtocol> d) { delegate_ = std::move(d); }
    const std::shared_ptr<platform::ScrollView>& welcomeScrollView() const { return welcomeScrollView_; }
    const std::shared_ptr<platform::ImageView>& imageView() const { return imageView_; }
    // The whole-page button and the bottom-strip button of the last page.
    const std::shared_ptr<platform::Button>& pageButton() const { return pageButton_; }
    const std::shared_ptr<platform::Button>& bottomButton() const { return bottomButton_; }

    // Tells the delegate that the screen is done.
    void deleteWelcomeView();
    // "welcome_4s.png" on a screen exactly 480 points high, else "welcome_6.png".
    static std::string pictureNameForScreenHeight(double height);

    void loadView() override;
    bool shouldAutorotate() override { return false; }
    unsigned supportedInterfaceOrientations() override { return platform::kInterfaceOrientationMaskPortrait; }

private:
    std::shared_ptr<platform::ScrollView> welcomeScrollView_;
    std::shared_ptr<platform::ImageView> imageView_;
    std::shared_ptr<platform::Button> pageButton_, bottomButton_;
    std::weak_ptr<WelcomeViewProtocol> delegate_;
};
