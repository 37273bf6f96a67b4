#pragma once
// Base of the request classes of the pay server. It differs from BaseWebService in four points: the
// base address (the pay server's), the joining of path and query (a path that carries its own query
// is continued with "&"), the common query pieces ("device_id", no model) and the reply, which
// reaches the request class as sent, JSON nulls included.
//
// URL: baseUrl + path + ("?" or "&") then, each ending in "&": "key=" (only when the login the request was given has one),
// "version=", "device_id=", "time=" and, for a GET, the parameters in the map's own order.
#include <cstdint>
#include <memory>
#include <string>

#include "class/service/HttpBaseService.h"

class PayBaseWebService : public HttpBaseService {
public:
    static constexpr int kHttpGet = 0;
    static constexpr int kHttpPost = 1;

    // Hooks of a request class.
    virtual int kuvHttpMethod();          // 0 GET, 1 form POST
    virtual std::string baseUrl();        // the pay server's base address, ending in "/"
    virtual std::string path();           // "" unless the request class says otherwise
    virtual platform::Value parameter();  // an ordered map of name to value (texts or numbers)
    // Receives the reply text unchanged (valid UTF-8, else ""); JSON nulls are still in it.
    virtual void parseResponseString(const std::string& text);
    virtual int64_t timestamp();          // whole seconds since 1970

    int getRequestMethod() override;
    std::string getRequestUrl() override;
    platform::Value getPostData() override;
    bool handleResponseData(const std::string& bytes) override;
};
