#pragma once
// Base of the request classes of the API server. A request class says four things: its path, its
// method, its parameters and how it parses the reply; this base assembles the URL with the common
// query pieces, builds the GET or form POST and cleans the reply before the class parses it.
//
// URL: baseUrl + path + "?" then, each ending in "&": "key=" (only when the login the request was given has one), "version=",
// "deviceId=", "model=", "time=" and, for a GET, the parameters in the map's own order. Every URL
// therefore ends in "&"; a POST carries its parameters in the form body only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "class/service/HttpBaseService.h"

class BaseWebService : public HttpBaseService {
public:
    static constexpr int kHttpGet = 0;
    static constexpr int kHttpPost = 1;

    // Hooks of a request class.
    virtual int kuvHttpMethod();          // 0 GET, 1 form POST; others send a GET without parameters
    virtual std::string baseUrl();        // the API base address, ending in "/"
    virtual std::string path();           // below the base, e.g. "v3/app/ios/phone/comic/detail"
    virtual platform::Value parameter();  // an ordered map of name to value (texts or numbers)
    // Receives the reply text (valid UTF-8, else ""); the request class parses it into its own fields,
    // as a rule with parseReplyMap.
    virtual void parseResponseString(const std::string& text);
    virtual int64_t timestamp();          // whole seconds since 1970

    int getRequestMethod() override;
    std::string getRequestUrl() override;
    platform::Value getPostData() override;
    bool handleResponseData(const std::string& bytes) override;

    // The reply parsed as JSON when its top level is an object, with every JSON null anywhere inside
    // turned into an empty text (strings are left exactly as sent); Missing for anything else (a list,
    // a scalar, text that is not JSON or not UTF-8, the empty text).
    static platform::Value parseReplyMap(std::string_view text);
    // The same clean-up for callers that want text: the JSON with every null written as "" (compact
    // form); text that is not JSON comes back unchanged, text that is not UTF-8 as "".
    static std::string replaceNullValueInJsonString(std::string_view text);

    // A query value escaped so that it arrives as given: every byte that cannot stand in a query value
    // (space, "&", "=", "#", "+", "?", "%", quotes, brackets, controls, non-ASCII…) becomes %XX. The
    // values a request class hands over are raw, as typed: this is the one place they are escaped, so
    // "100%25" arrives as "100%25", never as "100%".
    static std::string escapeQueryValue(std::string_view text);
    // The device model for the query: what a URL cannot hold (space, "%", non-ASCII…) is escaped;
    // reserved characters such as "&" and "/" stay.
    static std::string escapeForURL(std::string_view text);
};
