#pragma once
// The bank's payment page of one online-bank order ("支付页面"), shown in a web view. The back button
// does not simply leave: it asks the server whether the order was paid and reports the outcome; when the
// bank page leads on its own to the service's web home page, the page returns to the root screen.
//
// Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "class/common/TopBarView.h"
#include "class/common/TqAlertView.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "class/common/OwnedBusyHUDs.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/WebView.h"

class ValidatePayStateService;

class vipWebViewController : public platform::ViewController,
                             public TopBarViewDelegate,
                             public HttpBaseServiceDelegate,
                             public platform::WebViewDelegate,
                             public TqAlertViewDelegate {
public:
    using Text = std::optional<std::string>;
    static constexpr const char* kTitle = "支付页面";
    static constexpr const char* kNoAddressText = "请求的url,失败或者缺少参数";
    static constexpr const char* kCheckingText = "正在检查支付结果";
    static constexpr const char* kLoadingText = "数据加载中";
    static constexpr const char* kNetworkText = "网络延迟，请退出后再登录尝试…";
    static constexpr long kFailedAlertTag = 109009;
    static constexpr long kNotPaidAlertTag = 1090000;
    static constexpr long kOtherStateAlertTag = 109789;

    // The page for the bank page's address (none: an empty page and a notice) and the order's id.
    static std::shared_ptr<vipWebViewController> initWithUrl_order_id(const Text& url, const Text& orderId);
    ~vipWebViewController() override;

    // The service's web home page, where the bank page leads when the payment is over.
    static std::string webHomePage();

    void viewWillAppear(bool animated) override;
    void backLastPage() override;
    void checkPayStatesOrderID(const std::string& orderId);

    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;
    void alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) override;

    bool webView_shouldStartLoadWithRequest_navigationType(platform::WebView& webView,
                                                           const platform::URLRequest& request,
                                                           platform::WebViewNavigationType type) override;
    void webViewDidStartLoad(platform::WebView& webView) override;
    void webViewDidFinishLoad(platform::WebView& webView) override;
    void webView_didFailLoadWithError(platform::WebView& webView, const platform::WebError& error) override;

    const Text& orderId() const { return orderId_; }

    std::shared_ptr<platform::WebView> webView;
    std::shared_ptr<ValidatePayStateService> payStatesService;
    std::shared_ptr<TopBarView> topNav;

private:
    // The busy HUDs of its requests, closed with the screen when it goes before their replies.
    OwnedBusyHUDs busyHUDs_;
    void popToRoot();
    void showAlert(const std::string& message, long tag);

    Text orderId_;
};
