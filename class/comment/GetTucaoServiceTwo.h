#pragma once
// All on-page comments of one page in one reply, as the chapter download saves them: GET
// "v3/app/ios/phone/tucao/get" with "image_id" and "type" ("all"). The reply's "code" is 1 on success
// and "data"."returnData" lists the comments.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/service/BaseWebService.h"

class Tucao;

class GetTucaoServiceTwo : public BaseWebService {
public:
    using Text = std::optional<std::string>;
    static std::shared_ptr<GetTucaoServiceTwo> init() { return std::make_shared<GetTucaoServiceTwo>(); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "v3/app/ios/phone/tucao/get"; }
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override { tucaoData_ = parseReplyMap(text); }

    const Text& image_id() const { return imageId_; }
    void setImage_id(Text v) { imageId_ = std::move(v); }
    const Text& type() const { return type_; }
    void setType(Text v) { type_ = std::move(v); }
    // The whole reply when it is a JSON map, else Missing.
    const platform::Value& tucaoData() const { return tucaoData_; }

    // The comments of a reply whose "code" is 1 and whose "data"."returnData" is a list; none for any
    // other reply (a damaged one among them). Entries that are not maps are
    // skipped; texts keep what was sent (a number reads as its decimal text), "ceate_time" is seconds
    // since 1970.
    static std::optional<std::vector<std::shared_ptr<Tucao>>> tucaoListWithReply(const platform::Value& reply);

private:
    Text imageId_;
    Text type_;
    platform::Value tucaoData_;
};
