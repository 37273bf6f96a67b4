/*
 * Plays a sharing SDK: a sheet or a direct call starts a share, an outside app is switched to, and
 * the result comes back as a URL. Each start takes a fresh id and stores a pending entry under it;
 * the URL carries that id, and handleOpenURL() uses it to find who is waiting. Platforms without
 * an outside app, and apps that aren't installed, are answered without that round trip. Results go
 * out through deliver(), which posts them to the main run loop. The shared state sits behind one
 * mutex, which is released before other components are called.
 */
#include "platform/sdk/ShareSdk.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/foundation/RunLoop.h"
#include "platform/sdk/OutsideApps.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"

namespace platform {
namespace {

enum class Kind { Sheet, Post, Login };

// Who waits for one share or login. The kind decides which delegate calls follow the result: both
// for a sheet, only the finish for a post, none for a login.
struct Pending {
    std::string platform;
    Kind kind = Kind::Post;
    std::weak_ptr<ShareSdkDelegate> delegate;
    ShareSdk::Completion completion;
};

struct State {
    std::mutex mutex;
    std::string appKey;
    bool log = false;
    std::map<std::string, SharePlatformData> platformData;
    std::map<std::string, ShareAccount> accounts;
    // Scripted result for the next share or login, used up when that one starts rather than when
    // it returns.
    std::optional<int> nextCode;
    bool sheetChoosesFirst = false;
    std::string wxUsid = "wxuser", wxToken = "wx123", wxName = "微信用户";
    // Grows with every start, so the smallest key in pending is the oldest entry.
    uint64_t nextId = 1;
    std::map<uint64_t, Pending> pending;  // shares waiting for their platform's app to come back
    // Weak, so remembering the sheet for tests doesn't keep it alive.
    std::weak_ptr<ShareSheetController> lastSheet;
    CallRecord calls;
};

State& state() {
    static State* s = new State;
    return *s;
}

const char* kScheme = "kshare";
// Shares whose app never returns would otherwise pile up in pending; past 64 the oldest are
// dropped, and a late return for one of those calls nobody.
constexpr size_t kMaxPending = 64;

bool knownPlatform(const std::string& p) {
    static const char* all[] = {kSharePlatformQzone,  kSharePlatformQQ,
                                kSharePlatformSina,   kSharePlatformRenren,
                                kSharePlatformWechatSession, kSharePlatformWechatTimeline};
    return std::any_of(std::begin(all), std::end(all), [&](const char* n) { return p == n; });
}

// The outside application a platform's share goes through; "" for platforms shared in place.
std::string appOf(const std::string& p) {
    if (p == kSharePlatformQQ || p == kSharePlatformQzone) return OutsideApps::kQQ;
    if (p == kSharePlatformSina) return OutsideApps::kWeibo;
    if (p == kSharePlatformWechatSession || p == kSharePlatformWechatTimeline) return OutsideApps::kWechat;
    return "";
}

// Posts the results instead of calling them directly, so neither the completion nor the delegate
// runs inside the call that started the share. The completion is posted before the delegate's
// turn.
void deliver(const Pending& p, const ShareResponse& resp) {
    if (p.completion) {
        auto completion = p.completion;
        dispatchMain([completion, resp] { completion(resp); });
    }
    if (p.kind == Kind::Sheet || p.kind == Kind::Post) {
        auto weak = p.delegate;
        bool sheet = p.kind == Kind::Sheet;
        dispatchMain([weak, resp, sheet] {
            auto d = weak.lock();
            if (!d) return;
            // For a sheet the result comes first and the closing notice second, in the same turn
            // of the run loop.
            d->didFinishShare(resp);
            if (sheet) d->didCloseShareSheet();
        });
    }
}

ShareResponse makeResponse(const std::string& platform, int code) {
    ShareResponse r;
    r.responseCode = code;
    r.platform = platform;
    // The data names just the platform at first; a successful login adds the account's fields
    // later.
    r.data = Value::map({{"platform", platform}});
    return r;
}

}  // namespace

// ---- the sheet ----

bool ShareSheetController::choosePlatform(const std::string& platform) {
    ShareSdk::calls().add("choosePlatform", Value::map({{"platform", platform}}));
    // Refuses a sheet that is already closed, so a second tap can't start a second share, and a
    // platform that the sheet doesn't offer.
    if (closed_ || std::find(platforms_.begin(), platforms_.end(), platform) == platforms_.end()) return false;
    chosen_ = platform;
    // Closed before the share starts, so the sheet is out of the way when the outside app is
    // switched to. The delegate hears of the closing later, together with the result.
    close();
    ShareSdk::startShare(platform, appKey_, delegate_, {}, true);
    return true;
}

void ShareSheetController::cancel() {
    ShareSdk::calls().add("cancelShareSheet");
    if (closed_) return;
    close();
    // No share was started, so the closing notice is the only call the delegate gets.
    auto weak = delegate_;
    dispatchMain([weak] {
        if (auto d = weak.lock()) d->didCloseShareSheet();
    });
}

std::string ShareSheetController::platformTitle(const std::string& platform) {
    if (platform == kSharePlatformQzone) return "QQ空间";
    if (platform == kSharePlatformQQ) return "QQ好友";
    if (platform == kSharePlatformSina) return "新浪微博";
    if (platform == kSharePlatformRenren) return "人人网";
    if (platform == kSharePlatformWechatSession) return "微信好友";
    if (platform == kSharePlatformWechatTimeline) return "微信朋友圈";
    // An unlisted name serves as its own title.
    return platform;
}

// The title on top, the platforms three to a row on a panel at the bottom, and the cancel button under them.
void ShareSheetController::viewDidLoad() {
    auto v = view();
    const double w = v->bounds().width(), h = v->bounds().height();
    // Dims the page it is shared from, as the alerts and action sheets do, rather than hiding it.
    v->setBackgroundColor(Color::black().withAlpha(0.4));
    constexpr double kRow = 64, kGap = 10, kCancel = 44, kTitle = 40;
    // Rounds up to full rows of three: 4 platforms give (4 + 2) / 3 = 2 rows. The panel is then 40
    // + 2 * 64 + 10 + 44 + 10 = 232 high.
    const size_t rows = (platforms_.size() + 2) / 3;
    const double panelHeight = kTitle + rows * kRow + kGap + kCancel + kGap;
    auto panel = View::create(Rect(0, h - panelHeight, w, panelHeight));
    panel->setBackgroundColor(Color::white(0.96));
    panel->setAutoresizingMask(kAutoresizingFlexibleTopMargin | kAutoresizingFlexibleWidth);
    v->addSubview(panel);
    auto title = Label::create(Rect(0, 0, w, kTitle));
    title->setText(this->title());
    title->setTextAlignment(TextAlignment::Center);
    title->setTextColor(Color::white(0.3));
    panel->addSubview(title);
    // The button actions hold the sheet weakly, so a button inside the sheet's own view doesn't
    // keep the sheet alive.
    std::weak_ptr<ShareSheetController> weak = std::static_pointer_cast<ShareSheetController>(shared_from_this());
    // With a width of 320, a cell is (320 - 20) / 3 = 100 wide.
    const double cell = (w - 2 * kGap) / 3;
    for (size_t i = 0; i < platforms_.size(); ++i) {
        // i % 3 is the column and i / 3 the row, with a margin of 4 on each side. At width 320,
        // button 4 sits in column 1 of row 1: x = 10 + 100 + 4 = 114, y = 40 + 64 + 4 = 108, size
        // 92 by 56.
        auto b = Button::create(Rect(kGap + (i % 3) * cell + 4, kTitle + (i / 3) * kRow + 4, cell - 8, kRow - 8));
        // The tag is the base plus the position in platforms_, so a button can be found by its
        // index.
        b->setTag(kPlatformButtonTag + static_cast<long>(i));
        b->setTitle(platformTitle(platforms_[i]));
        b->setTitleColor(Color::white(0.15));
        b->setBackgroundColor(Color::white(1));
        std::string platform = platforms_[i];
        b->addAction(
            [weak, platform](Control&) {
                if (auto self = weak.lock()) self->choosePlatform(platform);
            },
            kControlEventTouchUpInside);
        panel->addSubview(b);
    }
    auto cancelButton = Button::create(Rect(kGap, panelHeight - kGap - kCancel, w - 2 * kGap, kCancel));
    cancelButton->setTag(kCancelButtonTag);
    cancelButton->setTitle("取消");
    cancelButton->setTitleColor(Color::white(0.15));
    cancelButton->setBackgroundColor(Color::white(1));
    cancelButton->addAction(
        [weak](Control&) {
            if (auto self = weak.lock()) self->cancel();
        },
        kControlEventTouchUpInside);
    panel->addSubview(cancelButton);
}

// Escape acts like the cancel button; false on a closed sheet says that the gesture was not used.
bool ShareSheetController::accessibilityPerformEscape() {
    if (closed_) return false;
    cancel();
    return true;
}

void ShareSheetController::close() {
    closed_ = true;
    // A sheet made without a presenter is on no screen, so there is nothing to dismiss and only
    // the flag changes.
    if (presentingViewController()) dismissViewControllerAnimated(false);
}

// ---- configuration ----

void ShareSdk::setAppKey(const std::string& appKey) {
    // Recorded before the mutex is taken; the call record has its own lock.
    calls().add("setAppKey", Value::map({{"appKey", appKey}}));
    std::lock_guard<std::mutex> lock(state().mutex);
    state().appKey = appKey;
}

std::string ShareSdk::appKey() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().appKey;
}

