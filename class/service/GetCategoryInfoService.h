#pragma once
// The category list of the category page: GET "v3/app/ios/phone/sort/list" with "sortVersion". The
// owner reads "data"."message" and "data"."returnData" ("version", "rankinglist") of `data`.
#include <cstdint>
#include <memory>
#include <string>

#include "class/service/BaseWebService.h"

class GetCategoryInfoService : public BaseWebService {
public:
    static std::shared_ptr<GetCategoryInfoService> init() { return std::make_shared<GetCategoryInfoService>(); }

    int kuvHttpMethod() override { return kHttpGet; }
    // The API server's base address.
    std::string baseUrl() override;
    std::string path() override { return "v3/app/ios/phone/sort/list"; }
    // "sortVersion" as a number.
    platform::Value parameter() override { return platform::Value::map({{"sortVersion", int64_t(sortVersion)}}); }
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

    int32_t sortVersion = 0;
    // The parsed reply when it is a JSON map, else Missing.
    const platform::Value& data() const { return data_; }

private:
    platform::Value data_;
};
