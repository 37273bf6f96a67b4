#include "platform/sdk/PayProcessor.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpRequest.h"

namespace platform {
namespace {

std::mutex& mutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

std::optional<std::string>& override() {
    static std::optional<std::string>* o = new std::optional<std::string>;
    return *o;
}

}  // namespace

std::string PayProcessor::address() {
    std::string a;
    {
        std::lock_guard<std::mutex> lock(mutex());
        if (override()) a = *override();
    }
    if (a.empty())
        if (const char* env = std::getenv(kAddressEnv)) a = env;
    if (!a.empty() && a.back() != '/') a += '/';
    return a;
}

void PayProcessor::setAddress(const std::string& a) {
    std::lock_guard<std::mutex> lock(mutex());
    if (a.empty()) override().reset();
    else override() = a;
}

void PayProcessor::settle(const std::string& path, const std::vector<std::pair<std::string, std::string>>& query,
                          std::function<void(bool)> done) {
    const std::string base = address();
    if (base.empty()) {
        if (done) done(true);
        return;
    }
    std::string url = base + path + "?";
    for (size_t i = 0; i < query.size(); ++i)
        url += (i ? "&" : "") + httpPercentEscape(query[i].first) + "=" + httpPercentEscape(query[i].second);
    detachThread(
        [url, done] {
            HttpResult r = HttpClient::sendSync(HttpRequest::get(url));
            const bool paid = r.ok() && r.response.status == 200;
            dispatchMain([done, paid] {
                if (done) done(paid);
            });
        },
        "pay-processor");
}

}  // namespace platform
