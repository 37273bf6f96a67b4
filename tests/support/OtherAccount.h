#pragma once
// The person logs out and another account logs in, as a login's reply saves it: for cases where a
// reply sent for the first account arrives after the switch.
#include "class/common/Utility.h"
#include "platform/foundation/Value.h"

#include <string>

namespace kuvtest {

// `user`: the reply's user fields (user_id, coin, ticket, nickname…); `key`: the new account's login key.
inline void switchToAnotherAccount(const std::string& key, platform::Value user, bool logOutFirst = true) {
    if (logOutFirst) Utility::logoutCurrentUser();
    Utility::saveUserWithReturnData_withPsd_withUserType_withSiteMark(
        platform::Value::map({{"key", key}, {"user", std::move(user)}}), std::string(), 0, std::string());
}

}  // namespace kuvtest
