/*
 * Keeps the push registration of the process in memory and plays the platform's part in handing
 * out a device token. Both registration methods store what was asked, then post the token to the
 * handler on the main run loop; the application is expected to return it through
 * registerDeviceToken, which stores it apart from the generated one. Received payloads and click
 * reports go into two separate bounded lists. One mutex guards this state, and it is released
 * before the handler is fetched and posted.
 */
#include "platform/sdk/PushSdk.h"

#include <deque>
#include <memory>
#include <mutex>

#include "platform/foundation/RunLoop.h"

namespace platform {
namespace {

// The limit holds for received payloads and click reports separately.
constexpr size_t kPushKeep = 500;

struct PushState {
    std::mutex mutex;
    bool started = false, log = false, autoAlert = true;
    std::string appKey, token;
    unsigned types = 0;
    std::vector<NotificationCategory> categories;
    std::deque<Value> received, clicks;
    // Shared so that a posted task can keep the handler alive after it has been replaced or reset.
    std::shared_ptr<std::function<void(const std::string&)>> tokenHandler;
    CallRecord calls;
};

PushState& pushState() {
    static PushState* s = new PushState;
    return *s;
}

// Drops from the front, so the newest entries survive: adding a 501st payload removes the first.
// The caller holds the mutex.
void pushBounded(std::deque<Value>& d, const Value& v) {
    d.push_back(v);
    while (d.size() > kPushKeep) d.pop_front();
}

// Takes the mutex itself, so the registration methods must close their locked block before calling
// it; calling it under the lock would deadlock.
void handOutToken() {
    std::shared_ptr<std::function<void(const std::string&)>> handler;
    {
        std::lock_guard<std::mutex> lock(pushState().mutex);
        handler = pushState().tokenHandler;
    }
    // Without a handler nothing is posted, and a handler set later hears only of later
    // registrations.
    if (!handler) return;
    std::string token = PushSdk::deviceTokenBytes();
    // Handler and token are captured by value, so the task depends on nothing that may change
    // before it runs.
    dispatchMain([handler, token] { (*handler)(token); });
}

}  // namespace

void PushSdk::startWithAppKey(const std::string& appKey, const Value& launchOptions) {
    pushState().calls.add("startWithAppKey",
                          Value::map({{"appKey", appKey}, {"launchOptions", launchOptions}}));
    std::lock_guard<std::mutex> lock(pushState().mutex);
    // An empty key is recorded as a call but changes nothing: an SDK already started stays started
    // with its earlier key.
    if (appKey.empty()) return;
    pushState().started = true;
    pushState().appKey = appKey;
}

bool PushSdk::isStarted() {
    std::lock_guard<std::mutex> lock(pushState().mutex);
    return pushState().started;
}

void PushSdk::setLogEnabled(bool enabled) {
    pushState().calls.add("setLogEnabled", Value::map({{"enabled", enabled}}));
    std::lock_guard<std::mutex> lock(pushState().mutex);
    pushState().log = enabled;
}

void PushSdk::registerForRemoteNotificationTypes(unsigned types) {
    pushState().calls.add("registerForRemoteNotificationTypes", Value::map({{"types", types}}));
    {
        std::lock_guard<std::mutex> lock(pushState().mutex);
        pushState().types = types;
        // Plain types replace an earlier registration as a whole, so its categories must not
        // linger.
        pushState().categories.clear();
    }
    handOutToken();
}

void PushSdk::registerRemoteNotificationSettings(unsigned types, const std::vector<NotificationCategory>& categories) {
    // The categories are turned into a Value only for the call record; the state keeps the
    // original structures for registeredCategories().
    Value cats = Value::list();
    for (const auto& c : categories) {
        Value actions = Value::list();
        for (const auto& a : c.actions)
            actions.push(Value::map({{"identifier", a.identifier},
                                     {"title", a.title},
                                     {"foreground", a.activatesInForeground},
                                     {"authenticationRequired", a.authenticationRequired},
                                     {"destructive", a.destructive}}));
        cats.push(Value::map({{"identifier", c.identifier}, {"actions", actions}}));
    }
    pushState().calls.add("registerRemoteNotificationSettings",
                          Value::map({{"types", types}, {"categories", cats}}));
    {
        std::lock_guard<std::mutex> lock(pushState().mutex);
        pushState().types = types;
        pushState().categories = categories;
    }
    handOutToken();
}

void PushSdk::registerDeviceToken(const std::string& tokenBytes) {
    pushState().calls.add("registerDeviceToken", Value::map({{"token", tokenDescription(tokenBytes)}}));
    std::lock_guard<std::mutex> lock(pushState().mutex);
    pushState().token = tokenBytes;
}

void PushSdk::setAutoAlert(bool autoAlert) {
    pushState().calls.add("setAutoAlert", Value::map({{"autoAlert", autoAlert}}));
    std::lock_guard<std::mutex> lock(pushState().mutex);
    pushState().autoAlert = autoAlert;
}

void PushSdk::didReceiveRemoteNotification(const Value& payload) {
    pushState().calls.add("didReceiveRemoteNotification", Value::map({{"payload", payload}}));
    std::lock_guard<std::mutex> lock(pushState().mutex);
    pushBounded(pushState().received, payload);
}

// Independent of the received list: a click report is kept even if its payload was never reported
// as received.
void PushSdk::sendClickReportForRemoteNotification(const Value& payload) {
    pushState().calls.add("sendClickReportForRemoteNotification", Value::map({{"payload", payload}}));
    std::lock_guard<std::mutex> lock(pushState().mutex);
    pushBounded(pushState().clicks, payload);
}

void PushSdk::setTokenHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard<std::mutex> lock(pushState().mutex);
    // An empty function is stored as a null pointer, which handOutToken() tests for. Wrapping it
    // instead would pass that test and throw when called.
    pushState().tokenHandler =
        handler ? std::make_shared<std::function<void(const std::string&)>>(std::move(handler)) : nullptr;
}