void ShareSdk::openLog(bool enabled) {
    calls().add("openLog", Value::map({{"enabled", enabled}}));
    std::lock_guard<std::mutex> lock(state().mutex);
    state().log = enabled;
}

void ShareSdk::setWechatHandler(const std::string& appId, const std::string& appSecret, const std::string& url) {
    calls().add("setWechatHandler", Value::map({{"appId", appId}, {"appSecret", appSecret}, {"url", url}}));
}

void ShareSdk::setQQHandler(const std::string& appId, const std::string& appKey, const std::string& url) {
    calls().add("setQQHandler", Value::map({{"appId", appId}, {"appKey", appKey}, {"url", url}}));
}

void ShareSdk::setWeiboSsoHandler(const std::string& redirectURL) {
    calls().add("setWeiboSsoHandler", Value::map({{"redirectURL", redirectURL}}));
}

void ShareSdk::setPlatformData(const std::string& platform, const std::string& title, const std::string& url) {
    calls().add("setPlatformData", Value::map({{"platform", platform}, {"title", title}, {"url", url}}));
    std::lock_guard<std::mutex> lock(state().mutex);
    state().platformData[platform] = {title, url};
}

SharePlatformData ShareSdk::platformData(const std::string& platform) {
    std::lock_guard<std::mutex> lock(state().mutex);
    auto it = state().platformData.find(platform);
    // A platform with no stored data gives a default-constructed value, not an error.
    return it == state().platformData.end() ? SharePlatformData{} : it->second;
}

