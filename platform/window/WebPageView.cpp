#include "platform/window/WebPageView.h"

#ifndef KUV_HAVE_WEBKIT

namespace platform::webpage {
bool install(void*) { return false; }
void place(double, double, double) {}
}  // namespace platform::webpage

#else

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/net/HttpResponse.h"
#include "platform/uikit/View.h"
#include "platform/uikit/WebView.h"
#include "platform/uikit/Window.h"
#include "platform/window/WebPageMapping.h"

#include <dlfcn.h>

#include <webkit/webkit.h>

// The script engine's call that names the signal it stops its threads with; the engine exports it without
// a header.
extern "C" void JSConfigureSignalForGC(int signal);

namespace platform::webpage {

namespace {

// The web engine's libraries (some 90 of them, 35 MB resident and 540 mappings once loaded) load with
// the first web page, not with the window: a run that shows none neither loads them at its launch nor
// has the kernel take them down at its end. Every call into them goes through this table.
#define KUV_WEB_ENGINE_CALLS(X)                                                                                   \
    X(JSConfigureSignalForGC) X(jsc_value_is_null) X(jsc_value_is_undefined) X(jsc_value_to_string)              \
    X(soup_message_headers_foreach) X(soup_message_headers_replace) X(webkit_navigation_action_get_navigation_type) \
    X(webkit_navigation_action_get_request) X(webkit_navigation_policy_decision_get_navigation_action)            \
    X(webkit_network_session_new) X(webkit_network_session_new_ephemeral) X(webkit_policy_decision_ignore)        \
    X(webkit_policy_decision_use) X(webkit_uri_request_get_http_headers) X(webkit_uri_request_get_http_method)    \
    X(webkit_uri_request_get_uri) X(webkit_uri_request_new) X(webkit_web_view_can_go_back)                        \
    X(webkit_web_view_can_go_forward) X(webkit_web_view_evaluate_javascript)                                      \
    X(webkit_web_view_evaluate_javascript_finish) X(webkit_web_view_get_type) X(webkit_web_view_get_uri)          \
    X(webkit_web_view_go_back) X(webkit_web_view_go_forward) X(webkit_web_view_load_html)                         \
    X(webkit_web_view_load_request) X(webkit_web_view_reload) X(webkit_web_view_stop_loading)

struct EngineCalls {
#define KUV_DECLARE_CALL(name) decltype(&::name) name = nullptr;
    KUV_WEB_ENGINE_CALLS(KUV_DECLARE_CALL)
#undef KUV_DECLARE_CALL
};

EngineCalls& engineCalls() {
    static EngineCalls calls;
    return calls;
}

// Loads the engine once; answers whether its calls are there. The script engine is told its signal
// before anything of it runs: it stops its threads with SIGUSR1 unless told otherwise, and that signal
// is the program's own request for its screen texts (told through the engine's call, not its
// environment variable, which every WebKit process would also read as an unknown option).
bool loadEngine() {
    static const bool loaded = [] {
        void* library = dlopen(KUV_WEBKIT_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
        if (!library) {
            logf(LogLevel::Warning, "window: the web engine could not be loaded (%s); pages are fetched undrawn", dlerror());
            return false;
        }
        EngineCalls& calls = engineCalls();
        bool all = true;
#define KUV_LOAD_CALL(name)                                                              \
    calls.name = reinterpret_cast<decltype(calls.name)>(dlsym(library, #name));          \
    if (!calls.name) {                                                                   \
        logf(LogLevel::Warning, "window: the web engine has no %s; pages are fetched undrawn", #name); \
        all = false;                                                                     \
    }
        KUV_WEB_ENGINE_CALLS(KUV_LOAD_CALL)
#undef KUV_LOAD_CALL
        if (all) calls.JSConfigureSignalForGC(SIGUSR2);
        return all;
    }();
    return loaded;
}

}  // namespace

// From here on the engine's calls are the table's.
#define JSConfigureSignalForGC engineCalls().JSConfigureSignalForGC
#define jsc_value_is_null engineCalls().jsc_value_is_null
#define jsc_value_is_undefined engineCalls().jsc_value_is_undefined
#define jsc_value_to_string engineCalls().jsc_value_to_string
#define soup_message_headers_foreach engineCalls().soup_message_headers_foreach
#define soup_message_headers_replace engineCalls().soup_message_headers_replace
#define webkit_navigation_action_get_navigation_type engineCalls().webkit_navigation_action_get_navigation_type
#define webkit_navigation_action_get_request engineCalls().webkit_navigation_action_get_request
#define webkit_navigation_policy_decision_get_navigation_action \
    engineCalls().webkit_navigation_policy_decision_get_navigation_action
#define webkit_network_session_new engineCalls().webkit_network_session_new
#define webkit_network_session_new_ephemeral engineCalls().webkit_network_session_new_ephemeral
#define webkit_policy_decision_ignore engineCalls().webkit_policy_decision_ignore
#define webkit_policy_decision_use engineCalls().webkit_policy_decision_use
#define webkit_uri_request_get_http_headers engineCalls().webkit_uri_request_get_http_headers
#define webkit_uri_request_get_http_method engineCalls().webkit_uri_request_get_http_method
#define webkit_uri_request_get_uri engineCalls().webkit_uri_request_get_uri
#define webkit_uri_request_new engineCalls().webkit_uri_request_new
#define webkit_web_view_can_go_back engineCalls().webkit_web_view_can_go_back
#define webkit_web_view_can_go_forward engineCalls().webkit_web_view_can_go_forward
#define webkit_web_view_evaluate_javascript engineCalls().webkit_web_view_evaluate_javascript
#define webkit_web_view_evaluate_javascript_finish engineCalls().webkit_web_view_evaluate_javascript_finish
#define webkit_web_view_get_type engineCalls().webkit_web_view_get_type
#define webkit_web_view_get_uri engineCalls().webkit_web_view_get_uri
#define webkit_web_view_go_back engineCalls().webkit_web_view_go_back
#define webkit_web_view_go_forward engineCalls().webkit_web_view_go_forward
#define webkit_web_view_load_html engineCalls().webkit_web_view_load_html
#define webkit_web_view_load_request engineCalls().webkit_web_view_load_request
#define webkit_web_view_reload engineCalls().webkit_web_view_reload
#define webkit_web_view_stop_loading engineCalls().webkit_web_view_stop_loading
// The headers' casts call the engine's own type functions: plain casts of objects the engine made.
#undef WEBKIT_WEB_VIEW
#define WEBKIT_WEB_VIEW(object) reinterpret_cast<WebKitWebView*>(object)
#undef WEBKIT_NAVIGATION_POLICY_DECISION
#define WEBKIT_NAVIGATION_POLICY_DECISION(object) reinterpret_cast<WebKitNavigationPolicyDecision*>(object)

static_assert(WEBKIT_NAVIGATION_TYPE_LINK_CLICKED == 0 && WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED == 1 &&
              WEBKIT_NAVIGATION_TYPE_BACK_FORWARD == 2 && WEBKIT_NAVIGATION_TYPE_RELOAD == 3 &&
              WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED == 4 && WEBKIT_NAVIGATION_TYPE_OTHER == 5);
static_assert(WEBKIT_NETWORK_ERROR_CANCELLED == 302 && WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL == 301 &&
              WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST == 303 &&
              WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE == 102);
static_assert(G_IO_ERROR_CANCELLED == 19 && G_IO_ERROR_TIMED_OUT == 24 && G_IO_ERROR_CONNECTION_REFUSED == 39 &&
              G_IO_ERROR_NETWORK_UNREACHABLE == 38 && G_IO_ERROR_HOST_UNREACHABLE == 37);

namespace {

// How long a script may take before its caller gets "" (the page is hung or gone).
constexpr guint kScriptTimeoutMs = 5000;

class Engine;
WebKitNetworkSession* networkSession();

struct Shared {
    GtkOverlay* overlay = nullptr;
    // Cookies, storage and caches of the pages live in the sandbox, not in the user's home; a new
    // sandbox (tests set one each) gets a session of its own.
    WebKitNetworkSession* session = nullptr;
    uint64_t sessionSandbox = 0;
    bool lost = false;  // the engine's process died once: web views made later fetch pages themselves
    std::set<Engine*> engines;
};

Shared& shared() {
    static auto* s = new Shared();
    return *s;
}

WebKitNetworkSession* networkSession() {
    Shared& s = shared();
    if (s.session && s.sessionSandbox != Sandbox::generation()) {
        g_object_unref(s.session);  // the web views made before keep theirs
        s.session = nullptr;
    }
    if (!s.session) {
        s.sessionSandbox = Sandbox::generation();
        // The engine opens the files in them by their paths and follows links.
        const auto data = files::folderForLibrary(Sandbox::applicationSupport() + "/WebKit");
        const auto cache = files::folderForLibrary(Sandbox::caches() + "/WebKit");
        if (data && cache) {
            s.session = webkit_network_session_new(data->c_str(), cache->c_str());
        } else {
            // The pages still show; what they would keep is kept in memory only, never where a link points.
            log(LogLevel::Warning, "window: the web pages' folders are not the client's own; pages keep nothing on disk");
            s.session = webkit_network_session_new_ephemeral();
        }
    }
    return s.session;
}

class Engine : public WebViewEngine {
public:
    explicit Engine(WebView& view) : view_(view) {
        web_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", networkSession(), nullptr));
        g_object_ref_sink(web_);
        gtk_widget_set_halign(GTK_WIDGET(web_), GTK_ALIGN_START);
        gtk_widget_set_valign(GTK_WIDGET(web_), GTK_ALIGN_START);
        g_signal_connect(web_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
        g_signal_connect(web_, "load-changed", G_CALLBACK(onLoadChanged), this);
        g_signal_connect(web_, "load-failed", G_CALLBACK(onLoadFailed), this);
        g_signal_connect(web_, "web-process-terminated", G_CALLBACK(onTerminated), this);
        shared().engines.insert(this);
    }
    ~Engine() override {
        shared().engines.erase(this);
        stopTimer();
        g_signal_handlers_disconnect_by_data(web_, this);
        webkit_web_view_stop_loading(web_);
        detach();
        g_object_unref(web_);
    }

    void load(const URLRequest& request) override {
        timeout_ = request.timeoutInterval;
        WebKitURIRequest* r = webkit_uri_request_new(request.url.c_str());
        if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(r))
            for (const auto& [name, value] : request.headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());
        if (request.method == HttpMethod::POST) {
            // WebKit loads a request without a body; a form posted by the page itself carries it.
            postFromPage(request);
        } else {
            webkit_web_view_load_request(web_, r);
        }
        g_object_unref(r);
    }
    void loadHTML(const std::string& html, const std::string& baseURL) override {
        webkit_web_view_load_html(web_, html.c_str(), baseURL.empty() ? nullptr : baseURL.c_str());
    }
    void stop() override {
        stopTimer();
        webkit_web_view_stop_loading(web_);
    }
    void reload() override { webkit_web_view_reload(web_); }
    void goBack() override { webkit_web_view_go_back(web_); }
    void goForward() override { webkit_web_view_go_forward(web_); }
    bool canGoBack() const override { return webkit_web_view_can_go_back(web_); }
    bool canGoForward() const override { return webkit_web_view_can_go_forward(web_); }

    std::string evaluate(const std::string& script) override {
        // The answer comes through GLib's loop: run it until then, or until the time-out. A late answer
        // finds the wait abandoned and only drops it.
        struct Wait {
            int refs = 2;
            bool done = false;
            std::string out;
        };
        auto* wait = new Wait();
        webkit_web_view_evaluate_javascript(
            web_, script.c_str(), -1, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* w = static_cast<Wait*>(data);
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
                if (value) {
                    if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
                        char* text = jsc_value_to_string(value);
                        if (text) w->out = text;
                        g_free(text);
                    }
                    g_object_unref(value);
                }
                if (error) g_error_free(error);
                w->done = true;
                if (--w->refs == 0) delete w;
            },
            wait);
        bool timedOut = false;
        guint timer = g_timeout_add(kScriptTimeoutMs, [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        }, &timedOut);
        while (!wait->done && !timedOut) g_main_context_iteration(nullptr, TRUE);
        if (!timedOut) g_source_remove(timer);
        std::string out = wait->done ? wait->out : std::string();
        if (!wait->done) log(LogLevel::Warning, "window: a page's script did not answer in time");
        if (--wait->refs == 0) delete wait;
        return out;
    }

    // Where the web view is on screen: over its frame while it and its ancestors show, else nowhere.
    void placeOver(double scale, double dx, double dy) {
        double opacity = 1;
        bool shown = true;
        std::shared_ptr<View> top;
        for (auto v = view_.shared_from_this(); v; v = v->superview()) {
            if (v->isHidden()) shown = false;
            opacity *= v->alpha();
            top = v;
        }
        auto window = std::dynamic_pointer_cast<Window>(top);
        bool inWindow = false;
        if (window)
            for (auto& w : Window::windows())
                if (w == window) inWindow = true;
        if (!inWindow) {
            detach();
            return;
        }
        attach();
        Rect r = view_.convertRect_toView(view_.bounds(), nullptr);
        int x = int(std::lround(r.x() * scale + dx)), y = int(std::lround(r.y() * scale + dy));
        int w = int(std::lround(r.width() * scale)), h = int(std::lround(r.height() * scale));
        GtkWidget* widget = GTK_WIDGET(web_);
        bool visible = shown && opacity >= 0.01 && w > 0 && h > 0;
        if (gtk_widget_get_visible(widget) != visible) gtk_widget_set_visible(widget, visible);
        if (!visible) return;
        if (gtk_widget_get_margin_start(widget) != x) gtk_widget_set_margin_start(widget, std::max(0, x));
        if (gtk_widget_get_margin_top(widget) != y) gtk_widget_set_margin_top(widget, std::max(0, y));
        int cw = 0, ch = 0;
        gtk_widget_get_size_request(widget, &cw, &ch);
        if (cw != w || ch != h) gtk_widget_set_size_request(widget, w, h);
        // Until its first page has loaded the engine's view would lie blank over the screen's own
        // drawing, hiding the loading notice: it stays clear (but mapped, so the page runs) till then.
        opacity_ = opacity;
        const double shownOpacity = painted_ ? opacity : 0;
        if (gtk_widget_get_opacity(widget) != shownOpacity) gtk_widget_set_opacity(widget, shownOpacity);
    }

private:
    void attach() {
        if (attached_ || !shared().overlay) return;
        gtk_overlay_add_overlay(shared().overlay, GTK_WIDGET(web_));
        attached_ = true;
    }
    void detach() {
        if (!attached_ || !shared().overlay) return;
        gtk_overlay_remove_overlay(shared().overlay, GTK_WIDGET(web_));
        attached_ = false;
    }
    void stopTimer() {
        if (timer_) g_source_remove(timer_);
        timer_ = 0;
    }

    void postFromPage(const URLRequest& request) {
        std::string form = "<form method=\"post\" action=\"" + escape(request.url) + "\">";
        // The body's fields (name=value pairs, URL-encoded, '+' for a space).
        std::string body = request.body;
        for (char& c : body)
            if (c == '+') c = ' ';
        size_t at = 0;
        while (at <= body.size() && !body.empty()) {
            size_t end = body.find('&', at);
            if (end == std::string::npos) end = body.size();
            std::string pair = body.substr(at, end - at);
            size_t eq = pair.find('=');
            std::string name = text::percentDecode(pair.substr(0, eq));
            std::string value = eq == std::string::npos ? "" : text::percentDecode(pair.substr(eq + 1));
            if (!name.empty())
                form += "<input type=\"hidden\" name=\"" + escape(name) + "\" value=\"" + escape(value) + "\">";
            at = end + 1;
        }
        form += "</form><script>document.forms[0].submit()</script>";
        ownPost_ = request.url;
        webkit_web_view_load_html(web_, form.c_str(), "about:blank");
    }
    static std::string escape(const std::string& s) {
        std::string out;
        for (char c : s) {
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                default: out += c;
            }
        }
        return out;
    }

    static URLRequest requestOf(WebKitURIRequest* r) {
        URLRequest out;
        out.url = webkit_uri_request_get_uri(r) ? webkit_uri_request_get_uri(r) : "";
        const char* method = webkit_uri_request_get_http_method(r);
        out.method = method && std::string(method) == "POST" ? HttpMethod::POST : HttpMethod::GET;
        if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(r)) {
            soup_message_headers_foreach(
                headers,
                [](const char* name, const char* value, gpointer data) {
                    static_cast<HttpFields*>(data)->emplace_back(name, value);
                },
                &out.headers);
        }
        return out;
    }

    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
        auto* self = static_cast<Engine*>(data);
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        URLRequest request = requestOf(webkit_navigation_action_get_request(action));
        WebViewNavigationType navigation = navigationType(int(webkit_navigation_action_get_navigation_type(action)));
        // The page that carries a POST is ours, and its form is the caller's own load.
        if (request.url == "about:blank" && !self->ownPost_.empty()) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        if (!self->ownPost_.empty() && request.url == self->ownPost_) {
            navigation = WebViewNavigationType::Other;
            self->ownPost_.clear();
        }
        g_object_ref(decision);
        // Every navigation, redirects and subframes included: the web view asks its delegate and then
        // applies the address rule, so a file reached from a served page is ignored here.
        bool go = self->view_.engineShouldStart(request, navigation);
        if (!go) {
            webkit_policy_decision_ignore(decision);
        } else if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            // A page asking for a new window opens in this one: the phone shows one page at a time.
            webkit_policy_decision_ignore(decision);
            WebKitURIRequest* r = webkit_uri_request_new(request.url.c_str());
            webkit_web_view_load_request(self->web_, r);
            g_object_unref(r);
        } else {
            webkit_policy_decision_use(decision);
        }
        g_object_unref(decision);
        return TRUE;
    }

