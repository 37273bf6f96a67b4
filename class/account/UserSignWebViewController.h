#pragma once
// The daily sign-in page: the service's sign-in web page for the current user (or "-2" when nobody is
// logged in) and device, reloaded on every appearance, with a top-bar button to the sign-in ranking. A
// logged-out reader who tries to sign in is asked to log in first.
#include "class/common/OwnedBusyHUDs.h"
#include <memory>

#include "class/common/TqAlertView.h"
#include "class/more/QmWebViewController.h"

class AppServices;

class UserSignWebViewController : public QmWebViewController,
                                  public platform::WebViewDelegate,
                                  public TqAlertViewDelegate {
public:
    static constexpr long kLoginAlertTag = 1221;
    static constexpr long kReloadAlertTag = 2112;
    static constexpr double kTimeout = 10;
    static std::shared_ptr<UserSignWebViewController> init();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // Popped: the busy HUD of a load still under way goes with the page (its end never comes).
    void viewDidDisappear(bool animated) override;
    void optionExecute() override;
    void backLastPage() override;
    bool webView_shouldStartLoadWithRequest_navigationType(platform::WebView& webView,
                                                           const platform::URLRequest& request,
                                                           platform::WebViewNavigationType type) override;
    void webViewDidStartLoad(platform::WebView& webView) override;
    void webViewDidFinishLoad(platform::WebView& webView) override;
    void webView_didFailLoadWithError(platform::WebView& webView, const platform::WebError& error) override;
    void alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) override;

    // The addresses for the current login state.
    static platform::URLRequest signRequestForCurrentUser();
    static platform::URLRequest rankRequestForCurrentUser();
    const platform::URLRequest& signRequest() const { return signRequest_; }
    bool shouldShowLoadingView() const { return shouldShowLoadingView_; }
    bool isBack() const { return isBack_; }

protected:
    bool loadsOnLoad() const override { return false; }

private:
    std::weak_ptr<AppServices> appDelegate_;
    platform::URLRequest signRequest_;
    bool shouldShowLoadingView_ = false;
    bool isBack_ = false;
    // The busy HUD of the page's load: it goes with the page.
    OwnedBusyHUDs loadingView_;
};
