/*
 * Loads pages by one of two routes: through an installed engine, or by fetching them itself from
 * HTTP, the reply cache, the client's files or given HTML. On the fetching route the requests,
 * links, forms and history moves meet in navigate, which asks the delegate, applies the address
 * rule, updates the history and hands over to startLoad; the outcome returns through finishLoad or
 * failLoad. Queued reports and replies carry the loadId_ they were made under and are dropped once
 * it has moved on. An engine's reports set the same fields, so the accessors work for both routes.
 * Methods that call the delegate use shared_from_this, so a shared_ptr must own the view.
 */
#include "platform/uikit/WebView.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"

namespace platform {

namespace {

// Works byte by byte, so the result has the length of the input: offsets found in a lowered copy
// are used to cut the original text in attributeValue, pageTitle and links. The cast matters
// because std::tolower is undefined for negative char values.
std::string lower(std::string s) {
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Only s is lowered, so the prefix must be given in lower case.
bool startsWithNoCase(const std::string& s, const char* prefix) {
    size_t n = std::char_traits<char>::length(prefix);
    return s.size() >= n && lower(s.substr(0, n)) == prefix;
}

// The replies kept for the cache policies: shared by every web view, bounded in entries and bytes,
// the least recently used going first.
class PageCache {
public:
    // finalURL is the address after redirects; the key a page is filed under is the address that
    // was asked for.
    struct Page {
        std::string finalURL;
        int status = 0;
        std::string body;
    };
    // Allocated once and not deleted, so the cache can still be used while other statics are
    // destroyed at exit.
    static PageCache& shared() {
        static auto* c = new PageCache();
        return *c;
    }
    // A hit moves the entry to the front, which is what makes the eviction order "least recently
    // used". splice relinks the list node without copying it, so the iterator held in index_ stays
    // valid. The page is copied out under the lock, because another thread may evict the entry
    // afterwards.
    bool find(const std::string& url, Page& out) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = index_.find(url);
        if (it == index_.end()) return false;
        order_.splice(order_.begin(), order_, it->second);
        out = it->second->second;
        return true;
    }
    void store(const std::string& url, Page page) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The limit is a quarter of 8 MiB, that is 2 MiB for one body. It also means the eviction
        // loop below cannot throw out the page just stored, since that page alone is within both
        // bounds.
        if (page.body.size() > kMaxBytes / 4) return;  // a huge page is not worth keeping
        // An older reply for this address goes first, so its bytes are not counted twice and no
        // second list node is left without an index entry.
        eraseLocked(url);
        // The size must be read before the page is moved into the list on the next line.
        bytes_ += page.body.size();
        order_.emplace_front(url, std::move(page));
        index_[url] = order_.begin();
        while (order_.size() > kMaxEntries || bytes_ > kMaxBytes) eraseLocked(order_.back().first);
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        order_.clear();
        index_.clear();
        bytes_ = 0;
    }

private:
    // The caller holds mutex_. The eviction loop passes the key stored inside the very node that
    // is erased here, so url must not be read after order_.erase; that is why index_ is erased by
    // iterator and not by key.
    void eraseLocked(const std::string& url) {
        auto it = index_.find(url);
        if (it == index_.end()) return;
        bytes_ -= it->second->second.body.size();
        order_.erase(it->second);
        index_.erase(it);
    }
    static constexpr size_t kMaxEntries = 64;
    // Only body sizes are counted against this bound; addresses and list overhead are not.
    static constexpr size_t kMaxBytes = 8u << 20;
    std::mutex mutex_;
    // Front is the most recently used entry, back the next to go. index_ points into this list and
    // the two must change together.
    std::list<std::pair<std::string, Page>> order_;
    std::unordered_map<std::string, std::list<std::pair<std::string, Page>>::iterator> index_;
    size_t bytes_ = 0;
};

// Turns character references into UTF-8 in a single pass, so decoded text is not decoded again:
// "&amp;lt;" becomes "&lt;", not "<". Anything not understood is kept as it was written.
std::string decodeEntities(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        size_t semi = s.find(';', i);
        // A name may have at most nine characters, so a bare "&" in running text does not swallow
        // everything up to some distant semicolon. The limit also keeps numeric references to
        // eight digits, which fit 32 bits.
        if (semi == std::string::npos || semi - i > 10) {
            out += s[i];
            continue;
        }
        std::string name = s.substr(i + 1, semi - i - 1);
        uint32_t cp = 0;
        if (name == "amp") cp = '&';
        else if (name == "lt") cp = '<';
        else if (name == "gt") cp = '>';
        else if (name == "quot") cp = '"';
        else if (name == "apos") cp = '\'';
        else if (name == "nbsp") cp = 0xA0;
        else if (name.size() > 1 && name[0] == '#') {
            // std::stoul throws when there are no digits, as in "&#x;"; that counts as an unknown
            // reference.
            try {
                cp = (name[1] == 'x' || name[1] == 'X') ? uint32_t(std::stoul(name.substr(2), nullptr, 16))
                                                        : uint32_t(std::stoul(name.substr(1)));
            } catch (...) {
                cp = 0;
            }
            // Surrogates and values past the end of Unicode have no valid UTF-8 form, so they are
            // treated as unknown too.
            if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0;
        }
        // Zero stands for "not decoded": only the "&" is written, and the scan goes on with the
        // next character, so the rest of the reference follows as plain text.
        if (cp == 0) {
            out += s[i];
            continue;
        }
        // UTF-8 in one to four bytes by size of the code point. "&#x20AC;" takes the three-byte
        // branch: 0x20AC >> 12 is 2, giving E2; the middle six bits are 2, giving 82; the low six
        // are 2C, giving AC.
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
        // Lands on the semicolon; the loop's own increment then steps past it.
        i = semi;
    }
    return out;
}

