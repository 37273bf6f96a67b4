#pragma once
// The user's cloud shelf: POST "v3/app/ios/phone/fav/index" with the login key and the Base64 of the
// shelf record text; unless asked not to, the server answers with the whole cloud shelf
// ("data"."stateCode", "data"."returnData").
#include <memory>
#include <optional>
#include <string>

#include "class/service/BaseWebService.h"

class CloudService : public BaseWebService {
public:
    using Text = std::optional<std::string>;

    static std::shared_ptr<CloudService> init() { return std::make_shared<CloudService>(); }

    int kuvHttpMethod() override { return kHttpPost; }
    std::string path() override { return "v3/app/ios/phone/fav/index"; }
    // "key" (the given login's), "data" (Base64 of dataStr), and "query" = "2" only when the shelf is not wanted back;
    // absent fields are left out.
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

    bool isCloud = false;  // nothing reads it
    bool isNotReturnBookData = false;
    const platform::Value& data() const { return data_; }
    // The service took the records sent: a 2xx reply with "code" 1 and "data"."stateCode" 1 (integers).
    bool recordsTaken() const { return acknowledged(data_) && isIntegerOne(data_["data"]["stateCode"]); }
    const Text& dataStr() const { return dataStr_; }
    void setDataStr(Text v) { dataStr_ = std::move(v); }

private:
    platform::Value data_;
    Text dataStr_;
};
