#pragma once
// The web page of a special topic, under a top bar with the topic's title. Opened from the special-topic
// tab (the topic list page of the topic id) and from the boutique page's topic links (an address given
// whole). A tapped link to a comic's page on the service's mobile web site opens the comic's detail
// page instead of loading.
//
// The model is read only while the page is built. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "class/common/TopBarView.h"
#include "class/common/OwnedBusyHUDs.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/WebView.h"

class SpecialModel;

class WebViewViewController : public platform::ViewController,
                              public platform::WebViewDelegate,
                              public TopBarViewDelegate {
public:
    static constexpr const char* kLoadingText = "加载中...";
    static constexpr const char* kTopicPagePath = "/z/zt/appspecial/special_comic_list.html";

    // Builds the page for the topic and starts loading its address.
    static std::shared_ptr<WebViewViewController> initWithObj(const std::shared_ptr<SpecialModel>& model);

    // The address of a topic's page: link_url with the user's key for an address given whole, else the
    // topic list page of spId (with the user's key when is_comment is "1").
    static std::string addressForModel(const SpecialModel& model);
    // The comic id of a mobile comic link ("…id=<id>%7C%7Ctype…"), or none when the link does not
    // carry one in that form.
    static std::optional<std::string> comicIdInLink(const std::string& url);

    void viewWillAppear(bool animated) override;
    // Popped: a load still under way stops, and the busy HUD it showed goes with the page.
    void viewDidDisappear(bool animated) override;
    void backLastPage() override;

    bool webView_shouldStartLoadWithRequest_navigationType(platform::WebView& webView,
                                                           const platform::URLRequest& request,
                                                           platform::WebViewNavigationType type) override;
    void webViewDidStartLoad(platform::WebView& webView) override;
    void webViewDidFinishLoad(platform::WebView& webView) override;
    void webView_didFailLoadWithError(platform::WebView& webView, const platform::WebError& error) override;

    std::shared_ptr<TopBarView> topBar;
    std::shared_ptr<platform::WebView> webView;

private:
    // The busy HUDs of the page's loads: a load cut short by the next one never reports its end, so an
    // end closes them all; those of a page that goes go with it.
    OwnedBusyHUDs loadHUDs_;

    std::shared_ptr<WebViewViewController> self() {
        return std::static_pointer_cast<WebViewViewController>(shared_from_this());
    }
};
