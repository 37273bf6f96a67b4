/*
 * Declares two controllers that build their subviews in viewDidLoad and serve as delegates of
 * their own top bars. Each is made by a static factory that returns a shared pointer, and going
 * back ends in backLastPage.
 */
#pragma once
// Two small pages: the maker's other application (KuvProductViewController) and a notice shown as a
// web page (AfficheViewController). Whoever wants one creates it and pushes it.
#include <memory>
#include <string>

#include "class/common/TopBarView.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/WebView.h"

namespace platform {
class Label;
}

class KuvProductViewController : public platform::ViewController, public TopBarViewDelegate {
public:
    // The parameters have defaults, so callers can leave both out; neither changes the page.
    static std::shared_ptr<KuvProductViewController> initWithNibName_bundle(const std::string& nib = "",
                                                                           const std::string& bundle = "");
    void viewDidLoad() override;
    bool shouldAutorotate() override { return false; }
    void backLastPage() override;
    const std::shared_ptr<platform::Label>& title1() const { return title1_; }
    const std::shared_ptr<platform::Label>& title2() const { return title2_; }

private:
    // Null until viewDidLoad has run, so the accessors above can answer null.
    std::shared_ptr<platform::Label> title1_, title2_;
};

class AfficheViewController : public platform::ViewController, public TopBarViewDelegate {
public:
    static std::shared_ptr<AfficheViewController> initWithStringURL(const std::string& url);
    void viewDidLoad() override;
    bool shouldAutorotate() override { return false; }
    void backLastPage() override;
    const std::string& affichRequestURL() const { return url_; }
    const std::shared_ptr<platform::WebView>& afficheWebView() const { return webView_; }

private:
    // Set by the factory and read when the view loads; a later change would not reload the page.
    std::string url_;
    std::shared_ptr<platform::WebView> webView_;
};
