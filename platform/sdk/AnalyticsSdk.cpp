/*
 * Keeps two independent in-memory analytics records, one per SDK class. The static methods work on
 * a process-wide state object, Main or Second, whose mutex guards its fields, while the call
 * record is used outside that lock. Main events pass through record, which drops them until a
 * start with a non-empty key, whereas the second SDK's track stores events whether or not it was
 * started. Online configuration has two stages: values set for the service become readable after
 * updateOnlineConfig copies them.
 */
#include "platform/sdk/AnalyticsSdk.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "platform/foundation/Log.h"

namespace platform {
namespace {

// Applied separately to the main events, the page views and the second SDK's events.
constexpr size_t kKeep = 5000;

// Appends, then drops from the front, so the newest entries survive: the 5001st push removes the
// first one. The caller must hold the mutex that guards the deque.
template <class T>
void pushBounded(std::deque<T>& d, T v) {
    d.push_back(std::move(v));
    while (d.size() > kKeep) d.pop_front();
}

struct Main {
    std::mutex mutex;
    bool started = false;
    std::string appKey, channel, user;
    Value userProperties;
    int policy = 0;
    bool log = false;
    // What the service holds; config below is the copy that onlineConfigParam reads.
    Value serviceConfig = Value::map();
    Value config = Value::map();
    std::deque<AnalyticsEvent> events;
    std::deque<AnalyticsPageView> pages;
    // Pages begun and not yet ended. A page begun twice appears twice.
    std::vector<std::string> open;
    CallRecord calls;
};

// Created on first use and never destroyed, so it stays usable while other static objects are
// being torn down at exit.
Main& mainSdk() {
    static Main* m = new Main;
    return *m;
}

struct Second {
    std::mutex mutex;
    bool started = false, log = false;
    std::string appKey, channel, user;
    Value userProperties;
    std::deque<AnalyticsEvent> events;
    CallRecord calls;
};

Second& second() {
    static Second* s = new Second;
    return *s;
}

// Shared end of the three event overloads. The number stays empty for the two forms without a
// count, which keeps "no count" distinct from a count of 0.
void record(const std::string& eventId, const Value& attributes, std::optional<int> number) {
    Main& m = mainSdk();
    std::lock_guard<std::mutex> lock(m.mutex);
    // Checked under the same lock that startWithAppKey sets it under. A dropped event is neither
    // logged nor kept for a later start.
    if (!m.started) return;
    if (m.log) log(LogLevel::Debug, "analytics event " + eventId + " " + attributes.toJSON());
    pushBounded(m.events, AnalyticsEvent{eventId, attributes, number});
}

}  // namespace

void AnalyticsSdk::startWithAppKey(const std::string& appKey, int reportPolicy, const std::string& channelId) {
    Main& m = mainSdk();
    m.calls.add("startWithAppKey", Value::map({{"appKey", appKey}, {"reportPolicy", reportPolicy}, {"channelId", channelId}}));
    std::lock_guard<std::mutex> lock(m.mutex);
    // The attempt is already in the call record, but an empty key changes nothing else: an SDK
    // started earlier stays started with its former key, policy and channel.
    if (appKey.empty()) return;
    m.started = true;
    m.appKey = appKey;
    m.policy = reportPolicy;
    m.channel = channelId;
}

bool AnalyticsSdk::isStarted() {
    std::lock_guard<std::mutex> lock(mainSdk().mutex);
    return mainSdk().started;
}

std::string AnalyticsSdk::appKey() {
    std::lock_guard<std::mutex> lock(mainSdk().mutex);
    return mainSdk().appKey;
}

void AnalyticsSdk::setLogEnabled(bool enabled) {
    mainSdk().calls.add("setLogEnabled", Value::map({{"enabled", enabled}}));
    std::lock_guard<std::mutex> lock(mainSdk().mutex);
    mainSdk().log = enabled;
}

bool AnalyticsSdk::logEnabled() {
    std::lock_guard<std::mutex> lock(mainSdk().mutex);
    return mainSdk().log;
}

void AnalyticsSdk::event(const std::string& eventId) { record(eventId, Value(), std::nullopt); }
void AnalyticsSdk::event(const std::string& eventId, const Value& attributes) {
    record(eventId, attributes, std::nullopt);
}
void AnalyticsSdk::event(const std::string& eventId, const Value& attributes, int number) {
    record(eventId, attributes, number);
}

void AnalyticsSdk::beginLogPageView(const std::string& page) {
    Main& m = mainSdk();
    std::lock_guard<std::mutex> lock(m.mutex);
    pushBounded(m.pages, AnalyticsPageView{page, true});
    m.open.push_back(page);
    // Bounds pages that are begun and never ended. At 257 entries the one begun earliest is
    // forgotten, though its begin entry remains in pages.
    if (m.open.size() > 256) m.open.erase(m.open.begin());
}

void AnalyticsSdk::endLogPageView(const std::string& page) {
    Main& m = mainSdk();
    std::lock_guard<std::mutex> lock(m.mutex);
    pushBounded(m.pages, AnalyticsPageView{page, false});
    // Searches from the back so that the latest begin of this page is the one closed. An end
    // without a begin is still kept in pages and leaves open unchanged.
    auto it = std::find(m.open.rbegin(), m.open.rend(), page);
    // erase needs a forward iterator, and a reverse iterator's base() points one element past it,
    // hence the step first. With open holding A, B, A, ending A finds index 2, next(it).base() is
    // index 2 again, and A, B remain.
    if (it != m.open.rend()) m.open.erase(std::next(it).base());
}

void AnalyticsSdk::identify(const std::string& userId, const Value& properties) {
    Main& m = mainSdk();
    m.calls.add("identify", Value::map({{"userId", userId}, {"properties", properties}}));
    std::lock_guard<std::mutex> lock(m.mutex);
    // Replaces user and properties together; properties from an earlier call are not merged in.
    m.user = userId;
    m.userProperties = properties;
}

void AnalyticsSdk::updateOnlineConfig() {
    Main& m = mainSdk();
    m.calls.add("updateOnlineConfig");
    std::lock_guard<std::mutex> lock(m.mutex);
    // Replaces the whole configuration, so a key the service no longer holds disappears here too.
    // Later service changes stay unseen until the next call.
    m.config = m.serviceConfig;
}

Value AnalyticsSdk::onlineConfigParam(const std::string& key) {
    std::lock_guard<std::mutex> lock(mainSdk().mutex);
    return mainSdk().config[key];
}

void AnalyticsSdk::setServiceOnlineConfig(const Value& params) {
    std::lock_guard<std::mutex> lock(mainSdk().mutex);
    // Anything other than a map is taken as an empty configuration, which keeps serviceConfig a
    // map.
    mainSdk().serviceConfig = params.isMap() ? params : Value::map();
}

std::vector<AnalyticsEvent> AnalyticsSdk::events() {
    std::lock_guard<std::mutex> lock(mainSdk().mutex);
    // Copies under the lock, so the caller can walk the result while new events arrive.
    return {mainSdk().events.begin(), mainSdk().events.end()};
}

std::vector<AnalyticsEvent> AnalyticsSdk::eventsNamed(const std::string& eventId) {
    std::vector<AnalyticsEvent> out;
    // events() takes the mutex itself, so this method must not hold it: std::mutex is not
    // recursive. The filter then runs on the copy and keeps recording order.
    for (auto& e : events())
        if (e.eventId == eventId) out.push_back(e);
    return out;
}

std::vector<AnalyticsPageView> AnalyticsSdk::pageViews() {
    std::lock_guard<std::mutex> lock(mainSdk().mutex);
    return {mainSdk().pages.begin(), mainSdk().pages.end()};
}

std::vector<std::string> AnalyticsSdk::openPages() {
    std::lock_guard<std::mutex> lock(mainSdk().mutex);
    return mainSdk().open;
}

std::string AnalyticsSdk::identifiedUser() {
    std::lock_guard<std::mutex> lock(mainSdk().mutex);
    return mainSdk().user;
}

Value AnalyticsSdk::identifiedProperties() {
    std::lock_guard<std::mutex> lock(mainSdk().mutex);
    return mainSdk().userProperties;
}

CallRecord& AnalyticsSdk::calls() { return mainSdk().calls; }

// Returns the state to its initial values, including the service's configuration, so a test has to
// set that again before updateOnlineConfig. Events are dropped until the next start.
void AnalyticsSdk::reset() {
    Main& m = mainSdk();
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        m.started = m.log = false;
        m.appKey.clear();
        m.channel.clear();
        m.user.clear();
        m.userProperties = Value();
        m.policy = 0;
        m.serviceConfig = Value::map();
        m.config = Value::map();
        m.events.clear();
        m.pages.clear();
        m.open.clear();
    }
    m.calls.clear();
}

