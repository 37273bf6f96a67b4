#pragma once
// The older update check: POST "ios/phone/check_update.php". No code makes one.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/service/BaseWebService.h"

class CheckComicUpdateService : public BaseWebService {
public:
    using Text = std::optional<std::string>;

    static std::shared_ptr<CheckComicUpdateService> init() { return std::make_shared<CheckComicUpdateService>(); }

    int kuvHttpMethod() override { return kHttpPost; }
    std::string path() override { return "ios/phone/check_update.php"; }
    // "post_data" = "<comic id>|<update time>||" for each comic id in order.
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

    const std::vector<std::string>& comicIdList() const { return comicIdList_; }
    void setComicIdList(std::vector<std::string> v) { comicIdList_ = std::move(v); }
    const std::vector<std::string>& updateTimeList() const { return updateTimeList_; }
    void setUpdateTimeList(std::vector<std::string> v) { updateTimeList_ = std::move(v); }
    // The parsed reply when it is a JSON map, else Missing.
    const platform::Value& data() const { return data_; }
    void setData(platform::Value v) { data_ = std::move(v); }

private:
    std::vector<std::string> comicIdList_;
    std::vector<std::string> updateTimeList_;
    platform::Value data_;
};
