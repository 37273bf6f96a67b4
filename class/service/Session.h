#pragma once
// Who is using the application, as the request layer and the store see it: the current account and the
// application status record. The application's shared state (AppGlobalData, in common) is the session and
// provides it; the layers below it reach it only through here.
#include <functional>
#include <memory>

class AppStatus;
class User;

class Session {
public:
    virtual ~Session() = default;

    // Never null. The records are changed in place and saved with saveAppStatus.
    virtual std::shared_ptr<User> user() const = 0;
    virtual std::shared_ptr<AppStatus> appStatus() const = 0;
    virtual bool saveAppStatus() = 0;

    // The session in use, asked of the provider every time (it may make the session on first use, and
    // tests replace it). Null, with an error logged, while nothing provides one.
    static std::shared_ptr<Session> current();
    using Provider = std::function<std::shared_ptr<Session>()>;
    static void setProvider(Provider provider);
};
