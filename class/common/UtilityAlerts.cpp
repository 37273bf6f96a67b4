// Utility: alerts, status-bar notices and view factories.
#include <cassert>
#include <cstdio>

#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/service/ServiceWords.h"
#include "class/common/TqAlertView.h"
#include "class/common/Utility.h"
#include "platform/foundation/Value.h"
#include "platform/media/Image.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GraphicsContext.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/StatusBarNotice.h"

using namespace platform;

// The message comes first here, but TqAlertView's initialiser takes the title first. Both are
// optional strings, so the compiler would not catch a swap.
std::shared_ptr<TqAlertView> Utility::requestAlertMessage_withTtle_withDelegate(
    const std::optional<std::string>& message, const std::optional<std::string>& title,
    std::weak_ptr<TqAlertViewDelegate> delegate) {
    auto alert = TqAlertView::initWithTitle_contentText_leftButtonTitle_rightButtonTitle(title, message,
                                                                                         kAlertSureTitle, std::nullopt);
    // The delegate is held weakly on its way in, so the caller must keep it alive for as long as
    // it wants the answer.
    alert->setDelegate(std::move(delegate));
    alert->show();
    return alert;
}

std::shared_ptr<TqAlertView> Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
    const std::optional<std::string>& message, const std::optional<std::string>& title, long tag,
    const std::optional<std::string>& cancelTitle, const std::optional<std::string>& sureTitle,
    std::weak_ptr<TqAlertViewDelegate> delegate) {
    // Missing titles are passed on as they are; the choice between one and two buttons is made
    // inside the alert.
    auto alert =
        TqAlertView::initWithTitle_contentText_leftButtonTitle_rightButtonTitle(title, message, cancelTitle, sureTitle);
    alert->setDelegate(std::move(delegate));
    // Must come before the font line, which reads the tag back from the alert: 1902002 gives size
    // 12, while 5 gives 13. Set later, the long notice would be shown at 13.
    alert->setTag(tag);
    // The phone-billing notice is long; it gets a smaller face than the other questions.
    alert->alertContentLabel()->setFont(Font::systemFont(alert->tag() == kLongNoticeAlertTag ? 12 : 13));
    alert->show();
    return alert;
}

std::shared_ptr<AlertView> Utility::requestCoinAlertMessage_withTtle_withTag_withDelegate(
    const std::optional<std::string>& message, const std::optional<std::string>& title, long tag,
    std::weak_ptr<AlertViewDelegate> delegate) {
    // The order of the titles fixes the indexes the delegate receives: cancel is 0, the chapter 1,
    // the book 2. Swapping the last two would make an answer buy the other item.
    auto alert = AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
        title.value_or(""), message.value_or(""), std::move(delegate), kCoinCancelTitle,
        {kCoinBuyChapterTitle, kCoinBuyBookTitle});
    alert->setTag(tag);
    alert->show();
    return alert;
}

void Utility::noticeWithStatusBarWithString(const std::string& text) {
    // Runs before the store check, so a blank text is caught in debug builds even when the notice
    // would be dropped. With NDEBUG defined the check is gone, so callers must not rely on it.
    assert(!serviceWords::isBlank(text) && "a notice with an empty text");
    // While the store review is on, notices stay silent (dropped, not queued).
    if (AppGlobalData::shareAppGlobalData()->appStatus()->fromAppStore() == 1) return;
    // The notice object is shared, so its settings are made again before each post instead of
    // relying on an earlier one.
    auto notice = StatusBarNotice::shared();
    notice->setAnimation(2);
    notice->setDetailViewMode(0);
    notice->postImmediateFinishMessage_duration_animated(text, kStatusBarNoticeSeconds, true);
}

std::shared_ptr<ImageView> Utility::createImageView_frame_parent_tag(const std::optional<std::string>& imageName,
                                                                     const Rect& frame,
                                                                     const std::shared_ptr<View>& parent, long tag) {
    auto view = ImageView::create();
    view->setUserInteractionEnabled(true);
    if (imageName) view->setImage(Image::named(*imageName));
    view->setFrame(frame);
    view->setTag(tag);
    // Without a parent nothing else holds the view, so the caller must keep the returned pointer.
    if (parent) parent->addSubview(view);
    return view;
}

