/*
 * Builds the welcome view in code and reports a tap on its last page. loadView() lays one wide
 * picture and two buttons inside a paging scroll view, so the buttons move with the picture and
 * come into reach on the final page. Both buttons run the same handler, which goes through
 * deleteWelcomeView() to the delegate; nothing here takes the view down.
 */
#include "class/shell/WelcomeViewController.h"

#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ScrollView.h"

using namespace platform;

std::shared_ptr<WelcomeViewController> WelcomeViewController::initWithNibName_bundle(const std::string&,
                                                                                     const std::string&) {
    return std::make_shared<WelcomeViewController>();
}

std::string WelcomeViewController::pictureNameForScreenHeight(double height) {
    return height == 480 ? "welcome_4s.png" : "welcome_6.png";
}

void WelcomeViewController::loadView() {
    const Rect screen = Screen::mainScreen().bounds();
    const double w = screen.width(), h = screen.height();
    auto view = View::create({0, 0, w, h});
    view->setBackgroundColor(Color::black());

    welcomeScrollView_ = ScrollView::create({0, 0, w, h});
    welcomeScrollView_->setPagingEnabled(true);
    welcomeScrollView_->setShowsHorizontalScrollIndicator(false);
    welcomeScrollView_->setShowsVerticalScrollIndicator(false);
    welcomeScrollView_->setContentSize({kPages * w, h});
    view->addSubview(welcomeScrollView_);

    // One image view spans all the pages, so the picture has to carry the three screens side by
    // side.
    imageView_ = ImageView::create({0, 0, kPages * w, h});
    imageView_->setImage(Image::named(pictureNameForScreenHeight(h)));
    welcomeScrollView_->addSubview(imageView_);

    // The controller owns the buttons and they hold this handler, so a strong capture would form a
    // cycle. The lock also keeps the controller alive while the delegate removes it.
    std::weak_ptr<WelcomeViewController> weak =
        std::static_pointer_cast<WelcomeViewController>(shared_from_this());
    auto leave = [weak](Control&) {
        if (auto self = weak.lock()) self->deleteWelcomeView();
    };
    // The last page starts after the two before it: x = 640 on a screen 320 wide.
    const double lastPage = (kPages - 1) * w;
    pageButton_ = Button::create({lastPage, 0, w, h});
    pageButton_->addAction(leave, kControlEventTouchUpInside);
    welcomeScrollView_->addSubview(pageButton_);
    // Added after the whole-page button, so it lies on top; at height 480 it covers y 360 to 460.
    bottomButton_ = Button::create({lastPage, h - kBottomButtonOffset, w, kBottomButtonHeight});
    bottomButton_->addAction(leave, kControlEventTouchUpInside);
    welcomeScrollView_->addSubview(bottomButton_);

    setView(view);
}

void WelcomeViewController::deleteWelcomeView() {
    // With the delegate unset or already gone, a tap does nothing and the screen stays.
    if (auto d = delegate()) d->showHomePage(*this);
}
