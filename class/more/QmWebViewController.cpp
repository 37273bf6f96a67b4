/*
 * Shows a web page under its own top bar and reloads it once at midnight. Web view events arrive
 * at a small link handler, which passes them to the page; the page updates the network indicator,
 * title and toolbar and then tells the owner's delegate. A tap on the membership link also opens
 * the payment page or the sign-in page. A request can be given before or after the view exists.
 * The network indicator and the tab bar belong to the whole application, so the page resets them
 * when it leaves.
 */
#include "class/more/QmWebViewController.h"

#include "class/common/AppGlobalData.h"
#include "class/common/Routes.h"
#include "class/model/User.h"
#include "class/pay/VipPayViewController2.h"
#include "class/common/AppServices.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/Log.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"

using namespace platform;

namespace {
// The web view's delegate: the page's link handling, and the owner's delegate hears every event.
class LinkHandler : public WebViewDelegate {
public:
    // Holds the page weakly, since the page itself keeps this handler in linkHandler_; a strong
    // pointer would be a cycle and the destructor would not run.
    explicit LinkHandler(std::weak_ptr<QmWebViewController> page) : page_(std::move(page)) {}
    bool webView_shouldStartLoadWithRequest_navigationType(WebView& w, const URLRequest& r, WebViewNavigationType t) override {
        auto page = page_.lock();
        // With the page gone nobody is left to decide, so the load is allowed.
        return page ? page->shouldStartLoad(w, r, t) : true;
    }
    void webViewDidStartLoad(WebView& w) override {
        if (auto page = page_.lock()) page->loadStarted(w);
    }
    void webViewDidFinishLoad(WebView& w) override {
        if (auto page = page_.lock()) page->loadFinished(w);
    }
    void webView_didFailLoadWithError(WebView& w, const WebError& e) override {
        if (auto page = page_.lock()) page->loadFailed(w, e);
    }

private:
    std::weak_ptr<QmWebViewController> page_;
};
}  // namespace

QmWebViewController::~QmWebViewController() {
    // The run of the timer does not depend on the page, so it has to be stopped here unless the
    // midnight reload already did it.
    if (timer_) timer_->invalidate();
    if (webView_) {
        // The load is stopped and the delegate removed before the web view is let go, so no event
        // is sent to a page being destroyed.
        webView_->stopLoading();
        webView_->setDelegate({});
    }
    // A load cut short here reports no end to the page, and the indicator would otherwise stay on.
    Application::sharedApplication().setNetworkActivityIndicatorVisible(false);
}

void QmWebViewController::loadStarted(WebView& webView) {
    Application::sharedApplication().setNetworkActivityIndicatorVisible(true);
    updateToolbarItems();
    if (auto d = delegate_.lock()) d->webViewDidStartLoad(webView);
}

void QmWebViewController::loadFinished(WebView& webView) {
    Application::sharedApplication().setNetworkActivityIndicatorVisible(false);
    const std::string documentTitle = webView.stringByEvaluatingJavaScriptFromString("document.title");
    // The controller's title is filled only when empty, so a title set by the owner stays. The top
    // bar follows the document title after each finished load.
    if (title().empty()) setTitle(documentTitle);
    if (topBar_ && topBar_->title()) topBar_->title()->setText(documentTitle);
    updateToolbarItems();
    if (auto d = delegate_.lock()) d->webViewDidFinishLoad(webView);
}

void QmWebViewController::loadFailed(WebView& webView, const WebError& error) {
    Application::sharedApplication().setNetworkActivityIndicatorVisible(false);
    updateToolbarItems();
    if (auto d = delegate_.lock()) d->webView_didFailLoadWithError(webView, error);
}

// Answers whether the web view may load the request. The membership link counts only when tapped,
// not when a script or redirect leads there. The answer comes from the owner's delegate, or is
// true without one, whichever link it was.
bool QmWebViewController::shouldStartLoad(WebView& webView, const URLRequest& request, WebViewNavigationType type) {
    log(LogLevel::Info, "web page load: " + request.url);
    if (type == WebViewNavigationType::LinkClicked && request.url == kBecomeVipLink) {
        if (AppGlobalData::shareAppGlobalData()->user()->isLogin()) {
            auto vip = VipPayViewController2::init();
            vip->setBackType(0);
            if (auto nav = navigationController()) nav->pushViewController(vip, true);
        } else {
            // The sign-in page may be missing, in which case nothing is presented.
            if (auto signIn = Routes::signIn(0, 0)) presentViewController(signIn, true);
        }
    }
    if (auto d = delegate_.lock()) return d->webView_shouldStartLoadWithRequest_navigationType(webView, request, type);
    return true;
}

void QmWebViewController::reloadSelf() { reloadSelfAt(DateFormat::now()); }

