// The seven-day share rule.
#include "class/common/AppGlobalData.h"
#include "class/common/Utility.h"
#include "class/model/User.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"

// An empty id, an account with no entry and an entry that is not a number all give nullopt, which
// isShouldShowShareView takes as "no share recorded".
std::optional<double> Utility::lastSharedTimeOfAccount(const std::string& userId) {
    if (userId.empty()) return std::nullopt;
    const platform::Value& time = platform::UserDefaults::standard().objectForKey(kLastSharedTimesKey)[userId];
    if (!time.isNumber()) return std::nullopt;
    return time.doubleValue();
}

void Utility::recordRewardedShareOfAccount(const std::string& userId, double when) {
    if (userId.empty()) return;
    auto& defaults = platform::UserDefaults::standard();
    platform::Value all = defaults.objectForKey(kLastSharedTimesKey);
    // Anything but a map is replaced by a fresh one. An existing map is kept, because setObject
    // writes the whole map back and the other accounts' times must survive.
    if (!all.isMap()) all = platform::Value::map();
    all.set(userId, platform::Value(when));
    defaults.setObject(all, kLastSharedTimesKey);
    defaults.synchronize();
}

bool Utility::isShouldShowShareView() {
    auto user = AppGlobalData::shareAppGlobalData()->user();
    // A user the service already rewards on its own gets no share offer.
    if (user && user->shareState() != 0) return false;
    // With no user, or a user without an id, the key is empty, so the lookup gives nullopt and the
    // offer is shown.
    const auto last = lastSharedTimeOfAccount(user ? user->userId().value_or(std::string()) : std::string());
    if (!last) return true;
    return platform::now() - *last > kShareRewardInterval;
}