std::shared_ptr<Label> Utility::createLabel_frame_parent_center_fontSize_tag_textColor(
    const std::optional<std::string>& text, const Rect& frame, const std::shared_ptr<View>& parent, bool center,
    int fontSize, long tag, const Color& textColor) {
    auto label = Label::create();
    label->setBackgroundColor(Color::clear());
    label->setUserInteractionEnabled(true);
    label->setTag(tag);
    label->setText(text.value_or(""));
    label->setFrame(frame);
    // Zero means no limit on lines. The frame is not grown to fit, so the caller has to pass one
    // high enough for the wrapped text.
    label->setNumberOfLines(0);
    if (center) label->setTextAlignment(TextAlignment::Center);
    label->setFont(Font::systemFont(fontSize));
    label->setTextColor(textColor);
    if (parent) parent->addSubview(label);
    return label;
}

std::shared_ptr<Button> Utility::createButton_frame_parent_fontSize_tag_bg_downbg_textColor_action_target(
    const std::optional<std::string>& title, const Rect& frame, const std::shared_ptr<View>& parent, int fontSize,
    long tag, const std::optional<std::string>& bg, const std::optional<std::string>& downbg, const Color& textColor,
    std::function<void(Control&)> action, const std::shared_ptr<void>& target) {
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setTitle(title.value_or(""), kControlStateNormal);
    button->setFrame(frame);
    button->titleLabel()->setFont(Font::systemFont(fontSize));
    button->setTitleColor(textColor, kControlStateNormal);
    button->setTag(tag);
    // A name that names no picture leaves that background empty.
    auto picture = [](const std::optional<std::string>& name) -> ImagePtr {
        if (!name || name->empty()) return nullptr;
        auto image = Image::named(*name);
        return image && !image->isEmpty() ? image : nullptr;
    };
    if (auto image = picture(bg)) button->setBackgroundImage(image, kControlStateNormal);
    // With no highlighted picture nothing is set for that state, and the button falls back to its
    // normal background while pressed.
    if (auto image = picture(downbg)) button->setBackgroundImage(image, kControlStateHighlighted);
    if (action) {
        // The weak hold on the target only helps if the action does not itself capture the target
        // strongly. Without a target nothing ties the action to another object's life, so whatever
        // it captures must stay valid as long as the button can be pressed.
        if (target)
            button->addTarget(target, std::move(action), kControlEventTouchUpInside);
        else
            button->addAction(std::move(action), kControlEventTouchUpInside);
    }
    if (parent) parent->addSubview(button);
    return button;
}

void Utility::drawRectLine(GraphicsContext& context) {
    const double h = Screen::mainScreen().bounds().height();
    // The graphics state is neither saved nor restored here, so the cap, width and fill colour
    // stay set for whatever the caller draws next.
    context.setLineCap(LineCap::Square);
    context.setLineWidth(1);
    context.setFillColor(Color(0.75, 0.75, 0.75, 1));
    context.beginPath();
    context.moveTo({0, 0});
    // The height comes from the screen, not from the view being drawn: on a screen 568 points high
    // the bottom edge lies at 411.
    context.lineTo({0, h - 157});
    context.lineTo({300, h - 157});
    context.lineTo({300, 0});
    context.closePath();
    context.fillPath();
}

void Utility::analyticsEvent_attributes_number(const std::string& eventId, const Value& attributes, long number) {
    // The attributes are copied because the caller's map is const and must not gain the count key.
    Value dict = Value::map();
    for (const auto& [key, value] : attributes.entries()) dict.set(key, value);
    // Set after the copy, so a count key already among the attributes gives way to this number; 3
    // is sent as the text "3".
    dict.set(kAnalyticsCountKey, std::to_string(number));
    AnalyticsSdk::event(eventId, dict);
}
