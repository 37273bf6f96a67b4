#pragma once
// Stand-ins of the two analytics SDKs. Nothing is sent anywhere: what the program reports is kept
// (the latest few thousand entries) for tests and written to the diagnostic log when logging is on.
#include <optional>
#include <string>
#include <vector>

#include "platform/sdk/SdkSupport.h"

namespace platform {

struct AnalyticsEvent {
    std::string eventId;
    Value attributes;            // a map, or Missing
    std::optional<int> number;   // the counted form of an event
};

struct AnalyticsPageView {
    std::string page;
    bool begin = true;  // begin or end
};

// The main analytics SDK: started with the application key, a report policy and a channel; events with
// attributes and a number; page views; user identification; online configuration.
class AnalyticsSdk {
public:
    static void startWithAppKey(const std::string& appKey, int reportPolicy, const std::string& channelId);
    static bool isStarted();
    static std::string appKey();
    static void setLogEnabled(bool enabled);
    static bool logEnabled();

    // Events are lost silently while the SDK is not started.
    static void event(const std::string& eventId);
    static void event(const std::string& eventId, const Value& attributes);
    static void event(const std::string& eventId, const Value& attributes, int number);

    static void beginLogPageView(const std::string& page);
    static void endLogPageView(const std::string& page);

    // The user the following reports belong to, with properties such as {"name": user name}.
    static void identify(const std::string& userId, const Value& properties);

    // Online configuration: updateOnlineConfig takes the parameters the service holds (set by tests or
    // the program's configuration); onlineConfigParam reads one (Missing when absent or not updated).
    static void updateOnlineConfig();
    static Value onlineConfigParam(const std::string& key);
    static void setServiceOnlineConfig(const Value& params);

    // ---- tests ----
    static std::vector<AnalyticsEvent> events();
    static std::vector<AnalyticsEvent> eventsNamed(const std::string& eventId);
    static std::vector<AnalyticsPageView> pageViews();
    static std::vector<std::string> openPages();  // begun and not yet ended, in order of beginning
    static std::string identifiedUser();
    static Value identifiedProperties();
    static CallRecord& calls();
    static void reset();
};

// The second analytics SDK: channel, start with its own key and the launch options, user
// identification with properties, events with a property map.
class SecondAnalyticsSdk {
public:
    static void setLogEnabled(bool enabled);
    static void setChannel(const std::string& channel);
    static void startWithAppKey(const std::string& appKey, const Value& launchOptions);
    static bool isStarted();
    static void identify(const std::string& userId, const Value& properties);
    static void track(const std::string& eventId, const Value& properties);

    // ---- tests ----
    static std::string channel();
    static std::string identifiedUser();
    static Value identifiedProperties();
    static std::vector<AnalyticsEvent> events();
    static CallRecord& calls();
    static void reset();
};

}  // namespace platform
