#pragma once
// The in-app web page: one address in a web view under a top bar whose back button leaves the page and
// whose option button shows once it has a title. The more page's own handling of titles and links comes
// with the more page's screens.
#include <memory>
#include <string>

#include "class/common/TopBarView.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/WebView.h"

class QmWebViewController : public platform::ViewController, public TopBarViewDelegate {
public:
    static constexpr double kTopBarHeight = 45;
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
    void backLastPage() override;

protected:
    // Whether loadView loads the page's own address (subclasses that load on appearing say no).
    virtual bool loadsOnLoad() const { return true; }

private:
    platform::URLRequest request_;
    std::string optionTitle_;
    std::shared_ptr<platform::WebView> webView_;
    std::shared_ptr<TopBarView> topBar_;
};
