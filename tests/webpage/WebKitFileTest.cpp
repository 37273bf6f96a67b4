// The web view with WebKit behind it, for real, on an X server of the test's own (Xvfb): an address
// from the service never shows a local file, whether loaded, linked, scripted or redirected to; the
// client's own file in its sandbox does show. Every wait has a time-out; Xvfb is stopped by its id.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/WebView.h"
#include "platform/window/WebPageView.h"
#include "tests/support/FakeService.h"
#include "tests/support/OwnXvfb.h"

namespace {

using namespace platform;
using kuvtest::Reply;

struct Recorder : WebViewDelegate {
    int finished = 0, failed = 0, refused = 0;
    void webViewDidFinishLoad(WebView&) override { ++finished; }
    void webView_didFailLoadWithError(WebView&, const WebError& e) override {
        ++failed;
        if (e.code == kWebErrorUnsupportedURL) ++refused;
    }
};

class WebKitFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RunLoop::main().bindToCurrentThread();
        if (!xvfb_.start("800x600x24")) return;
        if (!gtk_init_check()) return;
        window_ = gtk_window_new();
        GtkWidget* overlay = gtk_overlay_new();
        gtk_window_set_child(GTK_WINDOW(window_), overlay);
        gtk_window_present(GTK_WINDOW(window_));
        installed_ = webpage::install(overlay);
    }
    static void TearDownTestSuite() {
        WebView::setEngineFactory(nullptr);
        if (window_) gtk_window_destroy(GTK_WINDOW(window_));
        window_ = nullptr;
        // The engine's network process writes its caches a moment after a page, and may do so into a
        // test's sandbox removed already: those are removed again once it has had the time.
        pump([] { return false; }, 1.5);
        for (const std::string& dir : sandboxes_) files::removeAll(dir);
        sandboxes_.clear();
        xvfb_.stop();
    }

    void SetUp() override {
        if (!installed_) GTEST_SKIP() << "no Xvfb, display or WebKit here";
        char tmpl[] = "/tmp/kuv-webkit-files-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        sandboxes_.push_back(dir_);
        Sandbox::setRoot(files::join(dir_, "home"));
        secret_ = files::join(dir_, "secret.html");
        ASSERT_TRUE(files::writeAtomic(secret_, "<html><head><title>secret</title></head><body>secret</body></html>"));
        own_ = files::join(Sandbox::documents(), "own.html");
        ASSERT_TRUE(files::writeAtomic(own_, "<html><head><title>own page</title></head></html>"));
        view_ = WebView::create(Rect(0, 0, 320, 400));
        ASSERT_NE(view_->engine(), nullptr);
        view_->setDelegate(recorder_);
    }
    void TearDown() override {
        view_.reset();
        pump([] { return false; }, 0.2);  // WebKit lets the view go
        if (!dir_.empty()) files::removeAll(dir_);
    }

    // Turns our run loop and GLib's until the predicate holds.
    static bool pump(const std::function<bool()>& done, double timeout) {
        return RunLoop::main().runUntil(
            [&] {
                while (g_main_context_iteration(nullptr, FALSE)) {
                }
                return done();
            },
            timeout);
    }
    std::string title() { return view_->stringByEvaluatingJavaScriptFromString("document.title"); }

    static inline kuvtest::OwnXvfb xvfb_;
    static inline GtkWidget* window_ = nullptr;
    static inline bool installed_ = false;
    static inline std::vector<std::string> sandboxes_;
    kuvtest::FakeService service_;
    std::string dir_, secret_, own_;
    std::shared_ptr<WebView> view_;
    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

TEST_F(WebKitFiles, TheServicesFileAddressesNeverShowAFile) {
    // Loaded as given (a reply's address), in any spelling of the scheme.
    for (const std::string& address : {"file://" + secret_, "FILE://" + secret_, "file://" + own_}) {
        SCOPED_TRACE(address);
        const int refused = recorder_->refused;
        view_->loadRequest(URLRequest::requestWithURL(address));
        EXPECT_TRUE(pump([&] { return recorder_->refused > refused; }, 60));
        EXPECT_NE(title(), "secret");
    }
    EXPECT_EQ(recorder_->finished, 0);

    // From a served page: a link followed and a script's navigation (each page then retitles itself,
    // so the test knows the attempt was made), and a redirect.
    const std::string link = "<a id=a href=\"File://" + secret_ + "\">a</a>";
    const std::string retitle = "setTimeout(function(){document.title='tried'},300)";
    service_.on("GET", "/link.html",
                Reply::text("<html><head><title>served</title></head><body>" + link +
                                "<script>setTimeout(function(){document.getElementById('a').click()},50);" + retitle +
                                "</script></body></html>",
                            200, "text/html"));
    service_.on("GET", "/script.html",
                Reply::text("<html><head><title>served</title></head><body><script>setTimeout(function(){"
                            "location.href='file://" + secret_ + "'},50);" + retitle + "</script></body></html>",
                            200, "text/html"));
    service_.on("GET", "/redirect", Reply::text("", 302).withHeader("Location", "file://" + secret_));
    for (const char* path : {"/link.html", "/script.html"}) {
        SCOPED_TRACE(path);
        view_->loadRequest(URLRequest::requestWithURL(service_.baseURL() + path));
        EXPECT_TRUE(pump([&] { return title() == "tried"; }, 60));
        pump([] { return false; }, 0.3);  // a navigation let through would have shown by now
        EXPECT_NE(title(), "secret");
        EXPECT_EQ(view_->currentURL().rfind("file:", 0), std::string::npos);
    }
    const int settled = recorder_->finished + recorder_->failed;
    view_->loadRequest(URLRequest::requestWithURL(service_.baseURL() + "/redirect"));
    pump([&] { return recorder_->finished + recorder_->failed > settled; }, 5);
    pump([] { return false; }, 0.3);
    EXPECT_NE(title(), "secret");
    EXPECT_EQ(view_->currentURL().rfind("file:", 0), std::string::npos);
}

