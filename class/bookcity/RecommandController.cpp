/*
 * Shows a web page of the service below a bar of its own and steers it through the web view's
 * callbacks. Each navigation passes decideLink, which compares it with requestURL; the result is a
 * comic id to remember, an address to open in a new page, or nothing. A failed load brings up a
 * reload button over the page, and its tap runs loadWebView again. Two fields carry state over to
 * a later failure: a comicId that is not empty keeps the reload button away, and loadInteger
 * counts the loads started.
 */
#include "class/bookcity/RecommandController.h"

#include "class/bookcity/WebViewViewController.h"
#include "class/service/SystemConfig.h"
#include "class/common/UserConfig.h"
#include "class/common/Utility.h"
#include "class/model/SpecialModel.h"
#include "class/search/ComicSearchController.h"
#include "class/common/AppServices.h"
#include "platform/media/Image.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TabBarController.h"

using namespace platform;

namespace {
// viewWillAppear and viewWillDisappear both pass this constant, so the begin and the end of a
// logged page view carry the same name.
constexpr const char* kPageName = "推荐页";

std::vector<std::string> splitAtDoubleSlash(const std::string& text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t at; (at = text.find("//", start)) != std::string::npos; start = at + 2) pieces.push_back(text.substr(start, at - start));
    pieces.push_back(text.substr(start));
    return pieces;
}
}  // namespace

RecommandController::~RecommandController() {
    // The web view is shared and may outlive the page; without a delegate its late callbacks reach
    // nobody. It is null when the view never loaded.
    if (webView) webView->setDelegate({});
}

void RecommandController::loadView() {
    const Rect screen = Screen::mainScreen().bounds();
    auto root = View::create(Rect(0, 0, screen.size.width, screen.size.height));
    root->setBackgroundColor(Color::white(245.0 / 255.0));
    // Top 20 plus height 45 ends at 65, where the web view and the reload button begin; the three
    // values have to change together.
    topView = View::create(Rect(0, 20, screen.size.width, 45));
    topView->setBackgroundColor(Color::rgb255(110, 168, 24));
    auto title = Label::create(Rect(70, 0, screen.size.width - 140, 45));
    title->setText("推荐");
    title->setTextAlignment(TextAlignment::Center);
    title->setTextColor(Color::white());
    topView->addSubview(title);
    auto search = Button::create(Rect(screen.size.width - 60, 6, 50, 32));
    search->setTitle("搜索");
    search->setTitleColor(Color::white());
    // The button belongs to the page's own view tree, so a strong pointer in its handler would
    // make the page keep itself alive.
    std::weak_ptr<RecommandController> weak = self();
    search->addTarget(self(), [weak](Control&) { if (auto p = weak.lock()) p->searchBtn(); }, kControlEventTouchUpInside);
    topView->addSubview(search);
    root->addSubview(topView);
    setView(root);
}

void RecommandController::viewDidLoad() {
    // Must be set before loadWebView, which loads this address; decideLink later compares links
    // with it as well.
    requestURL = SystemConfig::getWebSiteBase() + kStartPath;
    const double h = Screen::mainScreen().bounds().size.height;
    webView = WebView::create(Rect(0, 65, 320, h - 48 - 45));
    webView->setBackgroundColor(Color::black());
    loadWebView();
}

void RecommandController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    auto app = AppServices::shared();
    if (app && app->taviTabBarController()) app->taviTabBarController()->hideTabBar(false, true);
    // Each appearance replaces the frame from viewDidLoad with one 3 points taller: on a 568-point
    // screen 478 instead of 568 - 48 - 45 = 475.
    if (webView) webView->setFrame(Rect(0, 65, 320, Screen::mainScreen().bounds().size.height - 48 - 45 + 3));
    AnalyticsSdk::beginLogPageView(kPageName);
}

void RecommandController::viewWillDisappear(bool animated) {
    AnalyticsSdk::endLogPageView(kPageName);
    ViewController::viewWillDisappear(animated);
}

// Serves the first load and every tap on the reload button, so its steps must bear repeating: the
// web view is added to the page only while it has no parent.
void RecommandController::loadWebView() {
    ++loadInteger;
    webView->setScalesPageToFit(true);
    webView->setDelegate(std::static_pointer_cast<WebViewDelegate>(self()));
    webView->loadRequest(URLRequest::requestWithURL(requestURL));
    if (!webView->superview()) view()->addSubview(webView);
    auto app = AppServices::shared();
    if (app && UserConfig::shareUserConfigInstance()->isWarming2G3G()) {
        // The count lives in the application object and so spans several pages. It rises with each
        // load while the setting is on, whatever the network, and the warning can show only while
        // the new count is at most 1.
        app->setComeinAppRecommandWarm(app->comeinAppRecommandWarm() + 1);
        if (app->comeinAppRecommandWarm() <= 1 && !Utility::isExistenceWifi() && Utility::isExistenceNetwork())
            Utility::requestAlertMessage_withTtle_withDelegate(kDataWarning, std::nullopt, {});
    }
}

