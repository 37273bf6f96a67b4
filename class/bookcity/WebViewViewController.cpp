/*
 * Shows a web address under a bar of its own and steps in when a link on it is tapped. initWithObj
 * lays out the views, makes the new page the delegate of both, and only then sends the address
 * that addressForModel builds from the model. From there the web view drives the page: a tapped
 * link passes through the should-start callback, where comicIdInLink settles which comic opens in
 * its place. The load callbacks share loadHUDs_ with initWithObj, which puts up the first notice
 * itself.
 */
#include "class/bookcity/WebViewViewController.h"

#include "class/common/AppGlobalData.h"
#include "class/service/SystemConfig.h"
#include "platform/net/WebAddress.h"
#include "class/detail/ComicHomePageController2.h"
#include "class/model/ComicInfoDTO.h"
#include "class/model/SpecialModel.h"
#include "class/model/User.h"
#include "class/service/BaseWebService.h"
#include "class/common/AppServices.h"
#include "platform/foundation/Log.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TabBarController.h"

using namespace platform;

namespace {

constexpr double kWebPageTopBarHeight = 64;
// Two URL-encoded vertical bars, less the last digit, as they follow the id in a mobile comic link.
constexpr std::string_view kWebPageEncodedBars = "%7C%7";

// Empty when there is no global data, no user, or a user without a key, so the caller can build
// with it unchecked.
std::string webPageUserKey() {
    auto global = AppGlobalData::shareAppGlobalData();
    auto user = global ? global->user() : nullptr;
    return user ? user->key().value_or(std::string()) : std::string();
}

}  // namespace

// The page is held by a shared pointer before anything is wired, because both delegates are handed
// over as shared pointers to it. A null model leaves the title unset and the web view empty:
// nothing is requested and no notice shows.
std::shared_ptr<WebViewViewController> WebViewViewController::initWithObj(const std::shared_ptr<SpecialModel>& model) {
    auto page = std::make_shared<WebViewViewController>();
    const Rect screen = Screen::mainScreen().bounds();
    auto view = page->view();
    view->setBackgroundColor(Color::white());

    page->topBar = TopBarView::initWithFrame(Rect(0, 0, screen.size.width, kWebPageTopBarHeight));
    page->topBar->setDelegate(std::static_pointer_cast<TopBarViewDelegate>(page));
    if (page->topBar->title() && model) page->topBar->title()->setText(model->title);
    view->addSubview(page->topBar);
    // Placed in the bar's own coordinates, the line covers its bottom 2 points: 62 to 64 in a bar
    // 64 high.
    auto line = View::create(Rect(0, page->topBar->frame().size.height - 2, screen.size.width, 2));
    line->setBackgroundColor(Color::rgb255(124, 172, 22));
    page->topBar->addSubview(line);

    page->webView = WebView::create(
        Rect(0, kWebPageTopBarHeight, screen.size.width, screen.size.height - kWebPageTopBarHeight));
    page->webView->setDelegate(std::static_pointer_cast<WebViewDelegate>(page));
    page->webView->setUserInteractionEnabled(true);
    view->addSubview(page->webView);

    if (model) {
        page->webView->loadRequest(URLRequest::requestWithURL(addressForModel(*model)));
        // The notice comes with the request: the web engine may take seconds to start before the load
        // itself begins, and the page shows nothing until then.
        page->loadHUDs_.show(kLoadingText);
    }
    return page;
}

std::string WebViewViewController::addressForModel(const SpecialModel& model) {
    // Escaped once up front, since both branches below append it as it stands.
    const std::string key = BaseWebService::escapeQueryValue(webPageUserKey());
    // A whole address already carries its query. It comes from a reply: the login key, which spends the
    // account's coins, goes only to the service's own web site.
    if (model.urlContainsInfo)
        return platform::sameWebOrigin(model.link_url, SystemConfig::getWebSiteBase()) ? model.link_url + "&key=" + key
                                                                                        : model.link_url;
    // The topic id and flag come from the reply: escaped so that they cannot add parameters.
    std::string url = SystemConfig::getWebSiteBase() + kTopicPagePath + "?special_id=" +
                      BaseWebService::escapeQueryValue(model.spId) +
                      "&is_comment=" + BaseWebService::escapeQueryValue(model.is_comment);
    // With spId 12 and is_comment 1 the query reads special_id=12, is_comment=1, then the key;
    // with another flag it ends after is_comment.
    if (model.is_comment == "1") url += "&key=" + key;
    return url;
}