    static void onLoadChanged(WebKitWebView* web, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<Engine*>(data);
        const char* uri = webkit_web_view_get_uri(web);
        std::string url = uri ? uri : "";
        if (url == "about:blank" && !self->ownPost_.empty()) return;  // the carrier page of a POST
        if (event == WEBKIT_LOAD_STARTED) {
            self->failed_ = false;
            self->timedOut_ = false;
            self->stopTimer();
            if (self->timeout_ > 0)
                self->timer_ = g_timeout_add(guint(self->timeout_ * 1000), [](gpointer d) {
                    auto* e = static_cast<Engine*>(d);
                    e->timer_ = 0;
                    e->timedOut_ = true;
                    webkit_web_view_stop_loading(e->web_);
                    return G_SOURCE_REMOVE;
                }, self);
            self->view_.engineDidStart(url);
        } else if (event == WEBKIT_LOAD_FINISHED) {
            self->stopTimer();
            if (!self->failed_) {
                if (!self->painted_) {
                    self->painted_ = true;
                    gtk_widget_set_opacity(GTK_WIDGET(self->web_), self->opacity_);
                }
                self->view_.engineDidFinish(url);
            }
        }
    }

    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer data) {
        auto* self = static_cast<Engine*>(data);
        self->failed_ = true;
        self->stopTimer();
        int code = self->timedOut_ ? kHttpErrorTimedOut
                                   : errorCode(error ? g_quark_to_string(error->domain) : "", error ? error->code : -1);
        self->timedOut_ = false;
        if (code != 0)
            logf(LogLevel::Info, "window: the page %s failed (%d): %s", uri ? uri : "", code,
                 error && error->message ? error->message : "");
        self->view_.engineDidFail({code, error && error->message ? error->message : "", uri ? uri : ""});
        return FALSE;
    }

    static void onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
        auto* self = static_cast<Engine*>(data);
        if (!shared().lost) log(LogLevel::Warning, "window: WebKit stopped; web pages are fetched without being drawn");
        shared().lost = true;
        self->view_.engineLost();
    }

    WebView& view_;
    WebKitWebView* web_ = nullptr;
    bool attached_ = false;
    bool painted_ = false;  // a page has loaded: the view has something to show
    double opacity_ = 1;
    bool failed_ = false;
    bool timedOut_ = false;
    double timeout_ = 0;
    guint timer_ = 0;
    std::string ownPost_;
};