// Takes the time as an argument, so the midnight rule can be run with any moment. Answers true
// only when it ended the timer: 23:59:59 does nothing, 00:00:00 reloads.
bool QmWebViewController::reloadSelfAt(double now) {
    if (!timer_) return false;
    if (DateFormat::formatDate(now, "HH:mm:ss") != "00:00:00") return false;
    if (webView_) webView_->reload();
    // Dropping the timer makes this a single reload: later calls stop at the first check, until
    // loadView schedules a new timer.
    timer_->invalidate();
    timer_.reset();
    return true;
}

void QmWebViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    auto nav = navigationController();
    if (nav) nav->setToolbarHidden(false, animated);  // a phone's toolbar first comes up…
    // Hides the tab bar while the page is up; viewWillDisappear brings it back, so the two calls
    // must stay paired.
    if (auto app = AppServices::shared(); app && app->taviTabBarController()) app->taviTabBarController()->hideTabBar(true, true);
    if (nav) {
        // …and is then made invisible and hidden with the navigation bar: the page's top bar stands in.
        nav->toolbar()->setAlpha(0);
        nav->setToolbarHidden(true, animated);
        nav->setNavigationBarHidden(true);
    }
}

void QmWebViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    if (auto nav = navigationController()) nav->setToolbarHidden(true, true);
    if (auto app = AppServices::shared(); app && app->taviTabBarController()) app->taviTabBarController()->hideTabBar(false, true);
}

void QmWebViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    // A load may still be running when the page is covered, and the indicator should not speak for
    // a page out of sight.
    Application::sharedApplication().setNetworkActivityIndicatorVisible(false);
}

std::shared_ptr<QmWebViewController> QmWebViewController::initWithURL(const std::string& url) {
    return initWithURLRequest(URLRequest::requestWithURL(url));
}

// Only stores the request; it is sent when loadView builds the web view.
std::shared_ptr<QmWebViewController> QmWebViewController::initWithURLRequest(const URLRequest& request) {
    auto controller = std::make_shared<QmWebViewController>();
    controller->request_ = request;
    return controller;
}

void QmWebViewController::loadView() {
    auto bounds = Screen::mainScreen().bounds();
    auto root = View::create(bounds);
    root->setBackgroundColor(Color::white());
    topBar_ = TopBarView::initWithFrame(Rect(0, 0, bounds.size.width, kTopBarHeight));
    topBar_->setDelegate(std::dynamic_pointer_cast<QmWebViewController>(shared_from_this()));
    if (auto option = topBar_->optionBtn()) {
        option->setTitle(optionTitle_);
        // Without an option title the button is hidden, so the title has to be set before the view
        // loads.
        option->setHidden(optionTitle_.empty());
    }
    webView_ = WebView::create(Rect(0, kTopBarHeight, bounds.size.width, bounds.size.height - kTopBarHeight));
    webView_->setBackgroundColor(Color::white());
    webView_->setScalesPageToFit(true);
    linkHandler_ = std::make_shared<LinkHandler>(std::static_pointer_cast<QmWebViewController>(shared_from_this()));
    // The delegate is set before the first request below, so that the start of that load is heard
    // too.
    webView_->setDelegate(linkHandler_);
    root->addSubview(webView_);
    root->addSubview(topBar_);
    setView(root);
    // An owner can turn off this first load through loadsOnLoad, and an empty address is not sent.
    if (loadsOnLoad() && !request_.url.empty()) webView_->loadRequest(request_);
    updateToolbarItems();
    // The repeating timer gets a weak pointer: a strong one would keep the page alive, and the
    // destructor that stops the timer would not be reached.
    std::weak_ptr<QmWebViewController> weak = std::static_pointer_cast<QmWebViewController>(shared_from_this());
    timer_ = Timer::scheduled(1.0, true, [weak](Timer&) {
        if (auto s = weak.lock()) s->reloadSelf();
    });
    // Checks at once instead of waiting for the first tick; it has to follow the scheduling,
    // because reloadSelfAt does nothing without a timer.
    reloadSelf();
}

void QmWebViewController::loadRequest(const URLRequest& request) {
    request_ = request;
    // Before the view exists the stored request is enough, as loadView picks it up. Afterwards the
    // running load is stopped first, so the old page does not finish over the new one.
    if (!webView_) return;
    webView_->stopLoading();
    webView_->loadRequest(request);
}

void QmWebViewController::backLastPage() {
    if (webView_) webView_->stopLoading();
    // A page with others below it on the stack is popped. The first page of a stack cannot be, so
    // it is dismissed if it was presented and otherwise stays.
    if (auto nav = navigationController(); nav && nav->viewControllers().size() > 1) {
        nav->popViewControllerAnimated(true);
    } else if (presentingViewController()) {
        dismissViewControllerAnimated(true);
    }
}