// ---- the second SDK ----

void SecondAnalyticsSdk::setLogEnabled(bool enabled) {
    second().calls.add("setLogEnabled", Value::map({{"enabled", enabled}}));
    std::lock_guard<std::mutex> lock(second().mutex);
    second().log = enabled;
}

void SecondAnalyticsSdk::setChannel(const std::string& channel) {
    second().calls.add("setChannel", Value::map({{"channel", channel}}));
    std::lock_guard<std::mutex> lock(second().mutex);
    second().channel = channel;
}

void SecondAnalyticsSdk::startWithAppKey(const std::string& appKey, const Value& launchOptions) {
    // The launch options go into the call record and are not stored in the state.
    second().calls.add("startWithAppKey", Value::map({{"appKey", appKey}, {"launchOptions", launchOptions}}));
    std::lock_guard<std::mutex> lock(second().mutex);
    // As in the main SDK, an empty key leaves an earlier start in force.
    if (appKey.empty()) return;
    second().started = true;
    second().appKey = appKey;
}

bool SecondAnalyticsSdk::isStarted() {
    std::lock_guard<std::mutex> lock(second().mutex);
    return second().started;
}

void SecondAnalyticsSdk::identify(const std::string& userId, const Value& properties) {
    second().calls.add("identify", Value::map({{"userId", userId}, {"properties", properties}}));
    std::lock_guard<std::mutex> lock(second().mutex);
    second().user = userId;
    second().userProperties = properties;
}

