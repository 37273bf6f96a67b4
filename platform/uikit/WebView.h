#pragma once
// The web view: loads pages through the HTTP client and keeps their history; no HTML is drawn.
// The delegate is asked before every load (with why it happens) and told when a load starts, finishes
// or fails. Scripts are not run: evaluating "document.title" answers the page's <title>, and the page's
// links can be "clicked" by tests.
// Where a page engine is installed (the desktop window's), the engine loads, draws and runs the page
// instead and reports back through the engine* calls, which keep the delegate's rules the same.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/net/HttpRequest.h"
#include "platform/net/WebAddress.h"
#include "platform/uikit/View.h"

namespace platform {

class HttpTask;
class WebView;

enum class URLRequestCachePolicy {
    UseProtocolCachePolicy,        // the network, keeping the reply for the cache policies below
    ReloadIgnoringLocalCacheData,  // always the network
    ReturnCacheDataElseLoad,       // a kept reply when there is one, else the network
    ReturnCacheDataDontLoad,       // a kept reply only; fails when there is none
};

// A request as the web view takes it: address, cache policy and time-out (seconds without data).
struct URLRequest {
    std::string url;
    URLRequestCachePolicy cachePolicy = URLRequestCachePolicy::UseProtocolCachePolicy;
    double timeoutInterval = 60;
    HttpMethod method = HttpMethod::GET;
    HttpFields headers;
    std::string body;  // POST body (form fields, URL-encoded)
    // Made by fileRequestWithPath: the client opening a file of its own. Every other request is taken
    // as the service's, which loads only over http and https (see WebAddress.h).
    bool clientFile = false;

    // The client's own file (in the package's resources or the sandbox; others are refused on load).
    static URLRequest fileRequestWithPath(const std::string& path);
    WebAddressOrigin origin() const { return clientFile ? WebAddressOrigin::Client : WebAddressOrigin::Service; }

    static URLRequest requestWithURL(const std::string& url) {
        URLRequest r;
        r.url = url;
        return r;
    }
    static URLRequest requestWithURL_cachePolicy_timeoutInterval(const std::string& url, URLRequestCachePolicy p,
                                                                 double timeout) {
        URLRequest r;
        r.url = url;
        r.cachePolicy = p;
        r.timeoutInterval = timeout;
        return r;
    }
};

enum class WebViewNavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

// Load failures. Codes are the platform's URL error codes (the HTTP client's, plus these).
struct WebError {
    int code = 0;
    std::string message;
    std::string failingURL;
};
constexpr int kWebErrorUnsupportedURL = -1002;
constexpr int kWebErrorResourceUnavailable = -1008;
constexpr int kWebErrorFileDoesNotExist = -1100;

// All operations optional; should-start answers true unless overridden.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual bool webView_shouldStartLoadWithRequest_navigationType(WebView& /*webView*/, const URLRequest& /*request*/,
                                                                   WebViewNavigationType /*type*/) {
        return true;
    }
    virtual void webViewDidStartLoad(WebView& /*webView*/) {}
    virtual void webViewDidFinishLoad(WebView& /*webView*/) {}
    virtual void webView_didFailLoadWithError(WebView& /*webView*/, const WebError& /*error*/) {}
};

// A page engine behind one web view: it loads and draws the pages, keeps their history and runs
// scripts, and reports to its web view through WebView::engine*. Owned by the web view.
class WebViewEngine {
public:
    virtual ~WebViewEngine() = default;
    virtual void load(const URLRequest& request) = 0;
    virtual void loadHTML(const std::string& html, const std::string& baseURL) = 0;
    virtual void stop() = 0;
    virtual void reload() = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    // Runs the script in the page; answers its result as text ("" on failure or time-out).
    virtual std::string evaluate(const std::string& script) = 0;
};
// Makes the engine for a new web view, or null (then the web view fetches pages itself).
using WebViewEngineFactory = std::function<std::unique_ptr<WebViewEngine>(WebView&)>;

class WebView : public View {
public:
    explicit WebView(const Rect& frame = {});
    ~WebView() override;
    static std::shared_ptr<WebView> create(const Rect& frame = {});

