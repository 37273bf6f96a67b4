#pragma once
// The target–action list of controls and gesture recognizers. A target is held weakly: its actions
// are skipped once it has gone and then dropped from the list.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

template <class Sender>
struct TargetActionEntry {
    uint64_t id;
    bool hasTarget;
    std::weak_ptr<void> target;
    const void* targetKey;  // identifies the target for removal, even after it has gone
    std::function<void(Sender&)> action;
    unsigned events = 0;  // the control events it answers (controls only)
};

// Runs the actions of the entries `wanted` selects, from a copy so that an action may change the
// list, then drops the entries whose target has gone.
template <class Sender, class Wanted>
void runTargetActions(std::vector<TargetActionEntry<Sender>>& list, Sender& sender, Wanted wanted) {
    auto entries = list;
    bool dropped = false;
    for (auto& e : entries) {
        if (!wanted(e)) continue;
        if (e.hasTarget) {
            auto t = e.target.lock();  // held while its action runs
            if (!t) {
                dropped = true;
                continue;
            }
            e.action(sender);
        } else if (e.action) {
            e.action(sender);
        }
    }
    if (dropped)
        std::erase_if(list, [](const TargetActionEntry<Sender>& e) { return e.hasTarget && e.target.expired(); });
}

}  // namespace platform