// A space goes before every fourth byte except the first, so the five bytes 0a 1b 2c 3d 4e print
// as "<0a1b2c3d 4e>". No bytes print as "<>".
std::string PushSdk::tokenDescription(const std::string& bytes) {
    static const char* hex = "0123456789abcdef";
    std::string out = "<";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0 && i % 4 == 0) out += ' ';
        // Plain char may be signed; without the cast a byte of 0x80 or more could give a negative
        // index into the digits.
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out + ">";
}

// Computed from the position alone, so each call gives the same 32 bytes. They begin 11, 48, 85,
// 122, printed "<0b30557a ...", and wrap at 256: position 7 gives 270, kept as 14.
std::string PushSdk::deviceTokenBytes() {
    std::string token(32, '\0');
    for (size_t i = 0; i < token.size(); ++i) token[i] = static_cast<char>((i * 37 + 11) & 0xff);
    return token;
}

// Empty until the application has passed a token back, even when one has already been handed out.
std::string PushSdk::registeredToken() {
    std::lock_guard<std::mutex> lock(pushState().mutex);
    return pushState().token;
}

unsigned PushSdk::registeredTypes() {
    std::lock_guard<std::mutex> lock(pushState().mutex);
    return pushState().types;
}

std::vector<NotificationCategory> PushSdk::registeredCategories() {
    std::lock_guard<std::mutex> lock(pushState().mutex);
    return pushState().categories;
}

bool PushSdk::autoAlert() {
    std::lock_guard<std::mutex> lock(pushState().mutex);
    return pushState().autoAlert;
}

// Returns a copy, oldest first, which later payloads don't change.
std::vector<Value> PushSdk::receivedPayloads() {
    std::lock_guard<std::mutex> lock(pushState().mutex);
    return {pushState().received.begin(), pushState().received.end()};
}

std::vector<Value> PushSdk::clickReports() {
    std::lock_guard<std::mutex> lock(pushState().mutex);
    return {pushState().clicks.begin(), pushState().clicks.end()};
}

CallRecord& PushSdk::calls() {
    return pushState().calls;
}

// A token task posted before the reset still runs, since it owns its handler, and may register a
// token afterwards.
void PushSdk::reset() {
    {
        std::lock_guard<std::mutex> lock(pushState().mutex);
        PushState& s = pushState();
        s.started = s.log = false;
        s.autoAlert = true;
        s.appKey.clear();
        s.token.clear();
        s.types = 0;
        s.categories.clear();
        s.received.clear();
        s.clicks.clear();
        s.tokenHandler.reset();
    }
    pushState().calls.clear();
}

}  // namespace platform
