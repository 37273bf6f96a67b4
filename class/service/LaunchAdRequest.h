#pragma once
// The launch advertisement's request: a blocking GET of "v3/app/ios/phone/ad/launcher" on the API host,
// without the common query, made on the main thread inside the launch with a short time-out. It does
// not go through the request base: the reply is parsed as it comes, nulls included.
#include <string>

#include "platform/foundation/Value.h"

class LaunchAdRequest {
public:
    static constexpr double kTimeoutSeconds = 1.0;

    // The API base address followed by the advertisement's path.
    static std::string url();
    // The parsed reply when it is a JSON object; Missing on any failure (no connection, time-out, a
    // reply that is not a JSON object). Read "data"."stateCode" and "data"."returnData" from it.
    static platform::Value requestData(double timeoutSeconds = kTimeoutSeconds);
};