// ---- sharing ----

std::shared_ptr<ShareSheetController> ShareSdk::presentShareSheet(const std::shared_ptr<ViewController>& presenter,
                                                                  const std::string& appKey, const std::string& text,
                                                                  const std::shared_ptr<Image>& image,
                                                                  const std::vector<std::string>& platforms,
                                                                  const std::shared_ptr<ShareSdkDelegate>& delegate) {
    Value list = Value::list();
    std::vector<std::string> offered;
    for (const auto& p : platforms) {
        list.push(p);
        // The record above keeps the list as it was passed, while the sheet offers only known
        // platforms, each once and in the caller's order.
        if (knownPlatform(p) && std::find(offered.begin(), offered.end(), p) == offered.end()) offered.push_back(p);
    }
    calls().add("presentShareSheet", Value::map({{"appKey", appKey},
                                                 {"text", text},
                                                 {"hasImage", image != nullptr},
                                                 {"platforms", list},
                                                 {"hasPresenter", presenter != nullptr}}));
    // With nothing to offer no sheet is made, and the delegate is not called.
    if (offered.empty()) return nullptr;
    auto sheet = std::make_shared<ShareSheetController>();
    sheet->platforms_ = std::move(offered);
    sheet->text_ = text;
    // An explicit key wins over the one from setAppKey(). The key is fixed now, so a later change
    // doesn't affect this sheet.
    sheet->appKey_ = appKey.empty() ? ShareSdk::appKey() : appKey;
    sheet->image_ = image;
    sheet->delegate_ = delegate;
    sheet->setTitle("分享到");
    bool chooseFirst;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().lastSheet = sheet;
        chooseFirst = state().sheetChoosesFirst;
    }
    if (presenter) presenter->presentViewController(sheet, true);
    if (chooseFirst) {
        std::weak_ptr<ShareSheetController> weak = sheet;
        // Chosen on a later turn, so the caller has its sheet before the share starts. By then the
        // sheet may be gone or closed, hence both checks. front() is valid because an empty offer
        // returned above.
        dispatchMain([weak] {
            auto s = weak.lock();
            if (s && !s->isClosed()) s->choosePlatform(s->platforms().front());
        });
    }
    return sheet;
}

