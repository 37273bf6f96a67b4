#include "class/account/UploadFile.h"

#include "class/common/Notices.h"

#include <random>

#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/service/SystemConfig.h"
#include "class/common/UIImageExt.h"
#include "class/common/Utility.h"
#include "class/model/User.h"
#include "class/service/BaseWebService.h"
#include "class/service/LoginGeneration.h"
#include "class/common/AppServices.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/media/Image.h"
#include "platform/net/HttpClient.h"

namespace {
std::string& boundaryText() {
    static std::string b = "kuvform";
    return b;
}
std::string& fieldText() {
    static std::string f = "file";
    return f;
}

void failed() {
    platform::dispatchMain([] {
        Utility::requestAlertMessage_withTtle_withDelegate(std::string("上传头像失败"), std::string("提示"), {});
    });
}
}  // namespace

const std::string& UploadFile::boundary() { return boundaryText(); }
const std::string& UploadFile::fieldName() { return fieldText(); }

std::shared_ptr<UploadFile> UploadFile::init() {
    boundaryText() = "kuvform";
    fieldText() = "file";
    return std::make_shared<UploadFile>();
}

std::string UploadFile::topStringWithMimeType_uploadFile(const std::string& mimeType, const std::string& fileName) {
    return "--" + boundary() + "\n" + "Content-Disposition: form-data; name=\"" + fieldName() + "\"; filename=\"" +
           fileName + "\"\n" + "Content-Type: " + mimeType + "\n\n";
}

std::string UploadFile::bottomString() {
    return "--" + boundary() + "\n" + "Content-Disposition: form-data; name=\"submit\"\n\n" + "Submit\n" + "--" +
           boundary() + "--\n";
}

std::optional<std::string> UploadFile::fittedPicture(const std::string& data) {
    if (data.size() <= kSizeLimit) return data;
    UIImageExt::ImagePtr picture = platform::Image::decode(data);
    if (!picture || picture->pixelWidth() <= 0) return std::nullopt;
    for (int zoom = 2; zoom <= kMaxZoom && picture; ++zoom) {
        picture = UIImageExt::getPicZoomImage_WithZoomInt(picture, zoom);
        if (!picture) break;
        std::string png = picture->pngData();
        if (png.empty()) break;
        if (png.size() <= kSizeLimit) return png;
    }
    return std::nullopt;
}

void UploadFile::uploadFileWithURL_data(const std::optional<std::string>&, const std::string& data) {
    // The new face is this login's: a logout and a login by the time it is answered, even of the same
    // account, keeps the face that login has.
    const LoginGeneration login = LoginGeneration::current();
    // The key is this login's, read here with its stamp: read later on the worker, it could be the key of
    // an account logged in meanwhile, whose face would then be changed to the picture chosen now.
    auto global = AppGlobalData::shareAppGlobalData();
    const std::string key = global->user()->key().value_or("");
    const std::string deviceId = global->appStatus()->deviceId().value_or("");
    platform::dispatchGlobal([data, login, key, deviceId] {
        std::optional<std::string> picture = fittedPicture(data);
        if (!picture) {
            failed();
            return;
        }
        static thread_local std::mt19937 random{std::random_device{}()};
        const std::string fileName = std::to_string(std::uniform_int_distribution<unsigned>(0, 999)(random)) + ".png";
        std::string body = topStringWithMimeType_uploadFile("image/png", fileName);
        body += *picture;
        body += bottomString();
        body += deviceId;
        platform::HttpRequest request;
        request.method = platform::HttpMethod::POST;
        // The key is the service's: escaped, so that it cannot add parameters or cut the address.
        request.url = SystemConfig::getWebServiceUrlBase() + "v3/app/ios/phone/member/modify?key=" +
                      BaseWebService::escapeQueryValue(key);
        request.headers.push_back({"Content-Length", std::to_string(body.size())});
        request.headers.push_back({"Content-Type", "multipart/form-data; boundary=" + boundary()});
        request.body = std::move(body);
        request.bodyKind = platform::HttpBodyKind::Raw;
        request.timeoutSeconds = kTimeoutSeconds;
        platform::dispatchMain([request, login] {
            // The task keeps itself alive until its completion has run.
            auto holder = std::make_shared<std::shared_ptr<platform::HttpTask>>();
            *holder = platform::HttpClient::send(request, [holder, login](const platform::HttpResult& result) {
                holder->reset();
                if (!login.isCurrent()) return;
                const platform::Value reply =
                    result.ok() ? BaseWebService::parseReplyMap(result.response.body) : platform::Value();
                const platform::Value& d = reply["data"];
                if (d["stateCode"].integerValue() != 1) {
                    Utility::requestAlertMessage_withTtle_withDelegate(std::string("上传头像失败"),
                                                                       std::string("提示"), {});
                    return;
                }
                const platform::Value& face = d["returnData"]["user"]["face"];
                // A success without the new address leaves the avatar as it was.
                if (!face.isText() || face.text().empty()) return;
                auto global = AppGlobalData::shareAppGlobalData();
                global->user()->setFaceImage(face.text());
                if (auto app = AppServices::shared()) app->openLumoView_DelayTime("修改成功", 1);
                global->saveUser();
                kChangeUserFace.post();
            });
        });
    });
}