// The C of "Ctype" is also the last digit of the second encoded bar, so the cut there leaves the
// bars one character short. From "id=123%7C%7Ctype=1" the piece taken is "123%7C%7", and dropping
// the bars gives "123".
std::optional<std::string> WebViewViewController::comicIdInLink(const std::string& url) {
    const size_t idAt = url.find("id=");
    if (idAt == std::string::npos) return std::nullopt;
    const size_t start = idAt + 3;
    const size_t end = url.find("Ctype", start);
    if (end == std::string::npos) return std::nullopt;
    std::string id = url.substr(start, end - start);
    if (id.find(kWebPageEncodedBars) == std::string::npos) return std::nullopt;
    std::string bare;
    size_t from = 0;
    // Copies the stretches between the bars. In "123%7C%7" the bars are found at 3, so "123" is
    // copied and from moves to 8, the end, which leaves nothing for the append after the loop.
    for (size_t at; (at = id.find(kWebPageEncodedBars, from)) != std::string::npos;
         from = at + kWebPageEncodedBars.size())
        bare.append(id, from, at - from);
    bare.append(id, from, std::string::npos);
    id = std::move(bare);
    // Nothing left is no comic to open.
    if (id.empty()) return std::nullopt;
    return id;
}

// Runs on each return to the page too, so the tab bar is hidden again after a comic's detail page
// is popped.
void WebViewViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (auto app = AppServices::shared(); app && app->taviTabBarController())
        app->taviTabBarController()->hideTabBar(true, true);
}

void WebViewViewController::backLastPage() {
    log("返回按钮");
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

// True lets the web view load the address, false drops it. Only tapped links are examined; other
// navigation goes ahead.
bool WebViewViewController::webView_shouldStartLoadWithRequest_navigationType(WebView& /*webView*/,
                                                                              const URLRequest& request,
                                                                              WebViewNavigationType type) {
    if (type != WebViewNavigationType::LinkClicked) return true;
    logf(LogLevel::Info, "url =====  %s", request.url.c_str());
    if (request.url.find(SystemConfig::getWebSiteBase() + "/c/") == std::string::npos) return true;

    // A comic's mobile page: its detail page opens here instead.
    const auto comicId = comicIdInLink(request.url);
    // A link under /c/ without a readable id is dropped as well: it neither loads nor opens a
    // detail page.
    if (!comicId) return false;
    auto dto = ComicInfoDTO::init();
    dto->setComicId(*comicId);
    auto detail = ComicHomePageController2::initWithComicInfoDTO(dto);
    if (auto app = AppServices::shared(); app && app->taviTabBarController())
        app->taviTabBarController()->hideTabBar(true, true);
    if (auto nav = navigationController()) nav->pushViewController(detail, true);
    return false;
}

// The notice from initWithObj may still be up when the load starts, so another is shown only if
// none is open.
void WebViewViewController::webViewDidStartLoad(WebView& /*webView*/) {
    if (loadHUDs_.open() == 0) loadHUDs_.show(kLoadingText);
}

void WebViewViewController::webViewDidFinishLoad(WebView& /*webView*/) { loadHUDs_.closeAll(); }

void WebViewViewController::webView_didFailLoadWithError(WebView& /*webView*/, const WebError& /*error*/) {
    loadHUDs_.closeAll();
}

void WebViewViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    // A detail page pushed on top also makes this page disappear, but it stays on the stack, so
    // its load and notice are left alone.
    if (!isMovingFromParentViewController()) return;
    if (webView) webView->stopLoading();
    loadHUDs_.closeAll();
}