void SecondAnalyticsSdk::track(const std::string& eventId, const Value& properties) {
    second().calls.add("track", Value::map({{"eventId", eventId}, {"properties", properties}}));
    std::lock_guard<std::mutex> lock(second().mutex);
    if (second().log) log(LogLevel::Debug, "second analytics event " + eventId + " " + properties.toJSON());
    // Uses the shared event type with no number, as this SDK has no counted form.
    pushBounded(second().events, AnalyticsEvent{eventId, properties, std::nullopt});
}

std::string SecondAnalyticsSdk::channel() {
    std::lock_guard<std::mutex> lock(second().mutex);
    return second().channel;
}

std::string SecondAnalyticsSdk::identifiedUser() {
    std::lock_guard<std::mutex> lock(second().mutex);
    return second().user;
}

Value SecondAnalyticsSdk::identifiedProperties() {
    std::lock_guard<std::mutex> lock(second().mutex);
    return second().userProperties;
}

std::vector<AnalyticsEvent> SecondAnalyticsSdk::events() {
    std::lock_guard<std::mutex> lock(second().mutex);
    return {second().events.begin(), second().events.end()};
}

CallRecord& SecondAnalyticsSdk::calls() { return second().calls; }

void SecondAnalyticsSdk::reset() {
    {
        std::lock_guard<std::mutex> lock(second().mutex);
        // Taken inside the block because the lock covers these fields; the call record is cleared
        // after the lock is released.
        Second& s = second();
        s.started = s.log = false;
        s.appKey.clear();
        s.channel.clear();
        s.user.clear();
        s.userProperties = Value();
        s.events.clear();
    }
    second().calls.clear();
}

}  // namespace platform
