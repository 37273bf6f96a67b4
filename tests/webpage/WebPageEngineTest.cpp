// The web view with a page engine behind it: the delegate is asked and told from the engine's reports
// exactly as the fetching web view asks and tells it, and the engine's own values read as ours.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpResponse.h"
#include "platform/uikit/WebView.h"
#include "platform/window/WebPageMapping.h"

namespace {

using namespace platform;

// The engine's side, standing in for WebKit: it records what the web view hands it.
struct StandInEngine : WebViewEngine {
    std::vector<std::string> calls;
    void load(const URLRequest& r) override { calls.push_back("load " + r.url); }
    void loadHTML(const std::string&, const std::string& base) override { calls.push_back("html " + base); }
    void stop() override { calls.push_back("stop"); }
    void reload() override { calls.push_back("reload"); }
    void goBack() override { calls.push_back("back"); }
    void goForward() override { calls.push_back("forward"); }
    bool canGoBack() const override { return true; }
    bool canGoForward() const override { return false; }
    std::string evaluate(const std::string& script) override { return "ran " + script; }
};

struct Recorder : WebViewDelegate {
    std::vector<std::string> events;
    bool allow = true;
    bool webView_shouldStartLoadWithRequest_navigationType(WebView&, const URLRequest& r,
                                                           WebViewNavigationType t) override {
        events.push_back("ask " + r.url + " " + std::to_string(int(t)));
        return allow;
    }
    void webViewDidStartLoad(WebView&) override { events.push_back("start"); }
    void webViewDidFinishLoad(WebView&) override { events.push_back("finish"); }
    void webView_didFailLoadWithError(WebView&, const WebError& e) override {
        events.push_back("fail " + std::to_string(e.code));
    }
};

class WebPageEngine : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().bindToCurrentThread();
        WebView::setEngineFactory([this](WebView&) {
            auto e = std::make_unique<StandInEngine>();
            engine = e.get();
            return e;
        });
        view = WebView::create();
        view->setDelegate(delegate);
    }
    void TearDown() override { WebView::setEngineFactory(nullptr); }
    StandInEngine* engine = nullptr;
    std::shared_ptr<Recorder> delegate = std::make_shared<Recorder>();
    std::shared_ptr<WebView> view;
};

TEST_F(WebPageEngine, OperationsGoToTheEngine) {
    ASSERT_NE(engine, nullptr);
    view->loadRequest(URLRequest::requestWithURL("http://a/x"));
    view->loadHTMLString_baseURL("<p>", "http://a/");
    view->reload();
    view->goBack();
    view->goForward();
    view->stopLoading();
    EXPECT_EQ(engine->calls, (std::vector<std::string>{"load http://a/x", "html http://a/", "reload", "back", "forward", "stop"}));
    EXPECT_TRUE(view->canGoBack());
    EXPECT_FALSE(view->canGoForward());
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.title"), "ran document.title");
}

TEST_F(WebPageEngine, AnAllowedNavigationStartsAndFinishes) {
    URLRequest r = URLRequest::requestWithURL("http://a/page");
    EXPECT_TRUE(view->engineShouldStart(r, WebViewNavigationType::LinkClicked));
    view->engineDidStart("http://a/page");
    EXPECT_TRUE(view->isLoading());
    EXPECT_EQ(view->request().url, "http://a/page");
    view->engineDidFinish("http://a/page#top");
    EXPECT_FALSE(view->isLoading());
    EXPECT_EQ(view->currentURL(), "http://a/page#top");
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"ask http://a/page 0", "start", "finish"}));
}

TEST_F(WebPageEngine, ARefusedNavigationIsNotStarted) {
    delegate->allow = false;
    EXPECT_FALSE(view->engineShouldStart(URLRequest::requestWithURL("kuv://comic/1"), WebViewNavigationType::LinkClicked));
    EXPECT_NE(view->request().url, "kuv://comic/1");
}

TEST_F(WebPageEngine, FailuresAreToldCancellationsAreNot) {
    view->engineDidStart("http://a/");
    view->engineDidFail({0, "cancelled", "http://a/"});
    EXPECT_FALSE(view->isLoading());
    view->engineDidStart("http://a/");
    view->engineDidFail({kHttpErrorCannotConnectToHost, "refused", "http://a/"});
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"start", "start", "fail -1004"}));
}