// The button is built at the first failure and afterwards found by its tag. Only its text is
// chosen anew each time, as the network may have gone or come back in between.
void RecommandController::webViewLoadFail() {
    auto reload = std::dynamic_pointer_cast<Button>(view()->viewWithTag(kReloadTag));
    const Rect v = view()->frame();
    if (!reload) {
        reload = Button::create(Rect(v.origin.x, 65, v.size.width, v.size.height - 93));
        reload->setTag(kReloadTag);
        reload->setBackgroundColor(Color::white(245.0 / 255.0));
        auto logo = Image::named("notnetworklogo");
        reload->setImage(logo);
        std::weak_ptr<RecommandController> weak = self();
        reload->addTarget(self(), [weak](Control&) { if (auto p = weak.lock()) p->loadWebView(); }, kControlEventTouchUpInside);
        const double imageH = logo ? logo->height() : 100;
        // Puts the text 2 points below a logo centred in the button: with a button height of 475
        // and a logo height of 100 that is (475 + 100) / 2 + 2 = 289.5.
        auto label = Label::create(Rect(0, (reload->frame().size.height + imageH) / 2 + 2, v.size.width, 30));
        label->setTag(1);
        label->setFont(Font::named("Helvetica", 13));
        label->setTextColor(Color::white(148.0 / 255.0));
        label->setTextAlignment(TextAlignment::Center);
        reload->addSubview(label);
        view()->addSubview(reload);
    }
    if (auto label = std::dynamic_pointer_cast<Label>(reload->viewWithTag(1)))
        label->setText(Utility::isExistenceNetwork() ? "点击屏幕，重新加载" : "网络断开，检查网络");
    reload->setHidden(false);
    // The web view shares the same parent and would otherwise be able to cover the button.
    view()->bringSubviewToFront(reload);
}

void RecommandController::searchBtn() {
    if (auto nav = navigationController()) nav->pushViewController(ComicSearchController::init(), true);
}

RecommandController::LinkDecision RecommandController::decideLink(const std::string& url, const std::string& startUrl) {
    LinkDecision d;
    if (url == startUrl) return d;
    const auto pieces = splitAtDoubleSlash(url);
    if (url.find("http:") == std::string::npos) {
        d.comicId = pieces.size() > 1 ? pieces[1] : std::string();
        return d;
    }
    // A link without a host and a path around its "//" names nothing to open.
    if (pieces.size() < 3) return d;
    d.open = pieces[1] + pieces[2];
    return d;
}

// Answers true on every path, so the web view goes on with the navigation even when a link was
// also opened in a page of its own.
bool RecommandController::webView_shouldStartLoadWithRequest_navigationType(WebView&, const URLRequest& request,
                                                                            WebViewNavigationType) {
    if (request.url.empty()) {
        webViewLoadFail();
        return true;
    }
    const LinkDecision d = decideLink(request.url, requestURL);
    if (d.comicId) {
        // An empty id overwrites an earlier one too, and a later failure then shows the reload
        // button again. Links to open leave comicId as it is.
        comicId = *d.comicId;
        if (!comicId.empty())
            if (auto reload = view()->viewWithTag(kReloadTag)) reload->setHidden(true);
    } else if (d.open) {
        auto model = std::make_shared<SpecialModel>();
        model->link_url = *d.open;
        auto page = WebViewViewController::initWithObj(model);
        page->setHidesBottomBarWhenPushed(true);
        if (auto nav = navigationController()) nav->pushViewController(page, true);
    }
    return true;
}

void RecommandController::webViewDidFinishLoad(WebView&) {
    if (auto reload = view()->viewWithTag(kReloadTag)) reload->setHidden(true);
}

void RecommandController::webView_didFailLoadWithError(WebView&, const WebError&) {
    auto app = AppServices::shared();
    const bool online = Utility::isExistenceNetwork();
    if (!online && app) app->openLumoView_DelayTime(kNoNetwork, 2);
    // After a link with a comic id the page already shown stays uncovered when a load fails.
    if (comicId.empty()) {
        webViewLoadFail();
        // From the fourth load on, the message also appears while a network exists; the test for
        // online keeps it from showing twice, as the offline case was handled above.
        if (online && loadInteger > 3 && app) app->openLumoView_DelayTime(kNoNetwork, 2);
    }
}
