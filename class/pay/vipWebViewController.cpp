/*
 * Keeps one bank order's payment page on screen and decides when the user may leave it. The
 * factory builds the top bar and the web view and starts the load. The back button starts a
 * payment check; its reply either pops to the root at once or raises an alert whose tag tells the
 * click handler how to go on. Apart from that, the bank page's own move to the home address pops
 * without a check. Page loads and payment checks share one set of busy HUDs.
 */
#include "class/pay/vipWebViewController.h"

#include "class/service/SystemConfig.h"
#include "class/store/ShelfSession.h"
#include "class/common/Utility.h"
#include "class/pay/ValidatePayStateService.h"
#include "class/common/AppServices.h"
#include "class/common/Notices.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TabBarController.h"

using namespace platform;

namespace {

constexpr double kTopBarHeight = 64;

void postRefreshUser() { kRefreshUserMessage.post(); }

}  // namespace

// A factory does this work rather than the constructor, because the delegates are set from a
// shared pointer to the page, which exists only once make_shared has returned.
std::shared_ptr<vipWebViewController> vipWebViewController::initWithUrl_order_id(const Text& url, const Text& orderId) {
    auto page = std::make_shared<vipWebViewController>();
    const Rect screen = Screen::mainScreen().bounds();
    auto view = page->view();
    view->setBackgroundColor(Color::white());

    page->topNav = TopBarView::initWithFrame(Rect(0, 0, screen.size.width, kTopBarHeight));
    page->topNav->setDelegate(std::static_pointer_cast<TopBarViewDelegate>(page));
    if (page->topNav->title()) page->topNav->title()->setText(kTitle);
    if (page->topNav->backBtn()) page->topNav->backBtn()->setHidden(false);
    view->addSubview(page->topNav);
    page->orderId_ = orderId;

    // A missing and an empty address are treated alike: `webView` stays null, yet the page is
    // returned with a working back button, so later code has to test `webView` before using it.
    if (url && !url->empty()) {
        page->webView =
            WebView::create(Rect(0, kTopBarHeight, screen.size.width, screen.size.height - kTopBarHeight));
        // Set before the load starts, so that the page hears of the first request as well.
        page->webView->setDelegate(std::static_pointer_cast<WebViewDelegate>(page));
        view->addSubview(page->webView);
        page->webView->loadRequest(URLRequest::requestWithURL(*url));
    } else if (auto app = AppServices::shared()) {
        app->openLumoView_DelayTime(kNoAddressText, 1);
    }
    return page;
}

vipWebViewController::~vipWebViewController() {
    if (payStatesService) {
        // Both here and for the web view the delegate is cleared before the work is stopped, so
        // that stopping cannot call back into a page that is being destroyed.
        payStatesService->setDelegate({});
        payStatesService->cancelRequest();
        payStatesService.reset();
    }
    if (webView) {
        webView->setDelegate({});
        webView->stopLoading();
    }
    NotificationCenter::defaultCenter().removeObserver(this);
}

// The closing slash matters: the result is compared as a whole string with the requested address,
// so a home address with a query or a further path does not match.
std::string vipWebViewController::webHomePage() { return SystemConfig::getWebSiteBase() + "/"; }

void vipWebViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (auto app = AppServices::shared(); app && app->taviTabBarController())
        app->taviTabBarController()->hideTabBar(true, true);
}

void vipWebViewController::backLastPage() {
    // An order reply without an id leaves nothing to check: the page only leaves.
    if (!orderId_ || orderId_->empty()) {
        popToRoot();
        return;
    }
    checkPayStatesOrderID(*orderId_);
}

void vipWebViewController::checkPayStatesOrderID(const std::string& orderId) {
    busyHUDs_.show(kCheckingText);
    payStatesService = ValidatePayStateService::init();
    payStatesService->setOrderID(orderId);
    payStatesService->setLogin(loginInUse());
    // The pointer goes down to this class first and then up to the delegate interface, because
    // shared_from_this() gives a base class that is unrelated to that interface.
    payStatesService->asynchronousRequestWithDelegate(std::static_pointer_cast<HttpBaseServiceDelegate>(
        std::static_pointer_cast<vipWebViewController>(shared_from_this())));
}

void vipWebViewController::popToRoot() {
    if (auto nav = navigationController()) nav->popToRootViewControllerAnimated(true);
}

void vipWebViewController::showAlert(const std::string& message, long tag) {
    // No cancel title is passed, so the confirm button is the one the click handler expects at
    // index 0.
    Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
        message, "提示", tag, std::nullopt, "确定",
        std::static_pointer_cast<TqAlertViewDelegate>(std::static_pointer_cast<vipWebViewController>(shared_from_this())));
}

void vipWebViewController::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                                const std::optional<HttpError>& error) {
    busyHUDs_.close();
    auto self = shared_from_this();  // popping may release the page
    auto check = std::dynamic_pointer_cast<ValidatePayStateService>(service);
    // A check that never reached the server says nothing about the order: the user stays to try again.
    if (check && error) {
        // The alert gets no delegate, so closing it changes nothing here; the order id is still
        // held and pressing back again runs a new check.
        Utility::requestAlertMessage_withTtle_withDelegate(kNetworkText, "提示", {});
        return;
    }
    if (!check) {
        Utility::requestAlertMessage_withTtle_withDelegate("请求失败,请稍后尝试", "提示", {});
        popToRoot();
        return;
    }
    // A reply without a state reads as "not paid yet".
    switch (check->stateCode()) {
        case ValidatePayStateService::kStatePaid:
            popToRoot();
            // A paid order needs no confirmation: the page leaves first and the refresh notice
            // follows at once.
            postRefreshUser();
            break;
        case ValidatePayStateService::kStateFailed:
            showAlert("支付失败", kFailedAlertTag);
            break;
        case ValidatePayStateService::kStateNotPaid:
            showAlert("您还没有支付哦", kNotPaidAlertTag);
            break;
        default:
            showAlert("网络延迟，请退出后再登录尝试…..", kOtherStateAlertTag);
            break;
    }
}

void vipWebViewController::alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) {
    if (buttonIndex != 0) return;
    auto self = shared_from_this();
    switch (alert.tag()) {
        // A failed payment posts the refresh notice too, but only after the user confirms; the
        // other two alerts just pop.
        case kFailedAlertTag:
            popToRoot();
            postRefreshUser();
            break;
        case kNotPaidAlertTag:
        case kOtherStateAlertTag:
            popToRoot();
            break;
        default:
            break;
    }
}

bool vipWebViewController::webView_shouldStartLoadWithRequest_navigationType(WebView& /*webView*/,
                                                                             const URLRequest& request,
                                                                             WebViewNavigationType type) {
    // Only a load the bank page starts by itself counts as its return; a tapped link does not.
    if (type == WebViewNavigationType::Other && request.url == webHomePage() &&
        Application::sharedApplication().canOpenURL(request.url)) {
        popToRoot();
        busyHUDs_.close();
    }
    // No load is refused, not even the one that has just popped the page: this callback only
    // watches where the bank page goes.
    return true;
}

void vipWebViewController::webViewDidStartLoad(WebView& /*webView*/) {
    busyHUDs_.show(kLoadingText);
}

void vipWebViewController::webViewDidFinishLoad(WebView& /*webView*/) { busyHUDs_.close(); }

void vipWebViewController::webView_didFailLoadWithError(WebView& /*webView*/, const WebError& /*error*/) {
    // A failed load shows no message and the page stays, so the back button can still check the
    // order.
    busyHUDs_.close();
}
