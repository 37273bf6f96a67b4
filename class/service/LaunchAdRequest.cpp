#include "class/service/LaunchAdRequest.h"

#include "class/service/SystemConfig.h"
#include "platform/net/HttpClient.h"

std::string LaunchAdRequest::url() { return SystemConfig::getWebServiceUrlBase() + "v3/app/ios/phone/ad/launcher"; }

platform::Value LaunchAdRequest::requestData(double timeoutSeconds) {
    platform::HttpRequest request = platform::HttpRequest::get(url());
    // The launch waits on this: the time-out bounds the whole transfer, not only a silence, so a server
    // that trickles its reply cannot hold the launch past it.
    request.timeoutSeconds = timeoutSeconds;
    request.deadlineSeconds = timeoutSeconds;
    const platform::HttpResult result = platform::HttpClient::sendSync(request);
    if (!result.ok()) return platform::Value();
    platform::Value reply = platform::Value::parseJSON(result.response.body);
    return reply.isMap() ? reply : platform::Value();
}
