/*
 * Renders a view or the visible windows to a picture and stores it as a PNG. The public methods
 * all end in one helper, which makes the folder and logs a warning when there is no picture or the
 * write fails.
 */
#include "platform/render/Snapshot.h"

#include <cstdlib>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/media/Image.h"

namespace platform {

namespace {
bool write(const ImagePtr& image, const std::string& path) {
    // Renderer::render answers null for a view of no size or one too large to draw.
    if (!image) {
        logf(LogLevel::Warning, "snapshot: nothing to draw for %s", path.c_str());
        return false;
    }
    std::string dir = files::deletingLastPathComponent(path);
    if (!dir.empty()) files::makeDirectories(dir);
    if (!image->writePNG(path)) {
        logf(LogLevel::Warning, "snapshot: could not write %s", path.c_str());
        return false;
    }
    return true;
}
}  // namespace

bool Snapshot::writePNG(View& view, const std::string& path, const RenderOptions& options) {
    return write(Renderer::render(view, options), path);
}

bool Snapshot::writePNG(const std::shared_ptr<View>& view, const std::string& path, const RenderOptions& options) {
    if (!view) return false;
    return writePNG(*view, path, options);
}

bool Snapshot::writeScreenPNG(const std::string& path, const RenderOptions& options) {
    return write(Renderer::renderScreen(options), path);
}

std::string Snapshot::writeScreenIfRequested(const std::string& name) {
    const char* dir = std::getenv("KUV_SNAPSHOT_DIR");
    // An unset or empty variable, or an empty name, answers "" before anything is rendered.
    if (!dir || !*dir || name.empty()) return "";
    std::string path = files::join(dir, name + ".png");
    return writeScreenPNG(path) ? path : "";
}

}  // namespace platform
