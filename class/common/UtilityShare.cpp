// The seven-day share rule.
#include "class/common/AppGlobalData.h"
#include "class/common/Utility.h"
#include "class/model/User.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"

bool Utility::isShouldShowShareView() {
    auto& defaults = platform::UserDefaults::standard();
    const bool shared = defaults.hasKey(kLastSharedTimeKey);
    const double last = defaults.doubleForKey(kLastSharedTimeKey);
    auto user = AppGlobalData::shareAppGlobalData()->user();
    // A user the service already rewards on its own gets no share offer.
    if (user && user->shareState() != 0) return false;
    if (!shared) return true;
    return platform::now() - last > kShareRewardInterval;
}
