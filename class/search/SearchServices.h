#pragma once
// The search requests: the hot keywords, the type-ahead suggestions and the result pages. Each keeps
// its reply in `data` when it is a JSON object (Missing otherwise); the owner reads it on the main
// thread in its delegate call.
#include <cstdint>
#include <memory>
#include <string>

#include "class/service/BaseWebService.h"

// GET "v3/app/ios/phone/search/hotkeywords" with "num".
class HotSearchService : public BaseWebService {
public:
    static std::shared_ptr<HotSearchService> init() { return std::make_shared<HotSearchService>(); }
    ~HotSearchService() override;

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "v3/app/ios/phone/search/hotkeywords"; }
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

    int32_t num = 0;
    const platform::Value& data() const { return data_; }

private:
    platform::Value data_;
};

// GET "v3/app/ios/phone/search/relative?inputText=1" with "type" and "inputText": the path carries its
// own "?inputText=1", so the address holds two "?" and the typed text arrives as the last item.
class RecommendInfoService : public BaseWebService {
public:
    static std::shared_ptr<RecommendInfoService> init() { return std::make_shared<RecommendInfoService>(); }
    ~RecommendInfoService() override;

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "v3/app/ios/phone/search/relative?inputText=1"; }
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

    int32_t type = 0;
    std::string inputText;
    const platform::Value& data() const { return data_; }

private:
    platform::Value data_;
};

// GET "v3/app/ios/phone/search/rslist" with "page" and "q"; the service sends 30 comics a page.
class ResultSearchService : public BaseWebService {
public:
    static constexpr int kPageSize = 30;
    static std::shared_ptr<ResultSearchService> init() { return std::make_shared<ResultSearchService>(); }
    ~ResultSearchService() override;

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "v3/app/ios/phone/search/rslist"; }
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

    int32_t page = 1;
    std::string q;
    const platform::Value& data() const { return data_; }

private:
    platform::Value data_;
};

// The message of a successful search reply.
bool searchReplySucceeded(const platform::Value& data);
