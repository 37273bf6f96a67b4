#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

// What the person took away on this device, and when (this process's memory, kept per account): a
// sync's reply whose request left before a removal must not bring the removed item back.
class RemovalMemory {
public:
    void note(const std::string& id, double at) {
        std::lock_guard lock(mu_);
        at_[id] = at;
    }
    // The ids removed at or after `since`.
    std::vector<std::string> since(double since) const {
        std::lock_guard lock(mu_);
        std::vector<std::string> out;
        for (const auto& [id, at] : at_)
            if (at >= since) out.push_back(id);
        return out;
    }
    // A reply merged for a request sent at `sentAt` answers every request that left before it: older
    // removals are no more use.
    void forgetBefore(double sentAt) {
        std::lock_guard lock(mu_);
        std::erase_if(at_, [sentAt](const auto& kv) { return kv.second < sentAt; });
    }
    void clear() {
        std::lock_guard lock(mu_);
        at_.clear();
    }

private:
    mutable std::mutex mu_;
    std::map<std::string, double> at_;
};
