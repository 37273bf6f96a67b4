/*
 * Puts up an overlay of three pictures and one large button, and places them by fractions of the
 * screen's size. The factory only creates and attaches the subviews, so layoutSubviewsWithFrame
 * must run before they stand where they belong, and again after each turn of the screen. A tap on
 * the button takes the overlay out of its parent.
 */
#include "class/reader/HelpView.h"

#include <cmath>

#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Screen.h"

using namespace platform;

HelpView::HelpView(const Rect& frame) : View(frame) {}

std::shared_ptr<HelpView> HelpView::create(const Rect& frame) {
    auto help = std::make_shared<HelpView>(frame);
    help->sliptoTurnpageView_ = ImageView::initWithImage(Image::named("help_slip_turnpage.png"));
    help->fingerZoominorout_ = ImageView::initWithImage(Image::named("help_finger_zoom.png"));
    help->displayTucaopanel_ = ImageView::create(Rect(0, 0, 160, 75));
    help->displayTucaopanel_->setImage(Image::named("help_tucao_panel.png"));
    help->displayMenuBtn_ = Button::create(Rect(0, 0, 120, 120));
    help->displayMenuBtn_->setBackgroundImage(Image::named("help_display_menu.png"));
    // The overlay owns the button and the button its handler, so a strong capture here would be a
    // cycle that keeps the overlay alive after its removal.
    std::weak_ptr<HelpView> weak = help;
    help->displayMenuBtn_->addTarget(help, [weak](Control&) {
        if (auto h = weak.lock()) h->displayMenuBtnClick();
    }, kControlEventTouchUpInside);
    for (const std::shared_ptr<View>& v : std::initializer_list<std::shared_ptr<View>>{
             help->sliptoTurnpageView_, help->fingerZoominorout_, help->displayTucaopanel_, help->displayMenuBtn_})
        help->addSubview(v);
    return help;
}

void HelpView::layoutSubviewsWithFrame(const Rect& frame) {
    setFrame(frame);
    const Rect screen = Screen::mainScreen().bounds();
    double W = screen.width(), H = screen.height();
    // Sideways the frame is as wide as the screen is high: the two sides change places.
    if (std::trunc(frame.width()) == H) std::swap(W, H);
    if (sliptoTurnpageView_) sliptoTurnpageView_->setCenter(Point(0.25 * W, 0.125 * H));
    if (fingerZoominorout_) fingerZoominorout_->setCenter(Point(0.75 * W, 0.125 * H));
    if (displayTucaopanel_) {
        const Rect f = displayTucaopanel_->frame();
        // On a 320 × 480 screen the 160 × 75 picture gets its origin at (140, 360).
        displayTucaopanel_->setFrame(Rect(W - 20 - f.width(), H - 45 - f.height(), 160, 75));
    }
    if (displayMenuBtn_) displayMenuBtn_->setCenter(Point(0.5 * W, 0.5 * H));
}

void HelpView::displayMenuBtnClick() { removeFromSuperview(); }
