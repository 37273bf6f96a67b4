#pragma once
// Stand-in of the push SDK: start with the application key and launch options, registration for
// remote notifications (plain types, or settings with categories of actions), the device token, and
// the receipt and click reports of a payload.
//
// Local behaviour: registering makes the platform hand the application a device token (32 bytes fixed
// per process) through the token handler, on the main run loop, as the phone would after asking its
// push service; the application passes it back with registerDeviceToken.
#include <functional>
#include <string>
#include <vector>

#include "platform/sdk/SdkSupport.h"

namespace platform {

// Notification types (the platform's bit values).
enum NotificationType : unsigned { kNotificationTypeBadge = 1, kNotificationTypeSound = 2, kNotificationTypeAlert = 4 };

struct NotificationAction {
    std::string identifier;
    std::string title;
    bool activatesInForeground = true;  // else in the background
    bool authenticationRequired = false;
    bool destructive = false;
};

struct NotificationCategory {
    std::string identifier;
    std::vector<NotificationAction> actions;  // for the default context, in order
};

class PushSdk {
public:
    static void startWithAppKey(const std::string& appKey, const Value& launchOptions);
    static bool isStarted();
    static void setLogEnabled(bool enabled);
    // Older systems: plain types. Newer: types with categories.
    static void registerForRemoteNotificationTypes(unsigned types);
    static void registerRemoteNotificationSettings(unsigned types, const std::vector<NotificationCategory>& categories);
    static void registerDeviceToken(const std::string& tokenBytes);
    static void setAutoAlert(bool autoAlert);
    static void didReceiveRemoteNotification(const Value& payload);
    static void sendClickReportForRemoteNotification(const Value& payload);

    // Where the platform hands the device token after a registration (the application delegate's
    // did-register entry). Without a handler the token is only kept.
    static void setTokenHandler(std::function<void(const std::string& tokenBytes)> handler);
    // The platform's printed form of token bytes: "<0a1b2c3d 4e5f...>" (groups of four bytes).
    static std::string tokenDescription(const std::string& tokenBytes);
    static std::string deviceTokenBytes();  // the token this device gets

    // ---- tests ----
    static std::string registeredToken();  // what the application passed to registerDeviceToken
    static unsigned registeredTypes();
    static std::vector<NotificationCategory> registeredCategories();
    static bool autoAlert();
    static std::vector<Value> receivedPayloads();
    static std::vector<Value> clickReports();
    static CallRecord& calls();
    static void reset();
};

}  // namespace platform
