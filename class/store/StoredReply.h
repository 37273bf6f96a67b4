#pragma once
// The one rule of every stored copy of a service's reply (the book-city lists, the categories, the
// search page's recommendations, the launch advertisement's picture): only a reply the page can use
// replaces the copy; a failed, refused or unreadable reply leaves the copy as it was, and the page shows
// the copy instead. One bad reply must not leave a page empty offline for good.
//
// Each page says what "usable" means for its reply (its list is there, its picture decodes) and how its
// copy is kept; the order of the steps is here only.
#include <functional>
#include <optional>
#include <utility>

template <class T>
struct StoredReply {
    // What the page shows: the reply when it was usable (then stored), else the stored copy (none when
    // there is none).
    struct Outcome {
        std::optional<T> shown;
        bool fromReply = false;
    };

    // reply: none when the request failed. store: keeps the usable reply as the copy (it may decline,
    // as a page that renews its copy only for a newer version does). load: the stored copy.
    static Outcome settle(std::optional<T> reply, const std::function<bool(const T&)>& usable,
                          const std::function<void(const T&)>& store, const std::function<std::optional<T>()>& load) {
        if (reply && usable(*reply)) {
            store(*reply);
            return {std::move(reply), true};
        }
        return {load ? load() : std::nullopt, false};
    }
};
