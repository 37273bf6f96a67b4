/*
 * Shows the daily sign-in web page and guards it with the login state. Each appearance builds a
 * new request from the current user and device and loads it; the web view's delegate calls then
 * drive the busy HUD, the login prompt and the retry prompt. Both prompts answer through one alert
 * method, which tells them apart by tag. Two flags steer the callbacks: shouldShowLoadingView_
 * allows one HUD and is used up by it, and isBack_ silences load errors once the reader is
 * leaving.
 */
#include "class/account/UserSignWebViewController.h"

#include "class/account/AccountForm.h"
#include "class/account/SignInController.h"
#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/common/Utility.h"
#include "class/model/User.h"
#include "class/service/SystemConfig.h"
#include "class/common/AppServices.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/TabBarController.h"

using platform::URLRequest;

namespace {
// The user id comes from the service's reply and the device id from the settings: each stands as one
// escaped segment of the page's path.
std::string segment(const std::string& text) { return SystemConfig::webPathSegment(text); }

// "-2" stands both for a logged-out reader and for a logged-in one without a user id.
std::string userPart() {
    auto user = AppGlobalData::shareAppGlobalData()->user();
    return segment(user->isLogin() ? user->userId().value_or("-2") : std::string("-2"));
}

// Bypasses the local cache, so a page stored before today's sign-in or before a login is not shown
// again.
URLRequest freshRequest(const std::string& url) {
    return URLRequest::requestWithURL_cachePolicy_timeoutInterval(
        url, platform::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, UserSignWebViewController::kTimeout);
}
}  // namespace

std::shared_ptr<UserSignWebViewController> UserSignWebViewController::init() {
    auto page = std::make_shared<UserSignWebViewController>();
    page->setOptionBtnTitle("签到排名");
    page->appDelegate_ = AppServices::shared();
    return page;
}

URLRequest UserSignWebViewController::signRequestForCurrentUser() {
    const std::string device = AppGlobalData::shareAppGlobalData()->appStatus()->deviceId().value_or("");
    return freshRequest(AccountForm::signBaseURL() + "/" + userPart() + "/" + segment(device));
}

// Unlike the sign-in address, the ranking address carries no device id.
URLRequest UserSignWebViewController::rankRequestForCurrentUser() {
    return freshRequest(AccountForm::signRankBaseURL() + "/" + userPart());
}

void UserSignWebViewController::viewDidLoad() {
    QmWebViewController::viewDidLoad();
    // The page's own title is not taken over; the bar says where the reader is.
    if (topBarView() && topBarView()->title()) topBarView()->title()->setText("每日签到");
    webView()->setDelegate(std::static_pointer_cast<UserSignWebViewController>(shared_from_this()));
    // Set ahead of the first load, which viewWillAppear starts; loadsOnLoad() answers false, so
    // the request is not needed yet at this point.
    shouldShowLoadingView_ = true;
}

void UserSignWebViewController::viewWillAppear(bool animated) {
    QmWebViewController::viewWillAppear(animated);
    if (auto app = AppServices::shared(); app && app->taviTabBarController())
        app->taviTabBarController()->hideTabBar(true, true);
    if (auto nav = navigationController()) {
        nav->setToolbarHidden(true, false);
        nav->setNavigationBarHidden(true, false);
    }
    // Built again each time because the reader may return from SignInController logged in, which
    // changes the user part of the path. It is stored so that the retry alert can send the same
    // request.
    signRequest_ = signRequestForCurrentUser();
    loadRequest(signRequest_);
}

void UserSignWebViewController::viewDidDisappear(bool animated) {
    QmWebViewController::viewDidDisappear(animated);
    // The page also disappears when another one is pushed over it. In that case the load and its
    // HUD go on; only removal from the parent stops them.
    if (!isMovingFromParentViewController()) return;
    if (webView()) webView()->stopLoading();
    loadingView_.closeAll();
}

void UserSignWebViewController::optionExecute() {
    if (auto nav = navigationController())
        nav->pushViewController(QmWebViewController::initWithURLRequest(rankRequestForCurrentUser()), true);
}

void UserSignWebViewController::backLastPage() {
    // Set before the pop, so that a load failing while the page goes away raises no retry alert.
    isBack_ = true;
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

bool UserSignWebViewController::webView_shouldStartLoadWithRequest_navigationType(platform::WebView&,
                                                                                  const URLRequest&,
                                                                                  platform::WebViewNavigationType type) {
    // Only a navigation of type Reload is held back for a logged-out reader, and it is answered
    // with the login prompt. Other types pass, so the page itself can still be viewed without a
    // login.
    if (type == platform::WebViewNavigationType::Reload && !AppGlobalData::shareAppGlobalData()->user()->isLogin()) {
        Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
            std::string("亲，登录后才可以签到哦！"), std::string("提示"), kLoginAlertTag, std::string("取消"),
            std::string("去登录"), std::static_pointer_cast<UserSignWebViewController>(shared_from_this()));
        return false;
    }
    return true;
}

void UserSignWebViewController::webViewDidStartLoad(platform::WebView&) {
    // A web view can report several starts for one page, for instance for frames, so the flag lets
    // only the first show a HUD. Only viewDidLoad and the retry set it again; the reload of a
    // later appearance runs without a HUD.
    if (!shouldShowLoadingView_) return;
    loadingView_.show("加载中...");
    shouldShowLoadingView_ = false;
}

void UserSignWebViewController::webViewDidFinishLoad(platform::WebView&) { loadingView_.close(); }

void UserSignWebViewController::webView_didFailLoadWithError(platform::WebView&, const platform::WebError& error) {
    // Closed before the checks below, so the HUD also goes when the error is passed over in
    // silence.
    loadingView_.close();
    if (error.code == 101 || isBack_) return;
    Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
        std::string("网络错误，是否重新加载..."), std::string("提示"), kReloadAlertTag, std::string("取消"),
        std::string("刷新"), std::static_pointer_cast<UserSignWebViewController>(shared_from_this()));
}

void UserSignWebViewController::alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) {
    // Button 1 is the one that goes on, to the login screen or the reload; any other index just
    // ends the alert.
    if (buttonIndex != 1) return;
    if (alert.tag() == kLoginAlertTag) {
        if (auto nav = navigationController()) nav->pushViewController(SignInController::init(), true);
    } else if (alert.tag() == kReloadAlertTag) {
        // Has to be set before the load, or webViewDidStartLoad would show no HUD for the retry.
        shouldShowLoadingView_ = true;
        loadRequest(signRequest_);
    }
}
