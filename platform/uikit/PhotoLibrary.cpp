/*
 * Checks picture bytes and writes them to a new file on a worker, then posts the outcome to the
 * main queue. The album directory is shared behind a mutex and read before the work is queued, so
 * changing it later does not redirect a save already waiting.
 */
#include "platform/uikit/PhotoLibrary.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"

namespace platform {

namespace {

std::mutex gAlbumMutex;
std::string gAlbum;  // empty: the sandbox's

// The bytes themselves decide the ending; an unrecognised format gets none.
const char* endingOf(const std::string& bytes) {
    switch (Image::sniff(bytes)) {
        case ImageFormat::PNG: return ".png";
        case ImageFormat::JPEG: return ".jpg";
        case ImageFormat::WebP: return ".webp";
        case ImageFormat::GIF: return ".gif";
        case ImageFormat::Unknown: break;
    }
    return "";
}

}  // namespace

std::string PhotoLibrary::albumDirectory() {
    std::lock_guard lock(gAlbumMutex);
    return gAlbum.empty() ? files::join(Sandbox::root(), "Media/DCIM") : gAlbum;
}

void PhotoLibrary::setAlbumDirectory(const std::string& dir) {
    std::lock_guard lock(gAlbumMutex);
    gAlbum = dir;
}

void PhotoLibrary::writeImageDataToSavedPhotosAlbum(const std::string& bytes, Completion completion) {
    const std::string dir = albumDirectory();
    dispatchGlobal([bytes, dir, completion] {
        bool ok = false;
        std::string error;
        // Decoded only as a test: what gets written is the bytes as they came.
        if (bytes.empty() || !Image::decode(bytes)) {
            error = "not a picture";
        } else if (!files::makeDirectories(dir)) {
            error = "the album cannot be made";
        } else {
            // Keeps names apart when two saves round to the same time: with now() at 1.5, two PNGs
            // become IMG_1500_0.png and IMG_1500_1.png.
            static std::atomic<unsigned> counter{0};
            char name[64];
            std::snprintf(name, sizeof name, "IMG_%.0f_%u%s", now() * 1000, counter.fetch_add(1), endingOf(bytes));
            ok = files::writeAtomic(files::join(dir, name), bytes);
            if (!ok) error = "the picture cannot be written";
        }
        if (completion) dispatchMain([completion, ok, error] { completion(ok, error); });
    });
}

}  // namespace platform