    std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::weak_ptr<WebViewDelegate>& d) { delegate_ = d; }
    bool scalesPageToFit() const { return scalesPageToFit_; }
    void setScalesPageToFit(bool s) { scalesPageToFit_ = s; }

    // Asks the delegate (type Other), then loads; a load under way is stopped first. An address the
    // rule of WebAddress.h refuses (for the request's origin) is not loaded: the delegate hears a
    // failure with kWebErrorUnsupportedURL and the page shown stays.
    void loadRequest(const URLRequest& request);
    // Shows the HTML as the page at baseURL (no network). A base the service could not load is
    // replaced by "about:blank", so the HTML gains no access to files.
    void loadHTMLString_baseURL(const std::string& html, const std::string& baseURL);
    // Stops the load under way; nobody is told.
    void stopLoading();
    void reload();
    void goBack();
    void goForward();
    bool canGoBack() const;
    bool canGoForward() const;
    bool isLoading() const { return loading_; }

    // The request of the page shown (or being loaded), and its address after redirects.
    const URLRequest& request() const { return request_; }
    std::string currentURL() const { return currentURL_; }
    // The page's source as it arrived, its title and the links' addresses (made absolute), in order.
    const std::string& pageSource() const { return html_; }
    std::string pageTitle() const;
    std::vector<std::string> links() const;
    int httpStatus() const { return status_; }

    // Understands "document.title", "document.location.href", "window.location.href" and
    // "document.documentElement.outerHTML" / "document.body.innerHTML"; anything else answers "".
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script);

    // A tap on a link to href (relative to the page); asks the delegate with LinkClicked.
    void clickLink(const std::string& href);
    // A form sent to action (relative to the page) with the fields; asks with FormSubmitted.
    void submitForm(const std::string& action, const HttpFields& fields, HttpMethod method = HttpMethod::POST);

    // The address made absolute against the page's (or base) address.
    std::string resolveURL(const std::string& href) const;
    // Forgets every kept reply (the shared cache of all web views).
    static void clearCache();

    // The engine web views made from now on use (null: none, the fetching web view).
    static void setEngineFactory(WebViewEngineFactory factory);
    WebViewEngine* engine() const { return engine_.get(); }
    // What the engine reports. Should-start asks the delegate; the others keep the state the
    // accessors answer and tell the delegate. A failure with code 0 is a cancelled load: nobody is told.
    bool engineShouldStart(const URLRequest& request, WebViewNavigationType type);
    void engineDidStart(const std::string& url);
    void engineDidFinish(const std::string& url);
    void engineDidFail(const WebError& error);
    // The engine cannot go on (its process died): the web view fetches pages itself from now on,
    // starting again with the page it was showing.
    void engineLost();

private:
    struct Entry {
        URLRequest request;
    };
    // The navigation: ask, then load. `history` tells how the back/forward list changes.
    enum class HistoryMove { Push, Replace, Keep };
    void navigate(const URLRequest& request, WebViewNavigationType type, HistoryMove move, long targetIndex);
    void startLoad(const URLRequest& request, uint64_t loadId);
    void finishLoad(uint64_t loadId, const std::string& finalURL, int status, const std::string& body);
    void failLoad(uint64_t loadId, const WebError& error);
    WebViewEngine* ensureEngine();
    // The address rule for a navigation the delegate allowed: true (and the delegate told of the
    // failure) when it is refused.
    bool refuses(const URLRequest& request, WebAddressOrigin origin);
    std::set<std::string> clientFiles_;  // resolved paths of the files the client opened in the engine
    std::unique_ptr<WebViewEngine> engine_;
    bool engineChecked_ = false;
    std::weak_ptr<WebViewDelegate> delegate_;
    bool scalesPageToFit_ = false;
    bool loading_ = false;
    uint64_t loadId_ = 0;
    // The client's load handed to the engine: asked and told started already, so the engine's own ask
    // and start report of it tell the delegate nothing twice.
    std::string askedURL_;
    bool startTold_ = false;
    std::shared_ptr<HttpTask> task_;
    URLRequest request_;
    std::string currentURL_, html_, baseURL_;
    int status_ = 0;
    std::vector<Entry> history_;
    long historyIndex_ = -1;
};

}  // namespace platform
