/*
 * Sends a GET whose one parameter is the login's key, and keeps the parsed reply for the owner to
 * read.
 */
#pragma once
// The account's reading history: GET "v3/app/ios/phone/read/readhistory" with the given login's key.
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
        // login() answers a copy taken under the base's lock; without a key the map stays empty,
        // with no blank "key" entry.
        const auto key = login().key();
        return key ? platform::Value::map({{"key", platform::Value(*key)}}) : platform::Value::map();
    }
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

    // Replaced by each parsed reply; Missing when that was no JSON map.
    const platform::Value& data() const { return data_; }

private:
    platform::Value data_;
};
