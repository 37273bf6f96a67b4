/*
 * Signs a share call and judges its reply. Each parameter() call draws a number, takes the time,
 * hashes both with the user id and sends those same two texts beside the key.
 */
#include "class/service/ShareCallService.h"

#include <cmath>
#include <random>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"

using platform::Value;

namespace {

constexpr const char* kShareSalt = "k4Tz7m";

// One engine per thread, seeded once, so concurrent calls share no state and need no lock.
uint32_t random32() {
    thread_local std::mt19937 engine{std::random_device{}()};
    return static_cast<uint32_t>(engine());
}

}  // namespace

std::string ShareCallService::md5StringWithString(const std::string& text) { return platform::text::md5Hex(text); }

std::string ShareCallService::shareKeyWithSnum_stime_userId(const std::string& snum, const std::string& stime,
                                                            const std::string& userId) {
    // The pieces are joined in this order without separators: snum "7" and stime "1700000000"
    // enter the hash as "71700000000".
    return md5StringWithString(kShareSalt + snum + stime + userId);
}

Value ShareCallService::parameter() {
    // No zero padding: a draw of 205 gives "5", not "05".
    const std::string snum = std::to_string(random32() % 100);
    // Whole seconds as 64 bits: no overflow in 2038.
    const std::string stime = std::to_string(static_cast<int64_t>(std::trunc(platform::now())));
    // The user id of the login this call was given.
    const std::string userId = login().userId().value_or(std::string());
    userId_ = userId;
    return Value::map({{"sharekey", shareKeyWithSnum_stime_userId(snum, stime, userId)}, {"stime", stime}, {"snum", snum}});
}

bool ShareCallService::rewarded() const {
    const Value& code = data_["code"];
    return !error() && statusCode() >= 200 && statusCode() < 300 && code.isInt() && code.longLongValue() > 0;
}
