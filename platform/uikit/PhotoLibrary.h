#pragma once
// The device's photo library, as far as the application writes to it: a picture's bytes saved as a
// new photo. Here the photos are files under the sandbox's "Media/DCIM" directory, or, in the desktop
// window, in the user's Pictures folder. Writing runs on a
// worker; the completion runs on the main loop with the outcome.
#include <functional>
#include <string>

namespace platform {

class PhotoLibrary {
public:
    // ok false with a reason when the bytes are no picture or cannot be written.
    using Completion = std::function<void(bool ok, const std::string& error)>;
    static void writeImageDataToSavedPhotosAlbum(const std::string& bytes, Completion completion);
    // The directory the photos go to.
    static std::string albumDirectory();
    // Another directory for the photos (the desktop's Pictures folder); empty: the sandbox's again.
    static void setAlbumDirectory(const std::string& dir);
};

}  // namespace platform
