#include "class/service/LoginGeneration.h"

#include <atomic>

namespace {

// Starts at 1: 0 is the stamp of no login at all.
std::atomic<uint64_t>& generation() {
    static std::atomic<uint64_t> g{1};
    return g;
}

}  // namespace

LoginGeneration LoginGeneration::current() { return LoginGeneration(generation().load()); }

void LoginGeneration::advance() { generation().fetch_add(1); }

std::optional<SameLogin> SameLogin::check(LoginGeneration askedIn) {
    if (!askedIn.isCurrent()) return std::nullopt;
    return SameLogin(askedIn);
}