TEST_F(WebKitFiles, TheClientsOwnFileShows) {
    view_->loadRequest(URLRequest::fileRequestWithPath(own_));
    ASSERT_TRUE(pump([&] { return recorder_->finished > 0; }, 60));
    EXPECT_EQ(title(), "own page");
    // Its own file outside the sandbox is refused all the same.
    view_->loadRequest(URLRequest::fileRequestWithPath(secret_));
    EXPECT_TRUE(pump([&] { return recorder_->refused > 0; }, 30));
    EXPECT_EQ(title(), "own page");
}

// A service page that carries the login key in its address (a topic page with comments) sends none of it
// to another site that a link, a script or a redirect on it leads to.
TEST_F(WebKitFiles, ThePagesOfAnotherSiteGetNoLoginKeyFromTheServicesPage) {
    kuvtest::FakeService other;
    other.on("GET", "/elsewhere", Reply::text("<html><head><title>elsewhere</title></head></html>", 200, "text/html"));
    const std::string away = other.baseURL() + "/elsewhere";
    service_.on("GET", "/link", Reply::text("<html><head><title>served</title></head><body><a id=a href=\"" + away +
                                                "\">a</a><script>setTimeout(function(){document.getElementById('a')"
                                                ".click()},50)</script></body></html>",
                                            200, "text/html"));
    service_.on("GET", "/script", Reply::text("<html><body><script>location.href='" + away + "'</script></body></html>",
                                              200, "text/html"));
    service_.on("GET", "/redirect", Reply::text("", 302).withHeader("Location", away));
    for (const char* path : {"/link", "/script", "/redirect"}) {
        SCOPED_TRACE(path);
        const size_t before = other.requestCount();
        view_->loadRequest(URLRequest::requestWithURL(service_.baseURL() + path + "?special_id=7&key=SECRET-KEY"));
        ASSERT_TRUE(pump([&] { return other.requestCount() > before; }, 60));
        const kuvtest::RecordedRequest request = other.lastRequest();
        EXPECT_EQ(request.target.find("SECRET"), std::string::npos);
        for (const auto& [name, value] : request.headers) EXPECT_EQ(value.find("SECRET"), std::string::npos) << name;
    }
}

// The engine keeps the pages' storage and cache in the sandbox; a symbolic link planted for those folders,
// or inside them, never makes it write where the link points, and the pages still show.
TEST_F(WebKitFiles, ThePagesStorageIsWrittenThroughNoLinkPlantedInItsFolders) {
    service_.on("GET", "/keep.html",
                Reply::text("<html><head><title>served</title></head><body><script>"
                            "localStorage.setItem('k','v');indexedDB.open('d',1);document.title='kept'"
                            "</script></body></html>",
                            200, "text/html")
                    .withHeader("Cache-Control", "max-age=3600"));
    auto nothingIn = [](const std::string& dir) { return files::list(dir).empty(); };
    // A link for a folder is left as it is (the pages then keep nothing on disk); one inside a folder,
    // where the engine keeps its storage and cache, goes.
    // Each case is a sandbox of its own, as a new process finds it: the engine's processes of the case
    // before may still write into that case's folders a moment after its page.
    struct Plant {
        bool inData;         // the pages' storage folder, or their cache folder
        std::string inside;  // the link's name in it, or empty for the folder itself
        std::string outside;
        bool linkStays;
    };
    const std::vector<Plant> cases = {
        {true, "", "data-elsewhere", true},
        {false, "", "cache-elsewhere", true},
        {true, "storage", "storage-elsewhere", false},
        {false, "WebKitCache", "records-elsewhere", false},
        {false, "CacheStorage", "salt-elsewhere", false},
    };
    int n = 0;
    for (const Plant& plant : cases) {
        view_.reset();
        pump([] { return false; }, 0.2);
        Sandbox::setRoot(files::join(dir_, "home" + std::to_string(++n)));
        const std::string folder = plant.inData ? files::join(Sandbox::applicationSupport(), "WebKit")
                                                : files::join(Sandbox::caches(), "WebKit");
        const std::string at = plant.inside.empty() ? folder : files::join(folder, plant.inside);
        const std::string outside = files::join(dir_, plant.outside);
        SCOPED_TRACE(at);
        ASSERT_TRUE(files::makeDirectories(files::deletingLastPathComponent(at)));
        ASSERT_TRUE(files::makeDirectories(outside));
        ASSERT_EQ(::symlink(outside.c_str(), at.c_str()), 0);
        Sandbox::setRoot(Sandbox::root());  // as a new process finds the sandbox
        view_ = WebView::create(Rect(0, 0, 320, 400));
        view_->setDelegate(recorder_);
        const int finished = recorder_->finished;
        view_->loadRequest(URLRequest::requestWithURL(service_.baseURL() + "/keep.html"));
        ASSERT_TRUE(pump([&] { return recorder_->finished > finished && title() == "kept"; }, 60));
        // Whatever the engine would write lands within moments of the page.
        EXPECT_FALSE(pump([&] { return !nothingIn(outside); }, 3));
        struct stat st {};
        EXPECT_EQ(::lstat(at.c_str(), &st) == 0 && S_ISLNK(st.st_mode), plant.linkStays);
    }
}

}  // namespace
