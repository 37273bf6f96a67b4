#pragma once
// The older recommendation page: the service's recommendation web page in a web view, a one-per-run
// warning about mobile-data costs, a reload button over a page that failed, links handed on to a web
// page, and a search button that opens the older search page.
//
// Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/ViewController.h"
#include "platform/uikit/WebView.h"

class RecommandController : public platform::ViewController, public platform::WebViewDelegate {
public:
    static constexpr long kReloadTag = 777;
    static constexpr const char* kStartPath = "/z/zt/overtheair/recommend.html";
    static constexpr const char* kDataWarning =
        "你正在使用2G/3G网络观看可能产生大量的流量费（运营商收取），建议你使用Wi-Fi网络";
    static constexpr const char* kNoNetwork = "网络死掉了，请揉捏客户端或刷新重试";

    static std::shared_ptr<RecommandController> init() { return std::make_shared<RecommandController>(); }
    ~RecommandController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void loadWebView();
    void webViewLoadFail();
    void searchBtn();

    // What a link asks for: nothing (the start page, or a web link of fewer than three pieces around
    // "//"), a comic id (the page's own scheme) or an address to open.
    struct LinkDecision {
        std::optional<std::string> comicId;
        std::optional<std::string> open;
    };
    static LinkDecision decideLink(const std::string& url, const std::string& startUrl);

    bool webView_shouldStartLoadWithRequest_navigationType(platform::WebView&, const platform::URLRequest& request,
                                                           platform::WebViewNavigationType) override;
    void webViewDidFinishLoad(platform::WebView&) override;
    void webView_didFailLoadWithError(platform::WebView&, const platform::WebError&) override;

    std::shared_ptr<platform::WebView> webView;
    std::string requestURL;
    std::string comicId;
    int64_t loadInteger = 0;
    std::shared_ptr<platform::View> topView;

private:
    std::shared_ptr<RecommandController> self() {
        return std::static_pointer_cast<RecommandController>(shared_from_this());
    }
};
