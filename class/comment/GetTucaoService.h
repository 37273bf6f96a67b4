#pragma once
// The on-page comments of one page, a page of them at a time: GET "v3/app/ios/phone/tucao/get" with
// "image_id", "first_id" (when set, else "last_id"), "page_size" and "type" ("next_page" or
// "prev_page"). The reply's "code" is 1 on success and "data"."returnData" lists the comments.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "class/service/BaseWebService.h"

class GetTucaoService : public BaseWebService {
public:
    using Text = std::optional<std::string>;
    static std::shared_ptr<GetTucaoService> init() { return std::make_shared<GetTucaoService>(); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "v3/app/ios/phone/tucao/get"; }
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override { tucaoData_ = parseReplyMap(text); }

    const Text& pageId() const { return pageId_; }
    void setPageId(Text v) { pageId_ = std::move(v); }
    const Text& firstId() const { return firstId_; }
    void setFirstId(Text v) { firstId_ = std::move(v); }
    const Text& lastId() const { return lastId_; }
    void setLastId(Text v) { lastId_ = std::move(v); }
    int64_t pageSize() const { return pageSize_; }
    void setPageSize(int64_t v) { pageSize_ = v; }
    bool isNext() const { return isNext_; }
    void setIsNext(bool v) { isNext_ = v; }
    // The whole reply when it is a JSON map, else Missing.
    const platform::Value& tucaoData() const { return tucaoData_; }

private:
    Text pageId_;
    Text firstId_;
    Text lastId_;
    int64_t pageSize_ = 0;
    bool isNext_ = false;
    platform::Value tucaoData_;
};
