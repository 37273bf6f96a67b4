/*
 * Hands each local notification to the desktop's notification service over D-Bus and listens for
 * what becomes of it. Installing only stores the name and icon and sets the presenter; the first
 * notification connects to the session bus and subscribes to the service's signals. The call's
 * reply brings an id, which is kept so that a later click can be matched to it. All of this shares
 * one state object.
 */
#include "platform/window/DesktopNotifications.h"

#include <gio/gio.h>

#include <cstdio>
#include <set>
#include <string>

namespace platform::desktopnotifications {

namespace {

constexpr const char* kNotifyService = "org.freedesktop.Notifications";
constexpr const char* kNotifyPath = "/org/freedesktop/Notifications";

struct NotifyState {
    GDBusConnection* bus = nullptr;
    bool told = false;  // that nothing can be shown, once
    // Ids enter when the service's reply arrives and leave on its closed signal, so a click is
    // matched only between the two.
    std::set<guint32> shown;
    std::string name, icon;
};

NotifyState& notifyState() {
    static auto* d = new NotifyState();  // lives to the process's end, as the bus's callbacks do
    return *d;
}

void tellRemindersNotShown(const char* why) {
    NotifyState& d = notifyState();
    if (d.told) return;
    d.told = true;
    std::fprintf(stderr, "kuv: reminders cannot be shown on this desktop (%s)\n", why);
}

// A click (the default action, or any other the service offers) on one of ours brings the window.
void onNotifySignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* parameters,
              gpointer) {
    NotifyState& d = notifyState();
    guint32 id = 0;
    // The type is checked first because g_variant_get needs a value that fits its format string.
    if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        const gchar* action = nullptr;
        // The & borrows the string from the parameters, so action is not freed.
        g_variant_get(parameters, "(u&s)", &id, &action);
        if (d.shown.count(id)) {
            std::fprintf(stderr, "kuv: a reminder was clicked\n");
            bringToFront();
        }
    } else if (g_strcmp0(signal, "NotificationClosed") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        guint32 reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        d.shown.erase(id);
    }
}

// The connection is made once and kept. A failure leaves bus null, so the next notification tries
// again, though the message is not repeated.
GDBusConnection* notifySessionBus() {
    NotifyState& d = notifyState();
    if (d.bus) return d.bus;
    GError* error = nullptr;
    d.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!d.bus) {
        tellRemindersNotShown(error ? error->message : "no session bus");
        if (error) g_error_free(error);
        return nullptr;
    }
    // The null member name lets both signals reach the one handler, which tells them apart by
    // name.
    g_dbus_connection_signal_subscribe(d.bus, nullptr, kNotifyService, nullptr, kNotifyPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                       onNotifySignal, nullptr, nullptr);
    return d.bus;
}

void onNotifyShown(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        tellRemindersNotShown(error ? error->message : "the notification service did not answer");
        if (error) g_error_free(error);
        return;
    }
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    notifyState().shown.insert(id);
    std::fprintf(stderr, "kuv: a reminder is shown on the desktop\n");
}

void showOnDesktop(const LocalNotification& n) {
    GDBusConnection* bus = notifySessionBus();
    if (!bus) return;
    NotifyState& d = notifyState();
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // Actions go as pairs of key and label; "default" is the key for a click on the notification
    // itself.
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "打开");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
    // A non-empty sound name only switches sound on: the name sent is fixed.
    if (!n.soundName.empty()) g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string("message-new-instant"));
    // Id 0 asks for a new notification rather than replacing one, and -1 leaves the expiry to the
    // service. Building the tuple consumes both builders.
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", d.name.c_str(), guint32(0), d.icon.c_str(), d.name.c_str(),
                                         n.alertBody.c_str(), &actions, &hints, gint32(-1));
    // Asynchronous, so the main thread does not wait; after 5000 ms without a reply the call fails
    // and onNotifyShown reports it.
    g_dbus_connection_call(bus, kNotifyService, kNotifyPath, kNotifyService, "Notify", parameters, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, onNotifyShown, nullptr);
}

}  // namespace

void install(const std::string& applicationName, const std::string& iconPath) {
    notifyState().name = applicationName;
    notifyState().icon = iconPath;
    setNotificationPresenter([](const LocalNotification& n) { showOnDesktop(n); });
}

}  // namespace platform::desktopnotifications