// A run of blanks is only remembered, and written as one space when another character follows.
// Trailing blanks therefore vanish, and leading ones are dropped because out is still empty: "  A
// \n B " gives "A B". A decoded non-breaking space is not among the characters folded.
std::string collapseSpace(const std::string& s) {
    std::string out;
    bool space = false;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// The value of an attribute inside one tag's text ("a href=... class=..."), or nullopt.
std::optional<std::string> attributeValue(const std::string& tag, const std::string& name) {
    // The search runs on the lowered copy, so name must be lower case, while the value is cut from
    // tag itself and keeps its case.
    std::string low = lower(tag);
    size_t pos = 0;
    while ((pos = low.find(name, pos)) != std::string::npos) {
        // The name has to start the text or follow white space; otherwise "data-href" would match
        // a search for "href".
        bool boundary = pos == 0 || std::isspace(static_cast<unsigned char>(low[pos - 1]));
        size_t p = pos + name.size();
        while (p < low.size() && std::isspace(static_cast<unsigned char>(low[p]))) ++p;
        if (!boundary || p >= low.size() || low[p] != '=') {
            pos += name.size();
            continue;
        }
        ++p;
        while (p < low.size() && std::isspace(static_cast<unsigned char>(low[p]))) ++p;
        // "href=" with nothing after it is a present but empty value, which callers can tell from
        // nullopt.
        if (p >= tag.size()) return std::string();
        char q = tag[p];
        if (q == '"' || q == '\'') {
            size_t end = tag.find(q, p + 1);
            // An unclosed quote takes the rest of the tag as the value.
            if (end == std::string::npos) end = tag.size();
            return decodeEntities(tag.substr(p + 1, end - p - 1));
        }
        size_t end = p;
        while (end < tag.size() && !std::isspace(static_cast<unsigned char>(tag[end])) && tag[end] != '>') ++end;
        return decodeEntities(tag.substr(p, end - p));
    }
    return std::nullopt;
}

// "scheme://host[:port]" of an absolute address, or "".
std::string originOf(const std::string& url) {
    size_t scheme = url.find("://");
    if (scheme == std::string::npos) return "";
    size_t end = url.find_first_of("/?#", scheme + 3);
    return end == std::string::npos ? url : url.substr(0, end);
}

// True when a colon comes after at least one character and before any character a scheme cannot
// hold. "mailto:x" has a scheme; "page?t=1:2" does not, because "?" is met first.
bool hasScheme(const std::string& href) {
    for (size_t i = 0; i < href.size(); ++i) {
        char c = href[i];
        if (c == ':') return i > 0;
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return false;
    }
    return false;
}

// Removes "." and ".." segments from an absolute path.
std::string normalizePath(const std::string& path) {
    std::vector<std::string> parts;
    size_t i = 0;
    // Running up to and including path.size() lets the empty segment after a final "/" be seen; it
    // is kept as the trailing slash, while empty segments elsewhere are dropped. "/a/b/../c//d/"
    // becomes "/a/c/d/".
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string seg = path.substr(i, j - i);
        if (seg == "..") {
            // A ".." at the root has nothing to remove and is ignored, so the result cannot climb
            // above "/".
            if (!parts.empty()) parts.pop_back();
        } else if (seg != "." && !(seg.empty() && j < path.size())) {
            parts.push_back(seg);
        }
        i = j + 1;
    }
    std::string out;
    for (auto& p : parts) out += "/" + p;
    if (out.empty()) out = "/";
    if (!path.empty() && path.back() == '/' && out.back() != '/') out += '/';
    return out;
}

