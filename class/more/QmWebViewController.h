#pragma once
// The in-app web page: one address in a web view under a top bar whose back button leaves the page and
// whose option button shows once it has a title. The "kuvapplink:becomevip" link opens the VIP offer (or
// the login screen for a reader who is not logged in); the page reloads once at midnight; the owner may
// follow the web view's events as its delegate.
#include <memory>
#include <string>

#include "class/common/TopBarView.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/WebView.h"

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
    // Shows the top bar's option button with this title.
    void setOptionBtnTitle(const std::string& title);
    // Stops the current load and loads the request.
    void loadRequest(const platform::URLRequest& request);

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void backLastPage() override;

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
};
