// The share sheet for a comic summary, from any screen.
#include <string>
#include <vector>

#include "class/service/SystemConfig.h"
#include "class/common/Utility.h"
#include "class/model/ComicInfoDTO.h"
#include "class/common/AppServices.h"
#include "platform/media/Image.h"
#include "platform/net/HttpClient.h"
#include "platform/sdk/ShareSdk.h"
#include "platform/uikit/ViewController.h"

namespace {

// Each "%@" in turn takes the next value; a value's own "%@" is not filled again.
std::string fill(const std::string& pattern, const std::vector<std::string>& values) {
    std::string out;
    size_t from = 0, next = 0;
    for (size_t at; (at = pattern.find("%@", from)) != std::string::npos; from = at + 2) {
        out += pattern.substr(from, at - from);
        if (next < values.size()) out += values[next++];
    }
    return out + pattern.substr(from);
}

// The cover fetched on the calling thread; none when it cannot be loaded or is no picture.
std::shared_ptr<platform::Image> fetchCover(const std::string& url) {
    if (url.empty()) return nullptr;
    const platform::HttpResult result = platform::HttpClient::sendSync(platform::HttpRequest::get(url));
    if (!result.ok() || result.response.status != 200) return nullptr;
    return std::const_pointer_cast<platform::Image>(platform::Image::decode(result.response.body));
}

}  // namespace

void Utility::shareComicWithViewController_andComicInfo_andComicCoverImage(
    const std::shared_ptr<platform::ViewController>& viewController, const std::shared_ptr<ComicInfoDTO>& comic,
    const std::shared_ptr<const platform::Image>& coverImage) {
    // The share target's way back into the application goes to the share SDK.
    if (auto app = AppServices::shared()) app->setComicShareType(7);

    const ComicInfoDTO empty;
    const ComicInfoDTO& dto = comic ? *comic : empty;
    const std::string link = SystemConfig::comicShareLink(dto.comicId().value_or(std::string()));
    platform::ShareSdk::setWechatHandler(AppServices::kWechatAppId, AppServices::kWechatAppSecret, link);
    platform::ShareSdk::setQQHandler(AppServices::kQQAppId, AppServices::kQQAppKey, link);

    const std::string text = fill(kComicShareTextFormat, {dto.name().value_or(std::string()),
                                                          dto.authorName().value_or(std::string()), link});

    std::shared_ptr<platform::Image> picture = std::const_pointer_cast<platform::Image>(coverImage);
    if (!picture) picture = fetchCover(dto.coverUrl().value_or(std::string()));

    platform::ShareSdk::presentShareSheet(
        viewController, AppServices::kAppKey, text, picture,
        {platform::kSharePlatformQzone, platform::kSharePlatformQQ, platform::kSharePlatformSina,
         platform::kSharePlatformRenren, platform::kSharePlatformWechatSession, platform::kSharePlatformWechatTimeline},
        nullptr);
}