// Holds an empty function until setEngineFactory is called, which the constructor reads as "no
// engine". The function-local static also makes it usable during static initialization.
WebViewEngineFactory& engineFactory() {
    static auto* f = new WebViewEngineFactory();
    return *f;
}

}  // namespace

// Percent-escapes the path so that it survives as one address: a space becomes "%20", and "?", "#"
// and "%" in a file name are not taken for address syntax. Bytes from 0x80 up pass unchanged,
// which leaves UTF-8 names as they are.
URLRequest URLRequest::fileRequestWithPath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~' || c >= 0x80) {
            url += char(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    URLRequest r = requestWithURL(url);
    // Makes origin() answer Client. Without the mark startLoad does not read a file at all.
    r.clientFile = true;
    return r;
}

bool WebView::refuses(const URLRequest& request, WebAddressOrigin origin) {
    if (webAddressAllowed(request.url, origin)) return false;
    log(LogLevel::Warning, "web view: refused to load " + request.url.substr(0, 200));
    // Told on the run loop, as any failure: the caller may be the delegate itself.
    std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());
    // Captured by value below, since the request reference may be gone when the task runs. The
    // task carries no load number, because a refused navigation does not get one.
    WebError error{kWebErrorUnsupportedURL, "unsupported URL", request.url};
    RunLoop::main().post([weak, error] {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->delegate_.lock()) d->webView_didFailLoadWithError(*self, error);
    });
    return true;
}

WebView::WebView(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::white());
    // The factory receives a view that no shared_ptr owns yet, so it must not cause calls to the
    // engine* methods that use shared_from_this before construction is over.
    if (engineFactory()) engine_ = engineFactory()(*this);
}

void WebView::setEngineFactory(WebViewEngineFactory factory) { engineFactory() = std::move(factory); }

// The engine's question before each navigation. A load that came through loadRequest has already
// been put to the delegate, so it skips that step, but the address rule below applies to it as
// well.
bool WebView::engineShouldStart(const URLRequest& request, WebViewNavigationType type) {
    // The delegate may drop the last outside reference to the view during the call; this keeps the
    // object alive until the method returns.
    auto keep = shared_from_this();
    const bool asked = !askedURL_.empty() && request.url == askedURL_;
    // The match is good for one question only: the next navigation to the same address is put to
    // the delegate again.
    askedURL_.clear();
    if (auto d = delegate_.lock(); d && !asked) {
        if (!d->webView_shouldStartLoadWithRequest_navigationType(*this, request, type)) {
            startTold_ = false;
            return false;
        }
    }
    // The engine's navigations carry no mark of who asked: a file is the client's only when the client
    // itself opened that very file here.
    auto file = clientFiles_.empty() ? std::nullopt : webClientFilePath(request.url);
    const bool own = file && clientFiles_.count(*file);
    if (refuses(request, own ? WebAddressOrigin::Client : WebAddressOrigin::Service)) {
        // With startTold_ set, loadRequest had already raised loading_ for this load; no finish
        // will follow a refusal, so it is lowered here. Otherwise loading_ is left as it was.
        if (startTold_) loading_ = false;
        startTold_ = false;
        return false;
    }
    request_ = request;
    // The mark is set from the check above and not from what the engine passed. engineLost relies
    // on it: the stored request is loaded again there, and a client's file opens only with the
    // mark.
    request_.clientFile = own;
    return true;
}

