#pragma once
// Stand-in of the outside payment processors' servers (the WeChat Pay and Alipay back ends), with which
// their applications settle a payment before returning to ours. In reality the processor then tells
// the merchant's server that the order was paid; here the merchant's server is the sample service and
// it plays the processor too, so a settlement is one request to it.
//
// Local behaviour: the address is configuration ($KUV_PAY_PROCESSOR, else setAddress). Without one
// nothing is settled anywhere and every settlement succeeds at once, `done` running before settle
// returns (tests script the service's answers themselves). With one, the settlement runs on a detached
// thread and its outcome (the processor answered 200) reaches `done` on the main run loop.
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class PayProcessor {
public:
    static constexpr const char* kAddressEnv = "KUV_PAY_PROCESSOR";

    static std::string address();                // with a trailing slash, or empty
    static void setAddress(const std::string& a);  // overrides the environment (tests); empty: back to it

    // GET <address><path>?<query>; done(paid) on the main run loop (at once without an address).
    static void settle(const std::string& path, const std::vector<std::pair<std::string, std::string>>& query,
                       std::function<void(bool paid)> done);
};

}  // namespace platform
