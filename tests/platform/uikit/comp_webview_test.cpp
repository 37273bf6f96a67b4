/*
 * Drives a WebView against a fake HTTP service and checks the order of its delegate calls, its
 * history, its cache policies, its error codes and the addresses it agrees to load. A test starts
 * a load, then waitSettled runs the main loop until the recorder's finishes and failures together
 * reach a running total, and the test then reads the recorded events. Those two counts keep
 * growing through a test, so clearing the event list between steps does not restart the total. A
 * derived fixture adds a temporary directory with one page inside the sandbox and one outside it.
 * The last tests call the address rules directly and need no service.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpResponse.h"
#include "platform/net/WebAddress.h"
#include "platform/uikit/WebView.h"
#include "tests/support/FakeService.h"

using namespace platform;
using kuvtest::FakeService;
using kuvtest::Reply;

namespace {

// There is no default case, so a compiler can warn when a navigation type is added without a word
// here. These words become part of the recorded events that the tests compare exactly.
const char* webViewTestTypeName(WebViewNavigationType t) {
    switch (t) {
        case WebViewNavigationType::LinkClicked: return "link";
        case WebViewNavigationType::FormSubmitted: return "form";
        case WebViewNavigationType::BackForward: return "backforward";
        case WebViewNavigationType::Reload: return "reload";
        case WebViewNavigationType::FormResubmitted: return "resubmit";
        case WebViewNavigationType::Other: return "other";
    }
    return "?";
}

// Turns each delegate call into one string, so a test can compare a whole load as a list, such as
// "should other <address>", "start", "finish <title>".
struct WebViewTestRecorder : WebViewDelegate {
    std::vector<std::string> events;
    // Matched as whole strings against the request's address, so an entry must be spelled as the
    // view reports it, after relative links are resolved.
    std::vector<std::string> refuse;  // addresses answered NO
    int finished = 0, failed = 0;
    WebError lastError;
    std::string titleAtFinish;
    bool webView_shouldStartLoadWithRequest_navigationType(WebView&, const URLRequest& r,
                                                           WebViewNavigationType t) override {
        // Recorded before the answer is worked out, so a refused navigation still leaves its
        // question in the list.
        events.push_back(std::string("should ") + webViewTestTypeName(t) + " " + r.url);
        return std::find(refuse.begin(), refuse.end(), r.url) == refuse.end();
    }
    void webViewDidStartLoad(WebView&) override { events.push_back("start"); }
    void webViewDidFinishLoad(WebView& w) override {
        ++finished;
        // Read inside the callback, which shows that the new document already answers scripts by
        // the time the finish is reported.
        titleAtFinish = w.stringByEvaluatingJavaScriptFromString("document.title");
        events.push_back("finish " + titleAtFinish);
    }
    void webView_didFailLoadWithError(WebView&, const WebError& e) override {
        ++failed;
        // Stays until the next failure; a later successful load does not clear it.
        lastError = e;
        events.push_back("fail " + std::to_string(e.code));
    }
};

class WebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's own thread has to own the main loop, because waitSettled and the runUntil
        // calls run it from there.
        RunLoop::main().bindToCurrentThread();
        RunLoop::main().reset();
        RunLoop::main().useRealClock();
        WebView::clearCache();
        // The title needs trimming and its entity decoding to become "漫画 & Comics". The three
        // links cover a relative address, a single-quoted one with ".." in its path, and a scheme
        // the view cannot load.
        service.on("GET", "/page1.html",
                   Reply::text("<html><head><title>\n  漫画 &amp; Comics </title></head><body>"
                               "<a href=\"page2.html\">next</a> <a class=x href='/deep/../page3.html'>3</a>"
                               "<a href=\"kuvapplink:becomevip\">vip</a></body></html>",
                               200, "text/html; charset=utf-8"));
        service.on("GET", "/page2.html",
                   Reply::text("<html><title>第二页</title><body>two</body></html>", 200, "text/html"));
        service.on("POST", "/form", Reply::text("<title>sent</title>", 200, "text/html"));
        web = WebView::create(Rect{0, 45, 320, 523});
        rec = std::make_shared<WebViewTestRecorder>();
        web->setDelegate(rec);
    }
    void TearDown() override { RunLoop::main().reset(); }

    // Takes the total of finishes and failures since SetUp, not the number of new ones: after one
    // settled load, the next wait passes 2. A refused or stopped load adds nothing to it. The wait
    // gives up after 10 seconds.
    bool waitSettled(int finishedPlusFailed) {
        return RunLoop::main().runUntil([&] { return rec->finished + rec->failed >= finishedPlusFailed; }, 10);
    }
    std::string url(const std::string& path) { return service.baseURL() + path; }

    // Declared before the view, so it is destroyed after it, and the view does not outlive the
    // service it loads from.
    FakeService service;
    std::shared_ptr<WebView> web;
    std::shared_ptr<WebViewTestRecorder> rec;
};

TEST_F(WebViewTest, ClickedLinkAndHistory) {
    web->loadRequest(URLRequest::requestWithURL(url("/page1.html")));
    // The view counts as loading as soon as loadRequest returns, before the main loop has run.
    EXPECT_TRUE(web->isLoading());
    ASSERT_TRUE(waitSettled(1));
    EXPECT_FALSE(web->isLoading());
    EXPECT_EQ(rec->events, (std::vector<std::string>{"should other " + url("/page1.html"), "start",
                                                     "finish 漫画 & Comics"}));
    EXPECT_EQ(web->currentURL(), url("/page1.html"));
    // Links come back absolute and in page order: "page2.html" is joined to the page's address,
    // "/deep/../page3.html" collapses to "/page3.html", and the application scheme is left as
    // written.
    EXPECT_EQ(web->links(), (std::vector<std::string>{url("/page2.html"), url("/page3.html"), "kuvapplink:becomevip"}));
    EXPECT_FALSE(web->canGoBack());

    rec->events.clear();
    web->clickLink("page2.html");
    ASSERT_TRUE(waitSettled(2));
    EXPECT_EQ(rec->events, (std::vector<std::string>{"should link " + url("/page2.html"), "start", "finish 第二页"}));
    EXPECT_TRUE(web->canGoBack());

    rec->events.clear();
    web->goBack();
    ASSERT_TRUE(waitSettled(3));
    EXPECT_EQ(rec->events.front(), "should backforward " + url("/page1.html"));
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "漫画 & Comics");
    EXPECT_TRUE(web->canGoForward());

    rec->events.clear();
    // Counted just before the reload, so the check holds whether going back used the network or a
    // kept reply.
    size_t before = service.requestCount();
    web->reload();
    ASSERT_TRUE(waitSettled(4));
    EXPECT_EQ(rec->events.front(), "should reload " + url("/page1.html"));
    EXPECT_EQ(service.requestCount(), before + 1);  // a reload goes to the network
    EXPECT_TRUE(web->canGoForward());                // reloading keeps the forward entry
}

TEST_F(WebViewTest, RefusedLinkLoadsNothingAndUnknownSchemesFail) {
    web->loadRequest(URLRequest::requestWithURL(url("/page1.html")));
    ASSERT_TRUE(waitSettled(1));
    rec->refuse = {"kuvapplink:becomevip"};
    rec->events.clear();
    web->clickLink("kuvapplink:becomevip");
    // Checked without running the loop: the delegate is asked during clickLink itself. A refusal
    // gives no start, no failure and no history entry.
    EXPECT_EQ(rec->events, (std::vector<std::string>{"should link kuvapplink:becomevip"}));
    EXPECT_FALSE(web->isLoading());
    EXPECT_FALSE(web->canGoBack());

    rec->refuse.clear();
    web->clickLink("kuvapplink:becomevip");
    // The total is 2, the page's finish plus this failure, because the refused click before it
    // settled nothing.
    ASSERT_TRUE(waitSettled(2));
    EXPECT_EQ(rec->lastError.code, kWebErrorUnsupportedURL);
    EXPECT_EQ(rec->lastError.failingURL, "kuvapplink:becomevip");
}

TEST_F(WebViewTest, TransportFailuresCarryTheirCode) {
    service.on("GET", "/drop", Reply::dropConnection());
    // The reply takes 3 seconds and the request below allows 0.5, so the timeout comes first.
    service.on("GET", "/slow", Reply::text("<title>late</title>").withDelay(3));
    web->loadRequest(URLRequest::requestWithURL(url("/drop")));
    ASSERT_TRUE(waitSettled(1));
    EXPECT_EQ(rec->failed, 1);
    EXPECT_NE(rec->lastError.code, 0);

    web->loadRequest(URLRequest::requestWithURL_cachePolicy_timeoutInterval(
        url("/slow"), URLRequestCachePolicy::ReloadIgnoringLocalCacheData, 0.5));
    ASSERT_TRUE(waitSettled(2));
    EXPECT_EQ(rec->lastError.code, kHttpErrorTimedOut);

    // A status page is still a page.
    web->loadRequest(URLRequest::requestWithURL(url("/missing")));
    ASSERT_TRUE(waitSettled(3));
    // Of the three settled loads two failed, so the single finish is the 404 page: an HTTP error
    // status ends in a finish, not in a failure.
    EXPECT_EQ(rec->finished, 1);
    EXPECT_EQ(web->httpStatus(), 404);
}

TEST_F(WebViewTest, CachePolicies) {
    web->loadRequest(URLRequest::requestWithURL_cachePolicy_timeoutInterval(
        url("/page2.html"), URLRequestCachePolicy::ReturnCacheDataDontLoad, 10));
    // With nothing kept yet, this policy must fail without asking the service, hence the request
    // count of 0.
    ASSERT_TRUE(waitSettled(1));
    EXPECT_EQ(rec->lastError.code, kWebErrorResourceUnavailable);
    EXPECT_EQ(service.requestCount(), 0u);

    web->loadRequest(URLRequest::requestWithURL(url("/page2.html")));
    ASSERT_TRUE(waitSettled(2));
    EXPECT_EQ(service.requestCount(), 1u);
    for (auto policy : {URLRequestCachePolicy::ReturnCacheDataElseLoad, URLRequestCachePolicy::ReturnCacheDataDontLoad}) {
        // Read before each load so the awaited total follows the loop: 2 settled loads beforehand,
        // then 3, then 4.
        int settled = rec->finished + rec->failed;
        web->loadRequest(URLRequest::requestWithURL_cachePolicy_timeoutInterval(url("/page2.html"), policy, 10));
        ASSERT_TRUE(waitSettled(settled + 1));
        EXPECT_EQ(rec->titleAtFinish, "第二页");
    }
    EXPECT_EQ(service.requestCount(), 1u);  // both answered from the kept reply
}

TEST_F(WebViewTest, StopDropsTheLoadAndFormsPost) {
    service.on("GET", "/slow", Reply::text("<title>late</title>").withDelay(1));
    web->loadRequest(URLRequest::requestWithURL(url("/slow")));
    web->stopLoading();
    EXPECT_FALSE(web->isLoading());
    // The condition is never true, so the loop runs for the whole 0.2 seconds and a start still
    // queued would have time to appear.
    RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(rec->finished + rec->failed, 0);
    EXPECT_EQ(rec->events.size(), 1u);  // asked, but the start was dropped with the load

    web->loadHTMLString_baseURL("<form action='form'></form>", service.baseURL() + "/dir/");
    ASSERT_TRUE(waitSettled(1));
    // The leading slash resolves to the service's root, giving /form although the page's base is
    // /dir/.
    web->submitForm("/form", {{"name", "蓝蛟"}, {"n", "1"}});
    ASSERT_TRUE(waitSettled(2));
    EXPECT_EQ(rec->titleAtFinish, "sent");
    auto last = service.lastRequest();
    EXPECT_EQ(last.method, "POST");
    EXPECT_EQ(last.formField("name"), "蓝蛟");
    EXPECT_NE(std::find(rec->events.begin(), rec->events.end(), "should form " + url("/form")), rec->events.end());
}

// Local files never show through an address from the service (a load, a link on a served page), in
// any spelling; the client's own file loads only from inside the sandbox or the package.
class WebViewFileTest : public WebViewTest {
protected:
    void SetUp() override {
        // The base fixture goes first, since it creates the view and the recorder that
        // expectRefused uses.
        WebViewTest::SetUp();
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/kuv-webfile-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The sandbox is the "home" directory below dir. That puts secret.html beside it, outside,
        // and own.html within its documents.
        Sandbox::setRoot(files::join(dir, "home"));
        secret = files::join(dir, "secret.html");
        ASSERT_TRUE(files::writeAtomic(secret, "<title>secret</title>"));
        own = files::join(Sandbox::documents(), "own.html");
        ASSERT_TRUE(files::writeAtomic(own, "<title>own page</title>"));
    }
    void TearDown() override {
        WebViewTest::TearDown();
        files::removeAll(dir);
    }
    // Loads the request and answers whether it ended as a refusal that showed nothing new.
    void expectRefused(const URLRequest& request) {
        // Names the address in any failure message, since callers run this in a loop over many
        // spellings.
        SCOPED_TRACE(request.url);
        const int settled = rec->finished + rec->failed;
        const int finished = rec->finished;
        web->loadRequest(request);
        ASSERT_TRUE(waitSettled(settled + 1));
        // One more load settled and the finishes did not move, so it must have been a failure.
        EXPECT_EQ(rec->finished, finished);
        EXPECT_EQ(rec->lastError.code, kWebErrorUnsupportedURL);
        EXPECT_EQ(web->pageSource().find("secret"), std::string::npos);
    }
    std::string dir, secret, own;
};

TEST_F(WebViewFileTest, TheServicesFileAddressesAreRefusedInEverySpelling) {
    // Covers letter case, a host, leading blanks, a tab inside the scheme and a single slash. The
    // sandbox's own page is refused too, because requestWithURL marks no address as the client's.
    // The bare literals are wrapped in std::string because the braced list needs one element type.
    for (const std::string& address :
         {"file://" + secret, "FILE://" + secret, "File://localhost" + secret, " file://" + secret,
          "\tfile://" + secret, "fi\tle://" + secret, "file://" + own, "file:" + secret,
          std::string("javascript:document.title"), std::string("data:text/html,<title>secret</title>"),
          std::string("about:srcdoc"), std::string("view-source:http://127.0.0.1/")})
        expectRefused(URLRequest::requestWithURL(address));
    // Nothing went into the history either.
    EXPECT_FALSE(web->canGoBack());
}

TEST_F(WebViewFileTest, ALinkOnAServedPageToAFileIsRefused) {
    service.on("GET", "/links.html",
               Reply::text("<title>links</title><a href=\"file://" + secret + "\">a</a><a href=\"FILE://" + own +
                               "\">b</a>",
                           200, "text/html"));
    web->loadRequest(URLRequest::requestWithURL(url("/links.html")));
    ASSERT_TRUE(waitSettled(1));
    // Both links can be clicked in turn because a refused click leaves the served page in place.
    for (const auto& link : web->links()) {
        const int settled = rec->finished + rec->failed;
        web->clickLink(link);
        ASSERT_TRUE(waitSettled(settled + 1));
        EXPECT_EQ(rec->lastError.code, kWebErrorUnsupportedURL) << link;
    }
    EXPECT_EQ(rec->finished, 1);
    EXPECT_EQ(web->pageTitle(), "links");
    // A page given as HTML with a file base gains nothing from it: its links are the service's.
    const int settled = rec->finished + rec->failed;
    web->loadHTMLString_baseURL("<a href='secret.html'>s</a>", "file://" + dir + "/");
    ASSERT_TRUE(waitSettled(settled + 1));
    EXPECT_EQ(web->links(), std::vector<std::string>{"secret.html"});
}

TEST_F(WebViewFileTest, TheClientsOwnFileLoadsOnlyFromInsideTheSandbox) {
    web->loadRequest(URLRequest::fileRequestWithPath(own));
    ASSERT_TRUE(waitSettled(1));
    EXPECT_EQ(rec->titleAtFinish, "own page");
    // Out of the sandbox by "..", by a link inside it, or outright: refused.
    const std::string link = files::join(Sandbox::documents(), "link.html");
    // The link's own path lies inside the sandbox and only its target is outside, so comparing
    // path text would not be enough to refuse it.
    ASSERT_EQ(::symlink(secret.c_str(), link.c_str()), 0);
    for (const std::string& path : {Sandbox::documents() + "/../../secret.html", link, secret})
        expectRefused(URLRequest::fileRequestWithPath(path));
}

// Where a secret may go: the same scheme, host (case aside) and port, the default port written or not;
// an authority a browser could read otherwise is on no origin.
TEST(WebAddressRule, SameWebOriginIsSchemeHostAndPort) {
    struct Case {
        const char* url;
        const char* base;
        bool same;
    } cases[] = {
        {"http://site.example/z/a.html?id=1", "http://site.example", true},
        {"HTTP://Site.Example/z", "http://site.example/", true},
        {"http://site.example:80/z", "http://site.example", true},
        {"https://site.example/z", "https://site.example:443", true},
        {"http://127.0.0.1:8080/z", "http://127.0.0.1:8080", true},
        {"http://[::1]:8080/z", "http://[::1]:8080", true},
        {"http://site.example./z", "http://site.example", true},
        {"https://site.example/z", "http://site.example", false},
        {"http://site.example:8080/z", "http://site.example", false},
        {"http://other.example/site.example", "http://site.example", false},
        {"http://site.example.other.example/z", "http://site.example", false},
        {"http://site.example@other.example/z", "http://site.example", false},
        {"http://other.example\\@site.example/z", "http://site.example", false},
        {"http://other.example\\.site.example/z", "http://site.example", false},
        {"http://site%2eexample/z", "http://site.example", false},
        {"http://site.example:80x/z", "http://site.example", false},
        {"http://site.example /z", "http://site.example", false},
        {"//site.example/z", "http://site.example", false},
        {"javascript://site.example/%0aalert(1)", "http://site.example", false},
        {"http:///z", "http://site.example", false},
        {"http://site.example/z", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(sameWebOrigin(c.url, c.base), c.same) << c.url << " on " << c.base;
}

TEST(WebAddressRule, SchemesAndOrigins) {
    // The expected answer is for an address from the service: http or https with two slashes and a
    // host, or about:blank, in any letter case. A space or control character anywhere refuses it.
    struct Case {
        const char* url;
        bool service;
    } cases[] = {
        {"http://a/x", true},         {"HTTPS://a/x?y#z", true}, {"hTtP://a", true},
        {"http:/a", false},           {"http:a", false},         {"http:///etc/passwd", false},
        {"http://a/ b", false},       {"http://a/\x01", false},  {" http://a/", false},
        {"about:blank", true},        {"ABOUT:BLANK", true},     {"about:srcdoc", false},
        {"file:///etc/passwd", false}, {"javascript:alert(1)", false}, {"JaVaScRiPt:x", false},
        {"data:text/html,x", false},  {"blob:http://a/1", false}, {"kuv://comic/1", false},
        {"", false},                  {":", false},              {"//a/x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(webAddressAllowed(c.url, WebAddressOrigin::Service), c.service) << c.url;
        // True unless the address starts with "file". The other schemes get the same answer for
        // both origins, while for a file the client's answer depends on its path, checked below.
        if (std::string(c.url).rfind("file", 0) != 0)
            EXPECT_EQ(webAddressAllowed(c.url, WebAddressOrigin::Client), c.service) << c.url;
    }
    EXPECT_FALSE(webAddressAllowed("file:///etc/passwd", WebAddressOrigin::Client));
    // The path is the one allowed on the next line, so the foreign host alone causes the refusal.
    EXPECT_FALSE(webAddressAllowed("file://other-host" + Bundle::resourcesPath() + "/Info.json", WebAddressOrigin::Client));
    EXPECT_TRUE(webAddressAllowed("file://" + Bundle::resourcesPath() + "/Info.json", WebAddressOrigin::Client));
    EXPECT_FALSE(webAddressAllowed("file://" + Bundle::resourcesPath() + "/Info.json", WebAddressOrigin::Service));
    // "%2e%2e" decodes to "..", which leads out of the resources, so the path must be decoded
    // before it is compared with them.
    EXPECT_FALSE(webAddressAllowed("file://" + Bundle::resourcesPath() + "/%2e%2e/CMakeLists.txt", WebAddressOrigin::Client));
}

TEST(WebViewURL, ResolvesRelativeAddresses) {
    auto web = WebView::create();
    // The base applies at once: addresses resolve against it without the loop running.
    web->loadHTMLString_baseURL("", "http://h:8/a/b/c.html?q=1#top");
    // With this base, "../x" climbs from /a/b/ to /a/x, "?p=2" replaces the query and drops the
    // fragment, "#frag" keeps the query, "//cdn/y.js" borrows only the scheme, and an empty
    // address gives back the whole base.
    struct Case {
        const char* href;
        const char* expect;
    } cases[] = {
        {"d.html", "http://h:8/a/b/d.html"},      {"../x", "http://h:8/a/x"},
        {"/root", "http://h:8/root"},             {"?p=2", "http://h:8/a/b/c.html?p=2"},
        {"#frag", "http://h:8/a/b/c.html?q=1#frag"}, {"//cdn/y.js", "http://cdn/y.js"},
        {"tel://123", "tel://123"},               {"", "http://h:8/a/b/c.html?q=1#top"},
    };
    for (auto& c : cases) EXPECT_EQ(web->resolveURL(c.href), c.expect) << c.href;
    // A script that yields no value answers with an empty string.
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("alert(1)"), "");
}

}  // namespace
