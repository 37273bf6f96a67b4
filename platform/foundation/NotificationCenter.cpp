#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/foundation/RunLoop.h"

namespace platform {

// Registrations are kept per name (plus one list for "every name"), each list in token order, so a post
// merges two short lists instead of scanning every observer. Delivery works on a copy taken under the
// mutex and calls handlers outside it: a handler may add, remove or post freely.
struct NotificationCenter::Impl {
    struct Entry {
        uint64_t token = 0;
        std::string name;
        bool owned = false;            // registered with an observer object (held weakly)
        std::weak_ptr<void> observer;
        const void* observerKey = nullptr;
        const void* sender = nullptr;
        bool mainThread = false;       // registered on the main thread: heard there, whoever posts
        std::shared_ptr<const Handler> handler;
        std::atomic<bool> removed{false};  // set when removed, so an in-flight delivery skips it
    };
    using EntryPtr = std::shared_ptr<Entry>;

    std::mutex mutex;
    uint64_t nextToken = 1;
    std::unordered_map<std::string, std::vector<EntryPtr>> byName;
    std::vector<EntryPtr> anyName;
    size_t count = 0;
    size_t sweepAt = 64;

    std::vector<EntryPtr>& listFor(const std::string& name) { return name.empty() ? anyName : byName[name]; }

    // Removes the entries matching pred; they are returned so their handlers die outside the lock.
    template <class Pred>
    void removeIfLocked(Pred pred, std::vector<EntryPtr>& out) {
        auto sweep = [&](std::vector<EntryPtr>& list) {
            auto keep = std::stable_partition(list.begin(), list.end(), [&](const EntryPtr& e) { return !pred(*e); });
            for (auto it = keep; it != list.end(); ++it) {
                (*it)->removed = true;
                out.push_back(std::move(*it));
            }
            list.erase(keep, list.end());
        };
        sweep(anyName);
        for (auto it = byName.begin(); it != byName.end();) {
            sweep(it->second);
            if (it->second.empty()) {
                it = byName.erase(it);
            } else {
                ++it;
            }
        }
        count -= std::min(count, out.size());
    }

    static bool gone(const Entry& e) { return e.owned && e.observer.expired(); }

    uint64_t add(Entry* raw) {
        EntryPtr entry(raw);
        std::vector<EntryPtr> dropped;
        std::lock_guard<std::mutex> lock(mutex);
        entry->token = nextToken++;
        listFor(entry->name).push_back(entry);
        ++count;
        // Observers that went away without removing themselves are forgotten from time to time, so
        // the lists cannot grow without bound.
        if (count >= sweepAt) {
            removeIfLocked(gone, dropped);
            sweepAt = std::max<size_t>(64, count * 2);
        }
        return entry->token;
    }
};

NotificationCenter::NotificationCenter() : impl_(std::make_shared<Impl>()) {}

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter();  // lives for the process
    return *center;
}

uint64_t NotificationCenter::addObserver(const std::shared_ptr<void>& observer, const std::string& name,
                                         Handler handler, const void* sender) {
    if (!observer || !handler) return 0;
    auto* e = new Impl::Entry();
    e->name = name;
    e->owned = true;
    e->observer = observer;
    e->observerKey = observer.get();
    e->sender = sender;
    e->mainThread = RunLoop::main().isMainThread();
    e->handler = std::make_shared<const Handler>(std::move(handler));
    return impl_->add(e);
}

uint64_t NotificationCenter::addObserver(const std::string& name, Handler handler) {
    if (!handler) return 0;
    auto* e = new Impl::Entry();
    e->name = name;
    e->mainThread = RunLoop::main().isMainThread();
    e->handler = std::make_shared<const Handler>(std::move(handler));
    return impl_->add(e);
}

void NotificationCenter::removeObserver(const void* observer) {
    if (!observer) return;
    std::vector<Impl::EntryPtr> dropped;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->removeIfLocked([&](const Impl::Entry& e) { return e.owned && e.observerKey == observer; }, dropped);
}

void NotificationCenter::removeObserver(const void* observer, const std::string& name) {
    if (!observer) return;
    std::vector<Impl::EntryPtr> dropped;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->removeIfLocked(
        [&](const Impl::Entry& e) { return e.owned && e.observerKey == observer && e.name == name; }, dropped);
}

void NotificationCenter::removeToken(uint64_t token) {
    if (token == 0) return;
    std::vector<Impl::EntryPtr> dropped;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->removeIfLocked([&](const Impl::Entry& e) { return e.token == token; }, dropped);
}

void NotificationCenter::post(const Notification& n) {
    std::vector<Impl::EntryPtr> targets;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        const std::vector<Impl::EntryPtr>* named = nullptr;
        if (!n.name.empty()) {
            auto it = impl_->byName.find(n.name);
            if (it != impl_->byName.end()) named = &it->second;
        }
        const std::vector<Impl::EntryPtr>& any = impl_->anyName;
        size_t namedSize = named ? named->size() : 0;
        targets.reserve(namedSize + any.size());
        size_t i = 0, j = 0;
        while (i < namedSize || j < any.size()) {
            if (j >= any.size() || (i < namedSize && (*named)[i]->token < any[j]->token)) {
                targets.push_back((*named)[i++]);
            } else {
                targets.push_back(any[j++]);
            }
        }
    }
    const void* object = n.object.get();
    const bool onMain = RunLoop::main().isMainThread();
    bool sawGone = false;
    for (const auto& entry : targets) {
        if (entry->removed.load()) continue;
        if (entry->sender && entry->sender != object) continue;
        if (entry->mainThread && !onMain) {
            // What was registered on the main thread (a screen, or anything a screen owns) lives there:
            // a worker's post reaches it on the main loop, in posting order, unless it was removed or its
            // observer went away by then.
            dispatchMain([entry, n] {
                if (entry->removed.load()) return;
                std::shared_ptr<void> keepAlive;
                if (entry->owned && !(keepAlive = entry->observer.lock())) return;
                (*entry->handler)(n);
            });
            continue;
        }
        std::shared_ptr<void> keepAlive;  // the observer stays alive while its handler runs
        if (entry->owned) {
            keepAlive = entry->observer.lock();
            if (!keepAlive) {
                sawGone = true;
                continue;
            }
        }
        (*entry->handler)(n);
    }
    if (sawGone) {
        std::vector<Impl::EntryPtr> dropped;
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->removeIfLocked(Impl::gone, dropped);
    }
}

void NotificationCenter::post(const std::string& name, std::shared_ptr<void> object, UserInfo userInfo) {
    Notification n;
    n.name = name;
    n.object = std::move(object);
    n.userInfo = std::move(userInfo);
    post(n);
}

void NotificationCenter::postValue(const std::string& name, std::any objectValue, UserInfo userInfo) {
    Notification n;
    n.name = name;
    n.objectValue = std::move(objectValue);
    n.userInfo = std::move(userInfo);
    post(n);
}

void NotificationCenter::reset() {
    std::vector<Impl::EntryPtr> dropped;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->removeIfLocked([](const Impl::Entry&) { return true; }, dropped);
    impl_->sweepAt = 64;
}

}  // namespace platform