void WebView::engineDidStart(const std::string& url) {
    auto keep = shared_from_this();
    // When the address is the one engineShouldStart stored, the request is kept with its method,
    // headers and client mark; only a different address replaces it with a plain one.
    if (request_.url != url) request_ = URLRequest::requestWithURL(url);
    loading_ = true;
    // loadRequest has already queued the start report for this load, so the delegate is not told
    // twice.
    if (startTold_) {
        startTold_ = false;
        return;
    }
    if (auto d = delegate_.lock()) d->webViewDidStartLoad(*this);
}

void WebView::engineDidFinish(const std::string& url) {
    auto keep = shared_from_this();
    startTold_ = false;
    loading_ = false;
    currentURL_ = url;
    // The engine's report carries no HTTP status, so a finished page counts as 200.
    status_ = 200;
    if (auto d = delegate_.lock()) d->webViewDidFinishLoad(*this);
}

void WebView::engineDidFail(const WebError& error) {
    auto keep = shared_from_this();
    startTold_ = false;
    loading_ = false;
    // The loading state is cleared before this return, so a cancelled load still ends isLoading().
    if (error.code == 0) return;
    if (auto d = delegate_.lock()) d->webView_didFailLoadWithError(*this, error);
}

void WebView::engineLost() {
    // Not at once: the engine is usually the caller.
    std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());
    RunLoop::main().post([weak] {
        auto self = weak.lock();
        // A second loss reported before this task ran finds no engine and does nothing.
        if (!self || !self->engine_) return;
        // The engine must be gone before loadRequest is called, for that is what sends the load
        // down the fetching route.
        self->engine_.reset();
        self->loading_ = false;
        // A copy, because navigate assigns request_ while still using the request it was given.
        URLRequest again = self->request_;
        if (!again.url.empty()) self->loadRequest(again);
    });
}

WebView::~WebView() {
    if (task_) task_->cancel();
}

// The way to make a web view ready for loading: make_shared provides the owner that
// shared_from_this needs.
std::shared_ptr<WebView> WebView::create(const Rect& frame) { return std::make_shared<WebView>(frame); }

void WebView::clearCache() { PageCache::shared().clear(); }

bool WebView::canGoBack() const { return engine_ ? engine_->canGoBack() : historyIndex_ > 0; }
// historyIndex_ is -1 while there is no history; the size is cast to long so that the comparison
// stays signed.
bool WebView::canGoForward() const {
    if (engine_) return engine_->canGoForward();
    return historyIndex_ >= 0 && historyIndex_ + 1 < long(history_.size());
}

void WebView::loadRequest(const URLRequest& request) {
    if (engine_) {
        // The engine asks and reports a start only once its process has taken the load (the first page of
        // a run waits a second or more for that process): the delegate is asked and told now, as the
        // fetching web view does, so that its loading notice covers that time too.
        auto keep = shared_from_this();
        if (auto d = delegate_.lock())
            if (!d->webView_shouldStartLoadWithRequest_navigationType(*this, request, WebViewNavigationType::Other))
                return;
        // Remembered only after the delegate agreed. engineShouldStart looks the path up here, and
        // entries are not removed, so a later return to the file inside the engine still counts as
        // the client's.
        if (request.clientFile)
            if (auto file = webClientFilePath(request.url)) clientFiles_.insert(*file);
        askedURL_ = request.url;
        startTold_ = true;
        loading_ = true;
        // A new number silences a start report still queued for an earlier load, and stopLoading
        // uses the same means to silence this one.
        const uint64_t id = ++loadId_;
        std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(keep);
        RunLoop::main().post([weak, id] {
            auto self = weak.lock();
            if (!self || self->loadId_ != id || !self->engine_) return;
            if (auto d = self->delegate_.lock()) d->webViewDidStartLoad(*self);
        });
        return engine_->load(request);
    }
    navigate(request, WebViewNavigationType::Other, HistoryMove::Push, -1);
}

