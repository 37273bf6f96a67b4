/*
 * Subscribes on construction and unsubscribes by token on destruction. The callback holds `this`,
 * which is why copying is deleted.
 */
#pragma once
// Collects the posts of one application notice while it lives (its payloads, or only their count).
#include "class/store/Notice.h"

#include <cstdint>
#include <type_traits>
#include <vector>

template <class Payload = void>
class Heard {
public:
    explicit Heard(const Notice<Payload>& notice) {
        if constexpr (std::is_void_v<Payload>) {
            token_ = notice.observe([this] { ++count_; });
        } else {
            token_ = notice.observe([this](const Payload& p) {
                ++count_;
                payloads_.push_back(p);
            });
        }
    }
    ~Heard() { platform::NotificationCenter::defaultCenter().removeToken(token_); }
    Heard(const Heard&) = delete;
    Heard& operator=(const Heard&) = delete;

    size_t count() const { return count_; }
    // The check is on P, not Payload, so it is made when payloads() is called: Heard<void>
    // compiles and merely lacks the method.
    template <class P = Payload, class = std::enable_if_t<!std::is_void_v<P>>>
    const std::vector<P>& payloads() const { return payloads_; }

private:
    // Takes the place of void, which a vector cannot hold.
    struct Empty {};
    uint64_t token_ = 0;
    size_t count_ = 0;
    std::vector<std::conditional_t<std::is_void_v<Payload>, Empty, Payload>> payloads_;
};
