#pragma once
// The special-topic list request: GET "/v3/app/ios/phone/Special/item" with only the common query.
// The path keeps its leading slash, so the address has two slashes after the API base. The owner
// reads "data"."returnData"."dataList" of `data`; no result code.
#include <cstdint>
#include <memory>
#include <string>

#include "class/service/BaseWebService.h"

class SpecialService : public BaseWebService {
public:
    static std::shared_ptr<SpecialService> init() { return std::make_shared<SpecialService>(); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "/v3/app/ios/phone/Special/item"; }
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

    // The parsed reply when it is a JSON map, else Missing.
    const platform::Value& data() const { return data_; }
    void setData(platform::Value v) { data_ = std::move(v); }

    // Declared with the request; nothing sets or reads them.
    std::string product;
    int32_t product_num = 0;
    std::string rmb;

private:
    platform::Value data_;
};