void WebView::loadHTMLString_baseURL(const std::string& html, const std::string& givenBase) {
    // The base is judged as the service's whoever calls, so a file address given as base is
    // dropped.
    const std::string baseURL = webAddressAllowed(givenBase, WebAddressOrigin::Service) ? givenBase : std::string();
    if (engine_) return engine_->loadHTML(html, baseURL);
    URLRequest r = URLRequest::requestWithURL(baseURL.empty() ? "about:blank" : baseURL);
    auto d = delegate_.lock();
    if (d && !d->webView_shouldStartLoadWithRequest_navigationType(*this, r, WebViewNavigationType::Other)) return;
    // Comes after the delegate's answer, so a "no" leaves the load under way untouched. No history
    // entry is made for given HTML.
    stopLoading();
    request_ = r;
    baseURL_ = baseURL;
    uint64_t id = ++loadId_;
    loading_ = true;
    std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());
    RunLoop::main().post([weak, id] {
        auto self = weak.lock();
        if (!self || self->loadId_ != id) return;
        if (auto dd = self->delegate_.lock()) dd->webViewDidStartLoad(*self);
    });
    // Queued behind the start report so the delegate hears start before finish. If it stops the
    // load or begins another in between, the number no longer fits and finishLoad drops this one.
    RunLoop::main().post([weak, id, html, r] {
        if (auto self = weak.lock()) self->finishLoad(id, r.url, 200, html);
    });
}

// Leaves html_ and currentURL_ alone, so the accessors go on answering for the last page that
// finished.
void WebView::stopLoading() {
    if (engine_) {
        engine_->stop();
        if (startTold_) ++loadId_;  // a start not told yet is not told
        startTold_ = false;
        askedURL_.clear();
        loading_ = false;
        return;
    }
    if (task_) task_->cancel();
    task_.reset();
    if (loading_) ++loadId_;  // late replies and queued reports of the stopped load are dropped
    loading_ = false;
}

void WebView::reload() {
    if (engine_) return engine_->reload();
    // Without a history entry, as when only given HTML was loaded, there is nothing to reload.
    if (historyIndex_ < 0 || historyIndex_ >= long(history_.size())) return;
    URLRequest r = history_[size_t(historyIndex_)].request;
    // A reload should reach the network, so the policies that may use or merely keep a reply are
    // replaced. ReturnCacheDataDontLoad stays and is answered from the cache again. Only the copy
    // changes; the history entry keeps its policy.
    if (r.cachePolicy == URLRequestCachePolicy::UseProtocolCachePolicy ||
        r.cachePolicy == URLRequestCachePolicy::ReturnCacheDataElseLoad)
        r.cachePolicy = URLRequestCachePolicy::ReloadIgnoringLocalCacheData;
    navigate(r, WebViewNavigationType::Reload, HistoryMove::Keep, historyIndex_);
}

// The target index goes along and is taken over by navigate only once the delegate and the address
// rule have agreed. The entry holds the whole request, so going back to a page reached by a POST
// form sends that form again.
void WebView::goBack() {
    if (engine_) return engine_->goBack();
    if (!canGoBack()) return;
    navigate(history_[size_t(historyIndex_ - 1)].request, WebViewNavigationType::BackForward, HistoryMove::Keep,
             historyIndex_ - 1);
}

void WebView::goForward() {
    if (engine_) return engine_->goForward();
    if (!canGoForward()) return;
    navigate(history_[size_t(historyIndex_ + 1)].request, WebViewNavigationType::BackForward, HistoryMove::Keep,
             historyIndex_ + 1);
}

