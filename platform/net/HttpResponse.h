#pragma once
// What a transfer ends with: a reply (any status; a 500 page is a reply) or a transport error.
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/HttpRequest.h"

namespace platform {

// The phone platform's transport error codes.
constexpr int kHttpErrorUnknown = -1;
constexpr int kHttpErrorCancelled = -999;
constexpr int kHttpErrorBadURL = -1000;
constexpr int kHttpErrorTimedOut = -1001;
constexpr int kHttpErrorCannotFindHost = -1003;
constexpr int kHttpErrorCannotConnectToHost = -1004;
constexpr int kHttpErrorNetworkConnectionLost = -1005;
constexpr int kHttpErrorNotConnectedToInternet = -1009;
// The server answered with something that is not a readable HTTP reply.
constexpr int kHttpErrorBadServerResponse = -1011;
// The reply (after decompression) passed the request's size limit.
constexpr int kHttpErrorDataLengthExceedsMaximum = -1103;

struct HttpError {
    int code = kHttpErrorUnknown;
    std::string message;  // the platform's text for the code, plus the transport's detail when known

    static HttpError make(int code, std::string_view detail = {});
    // The platform's description of a code ("The request timed out." …).
    static const char* describe(int code);
};

struct HttpResponse {
    int status = 0;
    HttpFields headers;    // of the final reply (after redirects), in order
    std::string body;      // bytes, already decoded from gzip/deflate (never more than the request's limit)
    std::string finalURL;  // after redirects

    std::string header(std::string_view name) const;  // first of that name (case-insensitive), or ""
};

// Exactly one of: a reply (ok()) or an error.
struct HttpResult {
    HttpResponse response;  // meaningful when ok()
    std::optional<HttpError> error;

    bool ok() const { return !error.has_value(); }
    int errorCode() const { return error ? error->code : 0; }

    static HttpResult failure(int code, std::string_view detail = {}) {
        HttpResult r;
        r.error = HttpError::make(code, detail);
        return r;
    }
};

}  // namespace platform
