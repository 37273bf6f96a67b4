#pragma once
// Writes a picture of a view, a window or the whole screen to a PNG file so that a person can look at
// a screen. Answers whether the file was written.
#include <memory>
#include <string>

#include "platform/render/Renderer.h"

namespace platform {

class Snapshot {
public:
    static bool writePNG(View& view, const std::string& path, const RenderOptions& options = {});
    static bool writePNG(const std::shared_ptr<View>& view, const std::string& path,
                         const RenderOptions& options = {});
    // All visible windows composed by level, over the main screen.
    static bool writeScreenPNG(const std::string& path, const RenderOptions& options = {});
    // For a look at a screen from any test: when $KUV_SNAPSHOT_DIR is set, writes the screen to
    // "<dir>/<name>.png" and answers that path; otherwise (or on failure) answers "".
    static std::string writeScreenIfRequested(const std::string& name);
};

}  // namespace platform