// The new request has no client mark, so a link in a page to a file address is judged as the
// service's.
void WebView::clickLink(const std::string& href) {
    URLRequest r = URLRequest::requestWithURL(resolveURL(href));
    navigate(r, WebViewNavigationType::LinkClicked, HistoryMove::Push, -1);
}

void WebView::submitForm(const std::string& action, const HttpFields& fields, HttpMethod method) {
    std::string url = resolveURL(action);
    URLRequest r;
    r.method = method;
    if (method == HttpMethod::POST) {
        r.url = url;
        r.body = httpFormURLEncode(fields);
        r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    } else {
        // For GET the fields replace any query the action had, and the fragment is dropped:
        // "/s?a=1#top" with the field q=cat gives "/s?q=cat".
        size_t hash = url.find('#');
        if (hash != std::string::npos) url.resize(hash);
        size_t q = url.find('?');
        if (q != std::string::npos) url.resize(q);
        r.url = url + "?" + httpFormURLEncode(fields);
    }
    navigate(r, WebViewNavigationType::FormSubmitted, HistoryMove::Push, -1);
}

// Nothing is changed until both the delegate and the address rule have agreed, so a refused
// navigation leaves the page, the history and a load under way as they are. Only then is the old
// load stopped and the new one numbered.
void WebView::navigate(const URLRequest& request, WebViewNavigationType type, HistoryMove move, long targetIndex) {
    auto keep = shared_from_this();
    if (auto d = delegate_.lock())
        if (!d->webView_shouldStartLoadWithRequest_navigationType(*this, request, type)) return;
    if (refuses(request, request.origin())) return;
    stopLoading();
    switch (move) {
        case HistoryMove::Push:
            // Going somewhere new drops the forward entries: with A, B, C and the index on B,
            // pushing D leaves A, B, D and the index on 2.
            if (historyIndex_ + 1 < long(history_.size())) history_.resize(size_t(historyIndex_ + 1));
            history_.push_back({request});
            historyIndex_ = long(history_.size()) - 1;
            break;
        case HistoryMove::Replace:
            if (historyIndex_ >= 0) history_[size_t(historyIndex_)].request = request;
            break;
        case HistoryMove::Keep:
            if (targetIndex >= 0 && targetIndex < long(history_.size())) historyIndex_ = targetIndex;
            break;
    }
    request_ = request;
    // The base belongs to given HTML only; left in place it could serve resolveURL for a page it
    // has nothing to do with.
    baseURL_.clear();
    loading_ = true;
    uint64_t id = ++loadId_;
    std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(keep);
    // Queued before startLoad runs, so that for blank pages, files and cached replies, whose
    // results are queued too, the start report comes first.
    RunLoop::main().post([weak, id] {
        auto self = weak.lock();
        if (!self || self->loadId_ != id) return;
        if (auto d = self->delegate_.lock()) d->webViewDidStartLoad(*self);
    });
    startLoad(request, id);
}

