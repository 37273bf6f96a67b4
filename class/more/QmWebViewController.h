#pragma once
// The in-app web page: one address in a web view under a top bar whose back button leaves the page,
// whose title is the document's and whose option button shows when it was given a title before the page
// was loaded. The "kuvapplink:becomevip" link opens the VIP offer (or the login screen for a reader who
// is not logged in); the page reloads once at midnight; the owner may follow the web view's events as its
// delegate. The page keeps a browser toolbar (back, forward, reload or stop, share) in line with the web
// view, though the bars that would carry it stay hidden here.
#include <memory>
#include <string>
#include <vector>

#include "class/common/TopBarView.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/WebView.h"

namespace platform {
class BarButtonItem;
class DocumentInteractionController;
}  // namespace platform

class QmWebViewController : public platform::ViewController, public TopBarViewDelegate {
public:
    static constexpr double kTopBarHeight = 45;
    static constexpr const char* kBecomeVipLink = "kuvapplink:becomevip";
    ~QmWebViewController() override;
    static std::shared_ptr<QmWebViewController> initWithURL(const std::string& url);
    static std::shared_ptr<QmWebViewController> initWithURLRequest(const platform::URLRequest& request);

    const std::string& url() const { return request_.url; }
    const platform::URLRequest& request() const { return request_; }
    // Null until the view is loaded.
    const std::shared_ptr<platform::WebView>& webView() const { return webView_; }
    const std::shared_ptr<TopBarView>& topBarView() const { return topBar_; }
    // The top bar's option button title; only a title set before the view is loaded shows the button.
    void setOptionBtnTitle(const std::string& title) { optionTitle_ = title; }
    const std::string& optionBtnTitle() const { return optionTitle_; }
    // Stops the current load and loads the request.
    void loadRequest(const platform::URLRequest& request);

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // The top bar's back button: stops loading and leaves the page.
    void backLastPage() override;
    void doBack();            // pops the page
    void doneButtonTapped();  // dismisses a presented page

    // The browser toolbar. Each button is made on first use.
    std::shared_ptr<platform::BarButtonItem> backBarButtonItem();
    std::shared_ptr<platform::BarButtonItem> forwardBarButtonItem();
    std::shared_ptr<platform::BarButtonItem> refreshBarButtonItem();
    std::shared_ptr<platform::BarButtonItem> stopBarButtonItem();
    std::shared_ptr<platform::BarButtonItem> actionBarButtonItem();
    // Back and forward enabled as the web view can go; stop while loading, else reload; then share.
    void updateToolbarItems();
    const std::vector<std::shared_ptr<platform::BarButtonItem>>& toolbarItems() const { return toolbarItems_; }
    void goBackTapped();
    void goForwardTapped();
    void reloadTapped();
    void stopTapped();
    // The share sheet for the page's address: the file's options menu for a local file, else the
    // activity sheet with opening in the system browser and in Chrome.
    void actionButtonTapped(platform::BarButtonItem& sender);
    static constexpr const char* kOpenInBrowserActivity = "kuv.openInBrowser";
    static constexpr const char* kOpenInChromeActivity = "kuv.openInChrome";

    // The web view's events, seen before the owner's delegate hears them.
    void loadStarted(platform::WebView& webView);
    void loadFinished(platform::WebView& webView);
    void loadFailed(platform::WebView& webView, const platform::WebError& error);

    // The owner's delegate: it hears the web view's events and has the last word on each load.
    void setDelegate(std::weak_ptr<platform::WebViewDelegate> d) { delegate_ = std::move(d); }
    const std::weak_ptr<platform::WebViewDelegate>& delegate() const { return delegate_; }
    // The midnight check, each second: at 00:00:00 (device time) the page reloads once and the check
    // stops. reloadSelfAt takes the time to check (seconds since 1970).
    void reloadSelf();
    bool reloadSelfAt(double now);
    bool midnightTimerRunning() const { return timer_ != nullptr; }
    // The link handling of a load about to start; answers whether it may start.
    bool shouldStartLoad(platform::WebView& webView, const platform::URLRequest& request, platform::WebViewNavigationType type);

protected:
    // Whether loadView loads the page's own address (subclasses that load on appearing say no).
    virtual bool loadsOnLoad() const { return true; }

private:
    platform::URLRequest request_;
    std::string optionTitle_;
    std::shared_ptr<platform::WebView> webView_;
    std::shared_ptr<TopBarView> topBar_;
    std::weak_ptr<platform::WebViewDelegate> delegate_;
    std::shared_ptr<platform::WebViewDelegate> linkHandler_;
    std::shared_ptr<platform::Timer> timer_;
    std::shared_ptr<platform::BarButtonItem> backItem_, forwardItem_, refreshItem_, stopItem_, actionItem_;
    std::vector<std::shared_ptr<platform::BarButtonItem>> toolbarItems_;
    std::shared_ptr<platform::DocumentInteractionController> documentController_;
};
