#pragma once
// The owner of a background request hears its outcome through this interface, on the main thread.
#include <memory>
#include <optional>

#include "platform/net/HttpResponse.h"

class HttpBaseService;

class HttpBaseServiceDelegate {
public:
    virtual ~HttpBaseServiceDelegate() = default;

    // Once per background send that was not cancelled: the request object, and the transport error or
    // none. The parsed reply is read from the request object's own fields. An owner of several request
    // objects tells them apart by identity or by class (std::dynamic_pointer_cast).
    virtual void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                      const std::optional<platform::HttpError>& error) {
        (void)service;
        (void)error;
    }

    // Declared for owners that implement it; no request sends it.
    virtual void downloadWithPercent(int percent) { (void)percent; }
};
