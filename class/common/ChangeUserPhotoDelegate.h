#pragma once
// Told by the profile page (account) of a new avatar; the more tab's root screen listens, and opens
// that page through Routes::userInfo, so the delegate lives below both.
#include <memory>

namespace platform {
class Image;
}  // namespace platform

class changeUserPhotoDelegate {
public:
    virtual ~changeUserPhotoDelegate() = default;
    // The new avatar, before it is uploaded.
    virtual void changeImg(const std::shared_ptr<const platform::Image>& image) { (void)image; }
};