bool ShareSdk::postToPlatform(const std::string& platform, const std::string& content,
                              const std::shared_ptr<Image>& image, const std::shared_ptr<ViewController>& presenter,
                              Completion completion) {
    calls().add("postToPlatform", Value::map({{"platform", platform},
                                              {"content", content},
                                              {"hasImage", image != nullptr},
                                              {"hasPresenter", presenter != nullptr}}));
    // False means that no share was started and the completion won't be called.
    if (!knownPlatform(platform)) return false;
    // The empty delegate leaves the completion as the only receiver of the result.
    startShare(platform, appKey(), {}, std::move(completion), false);
    return true;
}

bool ShareSdk::loginWithPlatform(const std::string& platform, const std::shared_ptr<ViewController>& presenter,
                                 Completion completion) {
    calls().add("loginWithPlatform", Value::map({{"platform", platform}, {"hasPresenter", presenter != nullptr}}));
    // Login works with this one platform only; for any other the completion is dropped uncalled.
    if (platform != kSharePlatformWechatSession) return false;
    Pending p{platform, Kind::Login, {}, std::move(completion)};
    int code = kShareResponseSuccess;
    uint64_t id;
    std::string usid, token, name, key;
    {
        // Takes everything the answer needs in one locked step, so a test that changes the account
        // meanwhile can't mix old and new values.
        std::lock_guard<std::mutex> lock(state().mutex);
        if (state().nextCode) {
            code = *state().nextCode;
            state().nextCode.reset();
        }
        id = state().nextId++;
        usid = state().wxUsid;
        token = state().wxToken;
        name = state().wxName;
        key = state().appKey;
    }
    if (!OutsideApps::isInstalled(OutsideApps::kWechat)) {
        // Still returns true: the login counts as started and its failure arrives through the
        // completion. A scripted code has been used up by then.
        deliver(p, makeResponse(platform, kShareResponseFail));
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        // Stored before the switch below, because handleOpenURL() can only answer an id that it
        // finds here.
        state().pending[id] = std::move(p);
        while (state().pending.size() > kMaxPending) state().pending.erase(state().pending.begin());
    }
    std::vector<std::pair<std::string, std::string>> items{
        {"id", std::to_string(id)}, {"platform", platform}, {"code", std::to_string(code)}};
    // The account travels in the URL only on success; a failed login carries just the id, platform
    // and code.
    if (code == kShareResponseSuccess) {
        items.push_back({"usid", usid});
        items.push_back({"access_token", token});
        items.push_back({"username", name});
    }
    OutsideApps::switchTo(OutsideApps::kWechat, "wechat://login",
                          std::string(kScheme) + key + "://response?" + sdkurl::buildQuery(items));
    return true;
}

std::optional<ShareAccount> ShareSdk::accountFor(const std::string& platform) {
    std::lock_guard<std::mutex> lock(state().mutex);
    auto it = state().accounts.find(platform);
    if (it == state().accounts.end()) return std::nullopt;
    return it->second;
}

