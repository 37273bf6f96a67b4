#pragma once
// The chapter request of the download task: GET "v3/app/ios/phone/comic/chapter" without a cache,
// sent blocking. The reply goes through the usual clean-up (nulls become empty texts).
#include <memory>
#include <optional>
#include <string>

#include "class/service/BaseWebService.h"

class GetChapterInfoServiceTwo : public BaseWebService {
public:
    using Text = std::optional<std::string>;

    static std::shared_ptr<GetChapterInfoServiceTwo> init() { return std::make_shared<GetChapterInfoServiceTwo>(); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "v3/app/ios/phone/comic/chapter"; }
    // "chapter_id" = chapterId.
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override;

    const Text& chapterId() const { return chapterId_; }
    void setChapterId(Text v) { chapterId_ = std::move(v); }
    // The parsed reply (a map) or Missing.
    const platform::Value& chapterData() const { return chapterData_; }

private:
    Text chapterId_;
    platform::Value chapterData_;
};