void WebView::startLoad(const URLRequest& request, uint64_t id) {
    std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());
    // Wraps the results known at once, so they too arrive on the run loop after the caller has
    // returned, and are skipped if the view is gone by then.
    auto later = [weak](std::function<void(WebView&)> f) {
        RunLoop::main().post([weak, f = std::move(f)] {
            if (auto self = weak.lock()) f(*self);
        });
    };
    const std::string& url = request.url;
    if (startsWithNoCase(url, "about:")) {
        later([id, url](WebView& w) { w.finishLoad(id, url, 200, ""); });
        return;
    }
    if (startsWithNoCase(url, "file:")) {
        // A file address without the client mark, or with a path webClientFilePath does not
        // accept, ends in the same "not found" failure as a missing file.
        auto path = request.clientFile ? webClientFilePath(url) : std::nullopt;
        auto bytes = path ? files::read(*path) : std::nullopt;
        if (!bytes) {
            later([id, url](WebView& w) { w.failLoad(id, {kWebErrorFileDoesNotExist, "The requested URL was not found.", url}); });
            return;
        }
        later([id, url, body = std::move(*bytes)](WebView& w) { w.finishLoad(id, url, 200, body); });
        return;
    }
    if (!startsWithNoCase(url, "http://") && !startsWithNoCase(url, "https://")) {
        later([id, url](WebView& w) { w.failLoad(id, {kWebErrorUnsupportedURL, "unsupported URL", url}); });
        return;
    }
    // Replies are filed by address alone, and a POST's answer also depends on its body, so only
    // GET takes part in the cache.
    bool cacheable = request.method == HttpMethod::GET;
    if (cacheable && (request.cachePolicy == URLRequestCachePolicy::ReturnCacheDataElseLoad ||
                      request.cachePolicy == URLRequestCachePolicy::ReturnCacheDataDontLoad)) {
        PageCache::Page page;
        if (PageCache::shared().find(url, page)) {
            // The kept final address is reported, so relative links resolve as they did after the
            // original redirects.
            later([id, page](WebView& w) { w.finishLoad(id, page.finalURL, page.status, page.body); });
            return;
        }
        if (request.cachePolicy == URLRequestCachePolicy::ReturnCacheDataDontLoad) {
            later([id, url](WebView& w) {
                w.failLoad(id, {kWebErrorResourceUnavailable, "The requested resource is not in the cache.", url});
            });
            return;
        }
    }
    HttpRequest hr = request.method == HttpMethod::POST ? HttpRequest::post(url, request.body, "") : HttpRequest::get(url);
    // submitForm's Content-Type reaches the HTTP request through these headers.
    for (const auto& [name, value] : request.headers) hr.setHeader(name, value);
    // Zero or a negative time-out leaves the HTTP request's own default in force.
    if (request.timeoutInterval > 0) hr.timeoutSeconds = request.timeoutInterval;
    task_ = HttpClient::send(hr, [weak, id, url, cacheable](const HttpResult& result) {
        auto self = weak.lock();
        if (!self) return;
        if (!result.ok()) {
            self->failLoad(id, {result.errorCode(), result.error ? result.error->message : "", url});
            return;
        }
        std::string finalURL = result.response.finalURL.empty() ? url : result.response.finalURL;
        // Filed under the address asked for, so the next request for it hits even after a
        // redirect. This happens before finishLoad checks the number, so a reply that is out of
        // date for the view is still kept. Both network policies refresh the entry this way.
        if (cacheable) PageCache::shared().store(url, {finalURL, result.response.status, result.response.body});
        self->finishLoad(id, finalURL, result.response.status, result.response.body);
    });
}

void WebView::finishLoad(uint64_t id, const std::string& finalURL, int status, const std::string& body) {
    // Drops results of a load that was stopped, replaced or already ended.
    if (id != loadId_ || !loading_) return;
    auto keep = shared_from_this();
    // All state is set before the delegate is told, so it reads the new page from the accessors
    // and may start another load from inside the call.
    loading_ = false;
    task_.reset();
    html_ = body;
    status_ = status;
    currentURL_ = finalURL;
    setNeedsDisplay();
    if (auto d = delegate_.lock()) d->webViewDidFinishLoad(*this);
}

// The counterpart of finishLoad; the source, address and status of the previous page stay.
void WebView::failLoad(uint64_t id, const WebError& error) {
    if (id != loadId_ || !loading_) return;
    auto keep = shared_from_this();
    loading_ = false;
    task_.reset();
    if (auto d = delegate_.lock()) d->webView_didFailLoadWithError(*this, error);
}

std::string WebView::pageTitle() const {
    std::string low = lower(html_);
    size_t open = low.find("<title");
    if (open == std::string::npos) return "";
    size_t start = low.find('>', open);
    if (start == std::string::npos) return "";
    ++start;
    size_t end = low.find("</title", start);
    if (end == std::string::npos) return "";
    // Decoding comes before folding, so a line break written as "&#10;" is folded like a literal
    // one. "<TITLE> A &amp; B </TITLE>" gives "A & B".
    return collapseSpace(decodeEntities(html_.substr(start, end - start)));
}