// WebKit's web processes run in a bubblewrap sandbox, which cannot start as root in most containers
// (no user namespaces): try it the way WebKit does, and go without it for this process when it fails.
void allowWithoutSandbox() {
    if (g_getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS")) return;
    gchar* bwrap = g_find_program_in_path("bwrap");
    int status = -1;
    if (bwrap) {
        const char* argv[] = {bwrap, "--ro-bind", "/", "/", "--unshare-user-try", "--unshare-pid", "--unshare-ipc",
                              "--unshare-uts", "--die-with-parent", "true", nullptr};
        if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr,
                          GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr, nullptr,
                          nullptr, &status, nullptr))
            status = -1;
        g_free(bwrap);
    }
    if (status == 0 && geteuid() != 0) return;
    g_setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", TRUE);
    log(LogLevel::Warning, geteuid() == 0 ? "window: running as root; WebKit's sandbox is off for this process"
                                         : "window: WebKit's sandbox cannot start here; it is off for this process");
}

}  // namespace

bool install(void* overlay) {
    allowWithoutSandbox();
    shared().overlay = GTK_OVERLAY(overlay);
    WebView::setEngineFactory([](WebView& view) -> std::unique_ptr<WebViewEngine> {
        if (shared().lost || !shared().overlay || !loadEngine()) return nullptr;
        return std::make_unique<Engine>(view);
    });
    return true;
}

void place(double scale, double dx, double dy) {
    for (Engine* e : shared().engines) e->placeOver(scale, dx, dy);
}

}  // namespace platform::webpage

#endif
