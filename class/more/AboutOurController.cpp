/*
 * Shows two pages: contact details with rows that can be tapped, and a scrollable agreement text.
 * A tap on a contact row runs its handler, which puts up a confirmation alert with a tag of its
 * own; the alert's answer comes back to the page, which picks the URL by that tag and opens it.
 * The agreement is read when its page is made and only displayed once the view loads.
 */
#include "class/more/AboutOurController.h"

#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/common/Utility.h"
#include "class/more/MorePageParts.h"
#include "class/common/AppServices.h"
#include "platform/foundation/Files.h"
#include "platform/media/Image.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/TextView.h"

using platform::Color;
using platform::Rect;


void AboutOurController::viewDidLoad() {
    auto v = view();
    const double width = platform::Screen::mainScreen().bounds().size.width;
    v->setBackgroundColor(Utility::colorWithHexString("f2f2f2"));
    morepages::addTopBar(*this, "联系我们", 0, 45);
    auto name = Utility::createLabel_frame_parent_center_fontSize_tag_textColor(std::string("蓝蛟阁漫画"), Rect(0, 90, width, 30), v,
                                                                                 true, 22, 0, Utility::colorWithHexString("7cad16"));
    // Created with no text: viewWillAppear fills in the version, and it tests this pointer first.
    versionLabel_ = Utility::createLabel_frame_parent_center_fontSize_tag_textColor(std::string(), Rect(0, 125, width, 20), v, true,
                                                                                     14, 0, Color::rgb255(102, 102, 102));
    // With fromAppStore() equal to 1 both contact labels ignore touches. Their recognizers are
    // still attached below, but the rows are then plain text.
    const bool taps = AppGlobalData::shareAppGlobalData()->appStatus()->fromAppStore() != 1;
    // The page owns the labels and so their recognizers; a strong pointer in the tap closure would
    // keep the page alive through its own views.
    std::weak_ptr<AboutOurController> weak = std::static_pointer_cast<AboutOurController>(shared_from_this());
    // Builds one row, a caption and a tappable value, and returns the value label. The value
    // starts at 120 and is width - 150 wide, so a 320-point screen gives 170 points and a 30-point
    // right margin. The lambda captures by reference because it runs only inside this method,
    // while the tap closure outlives it and copies weak and op.
    auto contact = [&](double y, const std::string& caption, const std::string& value, void (AboutOurController::*op)()) {
        Utility::createLabel_frame_parent_center_fontSize_tag_textColor(caption, Rect(30, y, 90, 24), v, false, 15, 0,
                                                                        Color::rgb255(51, 51, 51));
        auto label = Utility::createLabel_frame_parent_center_fontSize_tag_textColor(value, Rect(120, y, width - 150, 24), v, false,
                                                                                      15, 0, Color::rgb255(59, 140, 217));
        label->setUserInteractionEnabled(taps);
        label->addGestureRecognizer(platform::TapGestureRecognizer::create([weak, op](platform::GestureRecognizer&) {
            if (auto s = weak.lock()) ((*s).*op)();
        }));
        return label;
    };
    numberLabel_ = contact(180, "客服电话:", kServiceNumber, &AboutOurController::callCustomService);
    emailLabel_ = contact(214, "客服邮箱:", kServiceEmail, &AboutOurController::emailCustomService);
    morepages::addSwipeBack(*this);
}

void AboutOurController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Runs at each appearance, so the tab bar is hidden again after another page has shown it;
    // either the services or the tab bar controller may be absent.
    if (auto app = AppServices::shared(); app && app->taviTabBarController()) app->taviTabBarController()->hideTabBar(true, true);
    if (versionLabel_) versionLabel_->setText("版本号  " + platform::Bundle::shortVersion());
    platform::AnalyticsSdk::beginLogPageView(kPageViewName);
}

// Closes the page view opened in viewWillAppear; both calls must pass the same name to be matched.
void AboutOurController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    platform::AnalyticsSdk::endLogPageView(kPageViewName);
}

void AboutOurController::backLastPage() { morepages::popAnimated(*this); }

// Opens nothing itself: the tag travels with the alert and is what alertView_clickedButtonAtIndex
// uses to choose the telephone URL.
void AboutOurController::callCustomService() {
    Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
        std::string(kServiceNumber), std::string("拨打客服电话:"), kCallAlertTag, std::string("取消"), std::string("确定"),
        std::static_pointer_cast<AboutOurController>(shared_from_this()));
}

void AboutOurController::emailCustomService() {
    Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
        std::string(kServiceEmail), std::string("给客服发邮件:"), kMailAlertTag, std::string("取消"), std::string("确定"),
        std::static_pointer_cast<AboutOurController>(shared_from_this()));
}

// Serves both alerts. Any index but 1 ends here with nothing opened, and an unknown tag is
// ignored.
void AboutOurController::alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) {
    if (buttonIndex != 1) return;
    if (alert.tag() == kCallAlertTag) openURLWithURL(std::string("tel://") + kServiceNumber);
    else if (alert.tag() == kMailAlertTag) openURLWithURL(std::string("mailto://") + kServiceEmail);
}

void AboutOurController::openURLWithURL(const std::string& url) { platform::Application::sharedApplication().openURL(url); }

// An empty path skips the read and a failed read gives "", so in either case the page still opens,
// with a blank text.
std::shared_ptr<UserAgreementController> UserAgreementController::init() {
    auto c = std::make_shared<UserAgreementController>();
    const std::string path = platform::Bundle::pathForResource("UserAgreement", "txt");
    if (!path.empty()) c->agreement_ = platform::files::read(path).value_or("");
    return c;
}

void UserAgreementController::viewDidLoad() {
    auto v = view();
    const auto screen = platform::Screen::mainScreen().bounds().size;
    v->setBackgroundColor(Color::white());
    auto bar = morepages::addTopBar(*this, "蓝蛟阁使用协议", 20, 45);
    if (bar->backBtn()) bar->backBtn()->setImage(platform::Image::named("return.png"));
    const double y = 75;
    // Leaves 10 points at each side and 15 below: on a 320 by 568 screen the text view is 300 wide
    // and 478 high.
    textView_ = platform::TextView::create(Rect(10, y, screen.width - 20, screen.height - y - 15));
    textView_->setEditable(false);
    textView_->setFont(platform::Font::systemFont(14));
    textView_->setText(agreement_);
    v->addSubview(textView_);
}

void UserAgreementController::backLastPage() { morepages::popAnimated(*this); }