std::vector<std::string> WebView::links() const {
    std::vector<std::string> out;
    std::string low = lower(html_);
    size_t pos = 0;
    while ((pos = low.find("<a", pos)) != std::string::npos) {
        // Passes over other tags that begin with the same letter, such as "<abbr" and "<article".
        if (pos + 2 < low.size() && !std::isspace(static_cast<unsigned char>(low[pos + 2]))) {
            pos += 2;
            continue;
        }
        size_t end = low.find('>', pos);
        if (end == std::string::npos) break;
        // An anchor without href adds nothing, while an empty href adds the page's own address.
        if (auto href = attributeValue(html_.substr(pos + 2, end - pos - 2), "href")) out.push_back(resolveURL(*href));
        pos = end;
    }
    return out;
}

std::string WebView::resolveURL(const std::string& hrefIn) const {
    std::string href = hrefIn;
    while (!href.empty() && std::isspace(static_cast<unsigned char>(href.front()))) href.erase(href.begin());
    while (!href.empty() && std::isspace(static_cast<unsigned char>(href.back()))) href.pop_back();
    if (hasScheme(href)) return href;
    // The finished page's address comes first; it changes only when a load finishes, so during a
    // load links still resolve against the page shown.
    std::string base = !currentURL_.empty() ? currentURL_ : !baseURL_.empty() ? baseURL_ : request_.url;
    std::string origin = originOf(base);
    // A base such as "about:blank" has no origin, so the link is returned as it stands.
    if (origin.empty()) return href;
    if (href.rfind("//", 0) == 0) return base.substr(0, base.find("://") + 1) + href;
    std::string path = base.substr(origin.size());
    std::string query;
    size_t cut = path.find_first_of("?#");
    if (cut != std::string::npos) {
        query = path.substr(cut);
        path.resize(cut);
    }
    if (path.empty()) path = "/";
    if (href.empty()) return origin + path + query;
    // Keeps the page's query and swaps only the fragment: "?x=1#old" with "#new" gives "?x=1#new".
    if (href[0] == '#') {
        size_t q = query.find('#');
        return origin + path + (q == std::string::npos ? query : query.substr(0, q)) + href;
    }
    if (href[0] == '?') return origin + path + href;
    if (href[0] == '/') return origin + normalizePath(href);
    std::string dir = path.substr(0, path.rfind('/') + 1);
    // The link's query and fragment are set aside first, so dots and slashes inside them are not
    // taken for path segments.
    std::string rest = href, suffix;
    size_t hq = rest.find_first_of("?#");
    if (hq != std::string::npos) {
        suffix = rest.substr(hq);
        rest.resize(hq);
    }
    return origin + normalizePath(dir + rest) + suffix;
}

std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
    if (engine_) return engine_->evaluate(script);
    // Blanks and semicolons at the ends are trimmed, so "document.title; " is recognized;
    // otherwise the text must match exactly.
    std::string s = script;
    while (!s.empty() && (std::isspace(static_cast<unsigned char>(s.back())) || s.back() == ';')) s.pop_back();
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(s.begin());
    if (s == "document.title") return pageTitle();
    if (s == "document.location.href" || s == "window.location.href" || s == "location.href" ||
        s == "document.URL")
        return currentURL_;
    if (s == "document.documentElement.outerHTML") return html_;
    if (s == "document.body.innerHTML") {
        std::string low = lower(html_);
        size_t open = low.find("<body");
        if (open == std::string::npos) return html_;
        size_t start = low.find('>', open);
        size_t end = low.rfind("</body");
        if (start == std::string::npos) return "";
        // From after the opening tag to the last closing one, or to the end of the source if there
        // is none. In "<body>Hi</body>" start is 5 and end is 8, so two characters are taken from
        // 6.
        return html_.substr(start + 1, (end == std::string::npos || end < start ? low.size() : end) - start - 1);
    }
    return "";
}

}  // namespace platform