// Common path of sheet and direct shares. Both kinds of early answer go through deliver(), so the
// caller sees the same order of callbacks as after a return from an app.
void ShareSdk::startShare(const std::string& platform, const std::string& appKey,
                          std::weak_ptr<ShareSdkDelegate> delegate, Completion completion, bool sheet) {
    Pending p{platform, sheet ? Kind::Sheet : Kind::Post, std::move(delegate), std::move(completion)};
    int code = kShareResponseSuccess;
    uint64_t id;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (state().nextCode) {
            code = *state().nextCode;
            state().nextCode.reset();
        }
        id = state().nextId++;
    }
    std::string app = appOf(platform);
    if (app.empty()) {  // shared in place, through the SDK's own page
        // The scripted code applies here too, but without a pending entry, since no URL will come
        // back.
        deliver(p, makeResponse(platform, code));
        return;
    }
    if (!OutsideApps::isInstalled(app)) {
        deliver(p, makeResponse(platform, kShareResponseFail));
        return;
    }
    {
        // The mutex was free during isInstalled() and is released again before switchTo(). It is
        // not recursive, so holding it across a call that led back to handleOpenURL() would
        // deadlock.
        std::lock_guard<std::mutex> lock(state().mutex);
        state().pending[id] = std::move(p);
        while (state().pending.size() > kMaxPending) state().pending.erase(state().pending.begin());
    }
    std::string back = std::string(kScheme) + appKey + "://response?" +
                       sdkurl::buildQuery({{"id", std::to_string(id)}, {"platform", platform}, {"code", std::to_string(code)}});
    OutsideApps::switchTo(app, app + "://share?platform=" + platform, back);
}

bool ShareSdk::handleOpenURL(const std::string& url) {
    calls().add("handleOpenURL", Value::map({{"url", url}}));
    // Matches the prefix at position 0 only. The app key after it isn't compared; the id decides
    // whose answer this is.
    if (sdkurl::scheme(url).rfind(kScheme, 0) != 0 || sdkurl::host(url) != "response") return false;
    auto q = sdkurl::parseQuery(sdkurl::query(url));
    uint64_t id = static_cast<uint64_t>(Value(q["id"]).longLongValue());
    Pending p;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        auto it = state().pending.find(id);
        if (it == state().pending.end()) return true;  // ours, but nobody waits for it any more
        // Moved out and erased under the lock, so opening the same URL twice delivers once.
        p = std::move(it->second);
        state().pending.erase(it);
    }
    // Checked with count() because q["code"] would insert an empty entry; an answer without a code
    // counts as failed.
    int code = q.count("code") ? Value(q["code"]).intValue() : kShareResponseFail;
    ShareResponse resp = makeResponse(p.platform, code);
    if (p.kind == Kind::Login && code == kShareResponseSuccess) {
        // The platform comes from the pending entry, not from the URL. Fields missing from the URL
        // become empty texts.
        ShareAccount account{p.platform, q["usid"], q["access_token"], q["username"], ""};
        resp.data.set("usid", account.usid);
        resp.data.set("accessToken", account.accessToken);
        resp.data.set("userName", account.userName);
        std::lock_guard<std::mutex> lock(state().mutex);
        // Replaces any earlier account of the platform, and does so before the delivery, so
        // accountFor() already finds it when the completion runs.
        state().accounts[p.platform] = account;
    }
    deliver(p, resp);
    return true;
}

// ---- tests ----

void ShareSdk::setNextResponseCode(int code) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().nextCode = code;
}

void ShareSdk::setSheetChoosesFirstPlatform(bool choose) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().sheetChoosesFirst = choose;
}

void ShareSdk::setWechatTestAccount(const std::string& usid, const std::string& accessToken,
                                    const std::string& userName) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().wxUsid = usid;
    state().wxToken = accessToken;
    state().wxName = userName;
}

std::shared_ptr<ShareSheetController> ShareSdk::lastSheet() {
    std::lock_guard<std::mutex> lock(state().mutex);
    // Null when no sheet was made since the last reset, or when nobody holds it any more.
    return state().lastSheet.lock();
}

CallRecord& ShareSdk::calls() { return state().calls; }

void ShareSdk::reset() {
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        // nextId is not set back: a URL from before the reset then can't match a share started
        // after it.
        State& s = state();
        s.appKey.clear();
        s.log = false;
        s.platformData.clear();
        s.accounts.clear();
        s.nextCode.reset();
        s.sheetChoosesFirst = false;
        s.wxUsid = "wxuser";
        s.wxToken = "wx123";
        s.wxName = "微信用户";
        s.pending.clear();
        s.lastSheet.reset();
    }
    state().calls.clear();
}

}  // namespace platform
