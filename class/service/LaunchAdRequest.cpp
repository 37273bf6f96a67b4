#include "class/service/LaunchAdRequest.h"

#include "class/common/SystemConfig.h"
#include "platform/net/HttpClient.h"

std::string LaunchAdRequest::url() { return SystemConfig::getWebServiceUrlBase() + "v3/app/ios/phone/ad/launcher"; }

platform::Value LaunchAdRequest::requestData(double timeoutSeconds) {
    platform::HttpRequest request = platform::HttpRequest::get(url());
    request.timeoutSeconds = timeoutSeconds;
    const platform::HttpResult result = platform::HttpClient::sendSync(request);
    if (!result.ok()) return platform::Value();
    platform::Value reply = platform::Value::parseJSON(result.response.body);
    return reply.isMap() ? reply : platform::Value();
}
