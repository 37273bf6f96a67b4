#pragma once
// Notification centre: plain string names, optional sender, userInfo of named values.
// Delivery is in registration order, synchronous on the posting thread, except that an observer registered
// on the main thread always hears on the main thread: a post from another thread reaches it through the
// main loop. Screens register on the main thread, so no screen's handler runs on a worker.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace platform {

using UserInfo = std::map<std::string, std::any>;

struct Notification {
    std::string name;
    std::shared_ptr<void> object;  // the sender or the posted object (may be null)
    std::any objectValue;          // a plain value posted as the object (e.g. an index, a number)
    UserInfo userInfo;

    template <class T>
    const T* info(const std::string& key) const {
        auto it = userInfo.find(key);
        return it == userInfo.end() ? nullptr : std::any_cast<T>(&it->second);
    }
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;
    static NotificationCenter& defaultCenter();

    // Registers observer for name (empty name: every name). When sender is given, only posts whose
    // object is that sender are delivered. The observer is held weakly: once it is gone, it is skipped
    // and forgotten. Answers a token that removeToken() accepts.
    uint64_t addObserver(const std::shared_ptr<void>& observer, const std::string& name, Handler handler,
                         const void* sender = nullptr);
    // The same, for an observer without an owner object (lives until removeToken).
    uint64_t addObserver(const std::string& name, Handler handler);

    void removeObserver(const void* observer);                           // all of its registrations
    void removeObserver(const void* observer, const std::string& name);  // by name
    void removeToken(uint64_t token);

    void post(const Notification& n);
    void post(const std::string& name, std::shared_ptr<void> object = nullptr, UserInfo userInfo = {});
    void postValue(const std::string& name, std::any objectValue, UserInfo userInfo = {});

    void reset();  // drops every observer (tests)

private:
    NotificationCenter();
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform
