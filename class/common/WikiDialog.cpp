/*
 * Builds the common frame of the help dialogs as a stack of views, each added over the one before:
 * header picture, rule, title, close button. The caller chooses the height and background and adds
 * its own content to the returned view, below the top 40 points.
 */
#include "class/common/WikiDialog.h"

#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"

using platform::Color;
using platform::Rect;

std::shared_ptr<platform::View> makeWikiDialog(double height, const Color& background,
                                               const std::shared_ptr<void>& target,
                                               std::function<void(platform::Control&)> action) {
    auto dialog = platform::View::create(Rect(0, 0, 290, height));
    dialog->setBackgroundColor(background);

    auto header = platform::ImageView::create(Rect(0, 0, 290, 40));
    header->setImage(platform::Image::named("headerViewDetail"));
    header->setUserInteractionEnabled(true);
    dialog->addSubview(header);

    // Covers the header's last two points, 38 to 40, so it must be added after the header.
    auto rule = platform::View::create(Rect(0, 38, 290, 2));
    rule->setBackgroundColor(Color::rgb255(81, 122, 5));
    dialog->addSubview(rule);

    auto title = platform::Label::create(Rect(0, 0, 290, 40));
    title->setUserInteractionEnabled(true);
    title->setTextAlignment(platform::TextAlignment::Center);
    title->setText("蓝蛟阁百科");
    title->setTextColor(Color::rgb255(93, 131, 36));
    title->setBackgroundColor(Color::clear());
    dialog->addSubview(title);

    // The close button lives inside the title label, which therefore takes touches.
    auto close = platform::Button::buttonWithType(platform::ButtonType::Custom);
    // These coordinates are the title's, which equal the dialog's because the title sits at its
    // origin.
    close->setFrame(Rect(260, 14, 15, 15));
    close->setBackgroundImage(platform::Image::named("cha"));
    // Without an action the button is still shown but does nothing. Only one branch runs, so the
    // action is moved from once.
    if (action) {
        if (target)
            close->addTarget(target, std::move(action), platform::kControlEventTouchUpInside);
        else
            close->addAction(std::move(action), platform::kControlEventTouchUpInside);
    }
    title->addSubview(close);
    return dialog;
}
