#pragma once
// Pictures of the sample catalogue, drawn on first request and kept on disk under the data folder:
// page pictures (JPEG for the compatibility quality, WebP for the standard and high ones), covers,
// banners, icons and the launch advertisement.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace sample {

class Catalogue;

struct Picture {
    std::string bytes;
    std::string contentType;
};

class Pictures {
public:
    Pictures(const Catalogue& catalogue, std::string dataDir);

    // The picture at a path below "img/" (for example "page/10001/10001001/1000100101_50.webp");
    // nothing when the path names no picture of the catalogue.
    std::optional<Picture> get(std::string_view path);

    // Addresses, relative to the service's base address.
    static std::string pagePath(int64_t comicId, int64_t chapterId, int64_t pageId, int quality);  // 0 JPEG, 5, 50 WebP
    static std::string coverPath(int64_t comicId, bool original);
    // A captcha: the characters drawn large on a plain JPEG picture of 260 x 70.
    static std::string captcha(const std::string& text);

private:
    struct Sketch {
        int width = 0;
        int height = 0;
        bool webp = false;
        int quality = 80;
        uint64_t style = 0;       // colours and panel layout
        std::string title;        // large caption
        std::string subtitle;     // second line
        std::string footer;       // small line at the bottom
        bool panels = true;
        bool emblem = false;      // a section's small round badge: no caption
    };
    std::optional<Sketch> describe(std::string_view path) const;
    static std::string render(const Sketch& sketch);
    std::optional<std::string> readCached(const std::string& file) const;
    void writeCached(const std::string& file, const std::string& bytes) const;

    const Catalogue& catalogue_;
    std::string dataDir_;

    // Pictures being drawn right now: a second request for the same one waits for the first.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> drawing_;
    int activeDrawings_ = 0;  // bounded, so a burst of requests cannot hold many large canvases at once
};

}  // namespace sample
