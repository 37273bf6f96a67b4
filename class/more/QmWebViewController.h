#pragma once
// The in-app web page: one address in a web view under a title bar. Its buttons and title handling
// come with the more page's screens; until then the page loads the address it was opened with.
#include <memory>
#include <string>

#include "platform/uikit/ViewController.h"

namespace platform {
class WebView;
}

class QmWebViewController : public platform::ViewController {
public:
    static std::shared_ptr<QmWebViewController> initWithURL(const std::string& url);

    const std::string& url() const { return url_; }
    // Null until the view is loaded.
    const std::shared_ptr<platform::WebView>& webView() const { return webView_; }

    void loadView() override;

private:
    std::string url_;
    std::shared_ptr<platform::WebView> webView_;
};
