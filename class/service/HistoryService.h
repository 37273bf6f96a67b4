#pragma once
// The account's reading history: GET "v3/app/ios/phone/read/readhistory" with the login key.
#include <memory>
#include <optional>
#include <string>

#include "class/service/BaseWebService.h"

class HistoryService : public BaseWebService {
public:
    using Text = std::optional<std::string>;

    static std::shared_ptr<HistoryService> init() { return std::make_shared<HistoryService>(); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "v3/app/ios/phone/read/readhistory"; }
    platform::Value parameter() override {
        return key_ ? platform::Value::map({{"key", platform::Value(*key_)}}) : platform::Value::map();
    }
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

    const platform::Value& data() const { return data_; }
    const Text& key() const { return key_; }
    void setKey(Text v) { key_ = std::move(v); }

private:
    platform::Value data_;
    Text key_;
};