// The engine asks and reports a start only once its process has taken the load, a second or more for
// the first page of a run: the client's load is asked and told started at once, as the fetching web view
// does (a loading notice shows from the start), and the engine's own ask and start of that load are not
// told twice; its end or failure is told as before, and a refused load starts nothing.
TEST_F(WebPageEngine, AClientsLoadIsAskedAndToldStartedBeforeTheEngineReports) {
    const std::string other = std::to_string(int(WebViewNavigationType::Other));
    view->loadRequest(URLRequest::requestWithURL("http://a/page"));
    RunLoop::main().runPending();
    EXPECT_TRUE(view->isLoading());
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"ask http://a/page " + other, "start"}));
    EXPECT_TRUE(view->engineShouldStart(URLRequest::requestWithURL("http://a/page"), WebViewNavigationType::Other));
    view->engineDidStart("http://a/page");
    view->engineDidFail({kHttpErrorCannotConnectToHost, "refused", "http://a/page"});
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"ask http://a/page " + other, "start", "fail -1004"}));

    // The page's own next navigation is asked and told by the engine's reports.
    delegate->events.clear();
    EXPECT_TRUE(view->engineShouldStart(URLRequest::requestWithURL("http://a/next"), WebViewNavigationType::LinkClicked));
    view->engineDidStart("http://a/next");
    view->engineDidFinish("http://a/next");
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"ask http://a/next 0", "start", "finish"}));

    // Refused by the delegate: the engine is not asked to load, nothing starts.
    delegate->events.clear();
    delegate->allow = false;
    const size_t calls = engine->calls.size();
    view->loadRequest(URLRequest::requestWithURL("http://a/no"));
    RunLoop::main().runPending();
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"ask http://a/no " + other}));
    EXPECT_EQ(engine->calls.size(), calls);
    EXPECT_FALSE(view->isLoading());

    // Stopped before the start was told: it is not told.
    delegate->events.clear();
    delegate->allow = true;
    view->loadRequest(URLRequest::requestWithURL("http://a/stopped"));
    view->stopLoading();
    RunLoop::main().runPending();
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"ask http://a/stopped " + other}));
}

TEST_F(WebPageEngine, ALostEngineLeavesTheWebViewFetchingItself) {
    URLRequest r = URLRequest::requestWithURL("about:blank");
    ASSERT_TRUE(view->engineShouldStart(r, WebViewNavigationType::Other));
    view->engineLost();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return view->engine() == nullptr; }, 5));
    // Fetching again, the page it was on: the delegate is asked and told by the fetching web view.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !delegate->events.empty() && delegate->events.back() == "finish"; }, 5));
}

TEST(WebPageMapping, NavigationTypes) {
    const std::vector<std::pair<int, WebViewNavigationType>> cases{
        {0, WebViewNavigationType::LinkClicked}, {1, WebViewNavigationType::FormSubmitted},
        {2, WebViewNavigationType::BackForward}, {3, WebViewNavigationType::Reload},
        {4, WebViewNavigationType::FormResubmitted}, {5, WebViewNavigationType::Other},
        {99, WebViewNavigationType::Other}};
    for (auto& [engine, ours] : cases) EXPECT_EQ(webpage::navigationType(engine), ours) << engine;
}

TEST(WebPageMapping, ErrorCodesAreTheFetchingWebViews) {
    struct Case {
        const char* domain;
        int code;
        int expected;
    };
    const Case cases[] = {
        {"g-io-error-quark", 39, kHttpErrorCannotConnectToHost},   // connection refused
        {"g-io-error-quark", 24, kHttpErrorTimedOut},
        {"g-io-error-quark", 19, 0},                               // cancelled: nobody is told
        {"g-resolver-error-quark", 0, kHttpErrorCannotFindHost},
        {"WebKitNetworkError", 301, kWebErrorUnsupportedURL},
        {"WebKitNetworkError", 302, 0},
        {"WebKitNetworkError", 303, kWebErrorFileDoesNotExist},
        {"WebKitPolicyError", 102, 0},                             // the delegate said no
        {"WebKitPolicyError", 101, kWebErrorUnsupportedURL},
        {"something-else", 7, kHttpErrorNetworkConnectionLost},
    };
    for (const auto& c : cases) EXPECT_EQ(webpage::errorCode(c.domain, c.code), c.expected) << c.domain << " " << c.code;
}

}  // namespace
