#pragma once
// The older shelf upload: GET "ios/phone/fav.php". No code makes one.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/service/BaseWebService.h"

class BookShelfInfoSynchronizationService : public BaseWebService {
public:
    using Text = std::optional<std::string>;

    static std::shared_ptr<BookShelfInfoSynchronizationService> init() { return std::make_shared<BookShelfInfoSynchronizationService>(); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "ios/phone/fav.php"; }
    // "data" = Base64 of comicIdsData.
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

    const Text& comicIdsData() const { return comicIdsData_; }
    void setComicIdsData(Text v) { comicIdsData_ = std::move(v); }
    // The parsed reply when it is a JSON map, else Missing.
    const platform::Value& data() const { return data_; }
    void setData(platform::Value v) { data_ = std::move(v); }

private:
    Text comicIdsData_;
    platform::Value data_;
};
