#pragma once
// A message the store tells the user with a title (a finished sync, a full shelf). The alert that shows
// it is a view of common, above the store: common fills the handler at launch.
#include <functional>
#include <optional>
#include <string>

class UserNotice {
public:
    using Handler = std::function<void(const std::string& message, const std::optional<std::string>& title)>;
    static void setHandler(Handler handler);
    // Main thread. A missing title shows none. With no handler the message is only logged.
    static void show(const std::string& message, const std::optional<std::string>& title);
};
