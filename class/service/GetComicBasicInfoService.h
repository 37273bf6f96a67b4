#pragma once
// The comic-detail request: GET "v3/app/ios/phone/comic/detail" for one comic. The owner reads
// "data"."stateCode" 1, then "data"."returnData"."comic" and "chapter_list" (Comic1::initWithDetailReply).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/service/BaseWebService.h"

class GetComicBasicInfoService : public BaseWebService {
public:
    using Text = std::optional<std::string>;

    static std::shared_ptr<GetComicBasicInfoService> init() { return std::make_shared<GetComicBasicInfoService>(); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "v3/app/ios/phone/comic/detail"; }
    // "comicid" = comicId; chapterId and pageId are carried for the owner, not sent.
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

    const Text& comicId() const { return comicId_; }
    void setComicId(Text v) { comicId_ = std::move(v); }
    const Text& chapterId() const { return chapterId_; }
    void setChapterId(Text v) { chapterId_ = std::move(v); }
    const Text& pageId() const { return pageId_; }
    void setPageId(Text v) { pageId_ = std::move(v); }
    // The parsed reply when it is a JSON map, else Missing.
    const platform::Value& data() const { return data_; }
    void setData(platform::Value v) { data_ = std::move(v); }

private:
    Text comicId_;
    Text chapterId_;
    Text pageId_;
    platform::Value data_;
};
