#pragma once
// The image downloader of covers, avatars and banners: memory cache (LRU, bounded by the bytes its
// pictures hold: their pixels and the copies the drawing surfaces keep of them), then the disk cache under Library/Caches/ImageCache (file name = MD5 of the URL), then the network.
//
// Threads: call from the main thread (calls from elsewhere hop to it). Disk reads, decoding and disk
// writes run on a global queue; completions always run on the main run loop. A memory hit completes
// before load() returns. A cancelled load never completes. Loads of one URL in flight share one fetch.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/media/Image.h"

namespace platform {

enum class ImageSource { None, Memory, Disk, Network };

// Own failure code for a body that is no picture (transport failures keep the HTTP client's codes;
// a reply with a status outside 200-299 fails with kImageLoadErrorBadStatus and that status).
constexpr int kImageLoadErrorNotAPicture = -2000;
constexpr int kImageLoadErrorBadStatus = -1011;

struct ImageLoadResult {
    std::string url;
    ImagePtr image;                        // nullptr on failure
    ImageSource source = ImageSource::None;
    int errorCode = 0;                     // 0 on success
    int httpStatus = 0;                    // of the network reply, when there was one
    bool ok() const { return image != nullptr; }
};

using ImageLoadCompletion = std::function<void(const ImageLoadResult&)>;

class ImageDownloader : public std::enable_shared_from_this<ImageDownloader> {
public:
    using Token = uint64_t;  // 0: nothing to cancel (completed at once)

    // Bytes of decoded pixels and drawn copies. The book city, the screen with the most pictures, holds
    // about 23 MB of them (its banners and some thirty covers of 330 x 440 pixels, with the copies they
    // are drawn from); the limit keeps those and some fifteen covers more (the screen opened from it: a
    // list or a comic's page), so going back shows them at once. Older ones come back from the disk
    // cache, a cover decoded in a few milliseconds off the main thread.
    static constexpr size_t kDefaultMemoryLimit = 32u << 20;
    static constexpr uint64_t kDefaultDiskLimit = 256u << 20;  // bytes of files
    static constexpr double kDefaultMaxDiskAge = 7 * 24 * 3600.0;  // seconds a file may stay unwritten

    // The program's downloader: its disk cache follows the sandbox's Caches folder.
    static std::shared_ptr<ImageDownloader> shared();
    // A separate downloader (tests): a fixed disk folder ("" = follow the sandbox) and memory limit.
    static std::shared_ptr<ImageDownloader> create(const std::string& diskDirectory = "",
                                                   size_t memoryLimitBytes = kDefaultMemoryLimit);
    ~ImageDownloader();

    Token load(const std::string& url, ImageLoadCompletion completion);
    void cancel(Token token);
    // For a reused view: cancels the owner's previous load (its completion never runs), then loads.
    Token loadForOwner(const void* owner, const std::string& url, ImageLoadCompletion completion);
    void cancelForOwner(const void* owner);

    // Memory cache only, synchronous (any thread).
    ImagePtr cachedImage(const std::string& url) const;
    // Puts a picture in both caches, as if it had been downloaded (bytes as they would be stored).
    void store(const std::string& url, const ImagePtr& image, const std::string& bytes);

    void clearMemory();
    void clearDisk();  // synchronous
    // Removes the disk files older than the maximum age on a global queue, the rest stay; the
    // completion runs on the main run loop afterwards.
    void cleanDisk(std::function<void()> completion = {});
    void setMaxDiskAge(double seconds);
    uint64_t diskCacheSize() const;
    // The cached pictures' pixels and what the drawing surfaces keep of them (copies at drawn sizes).
    size_t memoryCacheBytes() const;
    void setMemoryLimit(size_t bytes);
    void setDiskLimit(uint64_t bytes);  // oldest files go first once written files pass it
    // The disk folder now and the file an address is kept in.
    std::string diskDirectory() const;
    std::string diskPathForURL(const std::string& url) const;
    size_t pendingLoadCount() const;  // loads not yet completed or cancelled

    struct Impl;

private:
    ImageDownloader(std::string diskDirectory, size_t memoryLimitBytes);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
