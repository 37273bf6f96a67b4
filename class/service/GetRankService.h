#pragma once
// The ranking list request: GET "v3/app/ios/phone/rank/list" with "rankVersion", the version of the
// last list the client parsed (AppStatus::rankVersion). The owner reads "code" and
// "data"."returnData" of `data`.
#include <memory>
#include <string>

#include "class/service/BaseWebService.h"

class GetRankService : public BaseWebService {
public:
    static std::shared_ptr<GetRankService> init() { return std::make_shared<GetRankService>(); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "v3/app/ios/phone/rank/list"; }
    // "rankVersion" as decimal text.
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

    // The parsed reply when it is a JSON map, else Missing.
    const platform::Value& data() const { return data_; }
    void setData(platform::Value v) { data_ = std::move(v); }

private:
    platform::Value data_;
};
