#pragma once
// A notice of the application: its name and the one payload type every post of it carries, declared
// together once, so a post its observers cannot read does not compile. Posts and observations go
// through the declaration only; the platform's untyped notification centre carries them underneath.
//
// A notice without payload is Notice<>; its observers take no argument. A family of notices whose
// name is built from a key (a comic's or a chapter's id) is a NoticeFamily, declared by the suffix.
#include "platform/foundation/NotificationCenter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace notice_detail {

// The handler a typed observer gives, wrapped for the untyped centre. A post that bypassed the
// declaration and carries another type is not delivered.
template <class Payload>
platform::NotificationCenter::Handler wrap(std::function<void(const Payload&)> handler) {
    return [handler = std::move(handler)](const platform::Notification& n) {
        if (const auto* payload = std::any_cast<Payload>(&n.objectValue)) handler(*payload);
    };
}

inline platform::NotificationCenter::Handler wrap(std::function<void()> handler) {
    return [handler = std::move(handler)](const platform::Notification&) { handler(); };
}

template <class Payload>
struct Traits {
    using Handler = std::function<void(const Payload&)>;
};
template <>
struct Traits<void> {
    using Handler = std::function<void()>;
};

inline void postNamed(const std::string& name) { platform::NotificationCenter::defaultCenter().postValue(name, {}); }
template <class Payload>
void postNamed(const std::string& name, Payload payload) {
    platform::NotificationCenter::defaultCenter().postValue(name, std::any(std::move(payload)));
}

}  // namespace notice_detail

template <class Payload = void>
class Notice {
public:
    using Handler = typename notice_detail::Traits<Payload>::Handler;

    explicit Notice(const char* name) : name_(name) {}
    const std::string& name() const { return name_; }

    // Posts to every observer, synchronously on the posting thread; an observer registered on the main
    // thread (every screen's) hears a worker's post on the main thread, through the main loop.
    template <class... Args>
    void post(Args&&... payload) const {
        static_assert(sizeof...(Args) == (std::is_void_v<Payload> ? 0 : 1), "the notice's payload, or none");
        if constexpr (std::is_void_v<Payload>) {
            notice_detail::postNamed(name_);
        } else {
            notice_detail::postNamed(name_, Payload(std::forward<Args>(payload)...));
        }
    }
    // Observes while owner lives (held weakly); removed with the owner's other observations.
    uint64_t observe(const std::shared_ptr<void>& owner, Handler handler) const {
        return platform::NotificationCenter::defaultCenter().addObserver(owner, name_,
                                                                         notice_detail::wrap(std::move(handler)));
    }
    // Calls the owner's operation while the owner lives (held weakly), for a notice without payload.
    template <class T>
    uint64_t observe(const std::shared_ptr<T>& owner, void (T::*operation)()) const {
        static_assert(std::is_void_v<Payload>, "an operation taking no payload");
        std::weak_ptr<T> weak = owner;
        return observe(owner, [weak, operation] {
            if (auto o = weak.lock()) ((*o).*operation)();
        });
    }
    // Observes until the token is removed.
    uint64_t observe(Handler handler) const {
        return platform::NotificationCenter::defaultCenter().addObserver(name_, notice_detail::wrap(std::move(handler)));
    }
    void stopObserving(const void* owner) const {
        platform::NotificationCenter::defaultCenter().removeObserver(owner, name_);
    }

private:
    std::string name_;
};

template <class Payload = void>
class NoticeFamily {
public:
    using Handler = typename notice_detail::Traits<Payload>::Handler;

    explicit NoticeFamily(const char* suffix) : suffix_(suffix) {}
    std::string nameFor(const std::string& key) const { return key + suffix_; }

    template <class... Args>
    void post(const std::string& key, Args&&... payload) const {
        static_assert(sizeof...(Args) == (std::is_void_v<Payload> ? 0 : 1), "the notice's payload, or none");
        if constexpr (std::is_void_v<Payload>) {
            notice_detail::postNamed(nameFor(key));
        } else {
            notice_detail::postNamed(nameFor(key), Payload(std::forward<Args>(payload)...));
        }
    }
    uint64_t observe(const std::shared_ptr<void>& owner, const std::string& key, Handler handler) const {
        return platform::NotificationCenter::defaultCenter().addObserver(owner, nameFor(key),
                                                                         notice_detail::wrap(std::move(handler)));
    }

private:
    std::string suffix_;
};
