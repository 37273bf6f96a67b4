#pragma once
// The device as the request layer sees it: the application status record (device id, push token,
// versions). The account in use is not here: a request speaks for the login it was given
// (class/service/Login.h), and only the store and above reach the account (class/store/ShelfSession.h).
// The application's shared state (AppGlobalData, in common) is the session and provides it; the layers
// below it reach it only through here.
#include <functional>
#include <memory>

class AppStatus;

class Session {
public:
    virtual ~Session() = default;

    // Never null. The record is changed in place and saved with saveAppStatus.
    virtual std::shared_ptr<AppStatus> appStatus() const = 0;
    virtual bool saveAppStatus() = 0;

    // The session in use, asked of the provider every time (it may make the session on first use, and
    // tests replace it). Null, with an error logged, while nothing provides one.
    static std::shared_ptr<Session> current();
    using Provider = std::function<std::shared_ptr<Session>()>;
    static void setProvider(Provider provider);
};
