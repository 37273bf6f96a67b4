#pragma once
// The avatar upload: the picture (shrunk until it fits 1000999 bytes) goes to the profile endpoint as a
// multipart form; on success the current user's avatar address is replaced, saved and announced with
// "kChangeUserFace". Failures show "上传头像失败" and change nothing.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class Image;
}

class UploadFile {
public:
    static constexpr size_t kSizeLimit = 1000999;
    static constexpr double kTimeoutSeconds = 15;
    // Shrinking stops after this many steps: each step divides the sides, so a picture that still does
    // not fit by then cannot be made to.
    static constexpr int kMaxZoom = 12;

    static std::shared_ptr<UploadFile> init();

    // Returns at once; the address is ignored. The outcome arrives on the main thread.
    void uploadFileWithURL_data(const std::optional<std::string>& url, const std::string& data);
    // Body items 1 to 3 and 5 to 8.
    static std::string topStringWithMimeType_uploadFile(const std::string& mimeType, const std::string& fileName);
    static std::string bottomString();
    // The picture bytes sent for the data: unchanged when they fit, else the PNG of the shrunk picture;
    // none when they do not fit and cannot be shrunk to fit (not a picture, empty, too large).
    static std::optional<std::string> fittedPicture(const std::string& data);
    static const std::string& boundary();
    static const std::string& fieldName();
};
