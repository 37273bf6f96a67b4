/*
 * Settles a payment with one GET to the configured processor and reports whether it was paid. With
 * no address it reports success on the spot; otherwise a detached thread does the blocking request
 * and hands the outcome to the main run loop.
 */
#include "platform/sdk/PayProcessor.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpRequest.h"
#include "platform/sdk/SdkSupport.h"

namespace platform {
namespace {

ServerAddress& server() {
    static auto* a = new ServerAddress(PayProcessor::kAddressEnv);
    return *a;
}

}  // namespace

std::string PayProcessor::address() { return server().get(); }

void PayProcessor::setAddress(const std::string& a) { server().set(a); }

void PayProcessor::settle(const std::string& path, const std::vector<std::pair<std::string, std::string>>& query,
                          std::function<void(bool)> done) {
    // Read once, so a later setAddress does not affect a settlement already started.
    const std::string base = address();
    if (base.empty()) {
        if (done) done(true);
        return;
    }
    std::string url = base + path + "?";
    // Names and values are both escaped, so a "&" or "=" inside them cannot split a pair. Pairs
    // (a, 1) and (b, 2) give "?a=1&b=2".
    for (size_t i = 0; i < query.size(); ++i)
        url += (i ? "&" : "") + httpPercentEscape(query[i].first) + "=" + httpPercentEscape(query[i].second);
    detachThread(
        [url, done] {
            // A settlement spends: a connection the processor closes without answering is not a reason
            // to send it again.
            HttpRequest request = HttpRequest::get(url);
            request.sentAtMostOnce = true;
            HttpResult r = HttpClient::sendSync(request);
            // Both are needed: a request that got no answer is unpaid, and so is any status other
            // than 200, even 204.
            const bool paid = r.ok() && r.response.status == 200;
            dispatchMain([done, paid] {
                if (done) done(paid);
            });
        },
        "pay-processor");
}

}  // namespace platform
