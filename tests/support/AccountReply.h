#pragma once
// The service's answer to an account ask ("member/autologin"), as the client reads it: a login key and
// the account's fields as the service holds them. For cases where the client asks what an account holds
// (after a spend whose answer was lost, a refresh, the launch's automatic login).
#include "platform/foundation/Value.h"
#include "tests/support/FakeService.h"

#include <string>

namespace kuvtest {

inline constexpr const char* kAccountPath = "/v3/app/ios/phone/member/autologin";

// `user`: the account's fields (user_id, coin, group_user, ticket…); `key`: the login key it renews to.
inline Reply accountReply(const platform::Value& user, const std::string& key = "k") {
    const platform::Value returnData = platform::Value::map({{"key", key}, {"user", user}});
    const platform::Value data = platform::Value::map({{"stateCode", 1}, {"returnData", returnData}});
    return Reply::json(platform::Value::map({{"code", 1}, {"data", data}}).toJSON());
}

}  // namespace kuvtest
