#include "platform/uikit/PhotoLibrary.h"

#include <atomic>
#include <cstdio>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"

namespace platform {

std::string PhotoLibrary::albumDirectory() { return files::join(Sandbox::root(), "Media/DCIM"); }

void PhotoLibrary::writeImageDataToSavedPhotosAlbum(const std::string& bytes, Completion completion) {
    const std::string dir = albumDirectory();
    dispatchGlobal([bytes, dir, completion] {
        bool ok = false;
        std::string error;
        if (bytes.empty() || !Image::decode(bytes)) {
            error = "not a picture";
        } else if (!files::makeDirectories(dir)) {
            error = "the album cannot be made";
        } else {
            static std::atomic<unsigned> counter{0};
            char name[64];
            std::snprintf(name, sizeof name, "IMG_%.0f_%u", now() * 1000, counter.fetch_add(1));
            ok = files::writeAtomic(files::join(dir, name), bytes);
            if (!ok) error = "the picture cannot be written";
        }
        if (completion) dispatchMain([completion, ok, error] { completion(ok, error); });
    });
}

}  // namespace platform
