#pragma once
// The boutique request: GET "v3/app/ios/phone/recommend/itemlist" with only the common query. The
// owner reads "code" and "data"."returnData"."dataList" of `data`.
#include <memory>
#include <string>

#include "class/service/BaseWebService.h"

class BoutiqueService : public BaseWebService {
public:
    static std::shared_ptr<BoutiqueService> init() { return std::make_shared<BoutiqueService>(); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "v3/app/ios/phone/recommend/itemlist"; }
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

    // The layout version the page last knew (user default "BoutiqueVersion", else 1); not sent.
    const platform::Value& version() const { return version_; }
    void setVersion(platform::Value v) { version_ = std::move(v); }
    // The parsed reply when it is a JSON map, else Missing.
    const platform::Value& data() const { return data_; }
    void setData(platform::Value v) { data_ = std::move(v); }

private:
    platform::Value version_;
    platform::Value data_;
};
