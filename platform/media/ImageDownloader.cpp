// The image downloader: memory cache, disk cache, network; shared fetches; owner-keyed loads.
//
// Who owns what: the Impl owns every pending job (its completion), the fetches in flight and their HTTP
// task handles. Work on other threads and HTTP completions hold the downloader weakly and the fetch
// strongly; a fetch marked cancelled is dropped wherever it next shows up. State is guarded by one
// mutex; completions are called on the main thread with the mutex released.
#include "platform/media/ImageDownloader.h"

#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/foundation/DateFormat.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/net/HttpClient.h"

namespace platform {

namespace {

struct Fetch {
    std::string url;
    std::string path;                 // disk cache file
    std::vector<ImageDownloader::Token> waiters;
    std::shared_ptr<HttpTask> task;   // while on the network
    std::atomic<bool> cancelled{false};
};

struct Job {
    std::string url;
    ImageLoadCompletion completion;
    const void* owner = nullptr;
};

struct Delivery {
    ImageLoadCompletion completion;
    ImageLoadResult result;
};

// What the drawing surfaces keep of the cached pictures (their copies at the sizes they are drawn at),
// counted with the pictures' own pixels against the memory limit. A picture reports its drawn forms'
// bytes through its counter, on the main thread as they are made and on any thread as the picture goes
// (possibly while the cache's lock is held, when the cache let go of the last reference): the tally has a
// lock of its own, taken after the cache's and never around anything that could let a picture go.
struct DrawnTally {
    struct Entry {
        int64_t bytes = 0;    // what this picture's drawn forms hold now
        bool cached = true;   // counted in total while the picture is in the cache
    };
    std::mutex mu;
    int64_t total = 0;  // of the entries still cached
    std::atomic<bool> trimPosted{false};
};

}  // namespace

struct ImageDownloader::Impl {
    struct Cached {
        std::string url;
        ImagePtr image;
        std::shared_ptr<DrawnTally::Entry> drawn;
    };

    std::weak_ptr<ImageDownloader> self;
    std::string fixedDirectory;

    mutable std::mutex mu;
    // Memory cache: most recently used first.
    std::list<Cached> lru;
    std::unordered_map<std::string, std::list<Cached>::iterator> lruIndex;
    size_t memoryBytes = 0;  // the cached pictures' own pixels
    std::shared_ptr<DrawnTally> drawn = std::make_shared<DrawnTally>();
    size_t memoryLimit = kDefaultMemoryLimit;
    uint64_t diskLimit = kDefaultDiskLimit;
    double maxDiskAge = kDefaultMaxDiskAge;

    std::unordered_map<Token, Job> jobs;
    std::unordered_map<std::string, std::shared_ptr<Fetch>> inflight;
    std::unordered_map<const void*, Token> owners;
    std::atomic<Token> nextToken{1};
    std::atomic<int> writesSinceTrim{0};
    std::atomic<bool> trimming{false};

    std::string directory() const {
        return fixedDirectory.empty() ? files::join(Sandbox::caches(), "ImageCache") : fixedDirectory;
    }
    std::string pathFor(const std::string& dir, const std::string& url) const {
        return files::join(dir, text::md5Hex(url));
    }

    // --- memory cache (mu held) ---
    size_t drawnBytes() const {
        std::lock_guard<std::mutex> lock(drawn->mu);
        return size_t(std::max<int64_t>(0, drawn->total));
    }
    size_t cacheBytes() const { return memoryBytes + drawnBytes(); }
    ImagePtr memoryLookup(const std::string& url) {
        auto it = lruIndex.find(url);
        if (it == lruIndex.end()) return nullptr;
        lru.splice(lru.begin(), lru, it->second);
        return it->second->image;
    }
    void memoryInsert(const std::string& url, const ImagePtr& image) {
        if (!image) return;
        const size_t cost = image->byteCount();
        memoryErase(url);
        if (cost > memoryLimit) return;
        auto entry = std::make_shared<DrawnTally::Entry>();
        // A picture handed in already drawn (store()) brings its drawn forms; they are read where they
        // are kept, on the main thread. A decoded one has none yet.
        if (RunLoop::main().isMainThread())
            if (const Image::Drawable* d = image->drawable()) entry->bytes = d->byteCount();
        {
            std::lock_guard<std::mutex> lock(drawn->mu);
            drawn->total += entry->bytes;
        }
        image->setDrawableBytesCounter(
            [tally = drawn, entry, weak = self](int64_t delta) { countDrawn(tally, *entry, delta, weak); });
        lru.push_front(Cached{url, image, std::move(entry)});
        lruIndex[url] = lru.begin();
        memoryBytes += cost;
        trimMemory();
    }
    // The picture's drawn forms stop counting; the picture itself is let go by the caller, after this.
    void uncount(const Cached& c) {
        memoryBytes -= c.image->byteCount();
        std::lock_guard<std::mutex> lock(drawn->mu);
        if (c.drawn->cached) drawn->total -= c.drawn->bytes;
        c.drawn->cached = false;
    }
    void memoryErase(const std::string& url) {
        auto it = lruIndex.find(url);
        if (it == lruIndex.end()) return;
        uncount(*it->second);
        lru.erase(it->second);
        lruIndex.erase(it);
    }
    void trimMemory() {
        while (cacheBytes() > memoryLimit && !lru.empty()) {
            uncount(lru.back());
            lruIndex.erase(lru.back().url);
            lru.pop_back();
        }
    }
    // A cached picture's drawn forms grew or shrank by delta bytes. Growth past the limit trims the cache
    // on the main loop (the drawing that grew it may be under way).
    static void countDrawn(const std::shared_ptr<DrawnTally>& tally, DrawnTally::Entry& entry, int64_t delta,
                           const std::weak_ptr<ImageDownloader>& weak) {
        {
            std::lock_guard<std::mutex> lock(tally->mu);
            entry.bytes += delta;
            if (!entry.cached) return;
            tally->total += delta;
        }
        if (delta <= 0 || tally->trimPosted.exchange(true)) return;
        dispatchMain([tally, weak] {
            tally->trimPosted = false;
            auto d = weak.lock();
            if (!d) return;
            std::lock_guard<std::mutex> lock(d->impl_->mu);
            d->impl_->trimMemory();
        });
    }

    // --- jobs (mu held) ---
    // Takes the jobs waiting on the fetch out of the tables; answers what to call.
    std::vector<Delivery> takeWaiters(const std::shared_ptr<Fetch>& fetch, const ImageLoadResult& result) {
        std::vector<Delivery> out;
        auto in = inflight.find(fetch->url);
        if (in != inflight.end() && in->second == fetch) inflight.erase(in);
        for (Token t : fetch->waiters) {
            auto it = jobs.find(t);
            if (it == jobs.end()) continue;
            if (it->second.owner) {
                auto o = owners.find(it->second.owner);
                if (o != owners.end() && o->second == t) owners.erase(o);
            }
            out.push_back(Delivery{std::move(it->second.completion), result});
            jobs.erase(it);
        }
        fetch->waiters.clear();
        return out;
    }

    static void run(std::vector<Delivery>& deliveries) {
        for (Delivery& d : deliveries)
            if (d.completion) d.completion(d.result);
    }

    // --- stages ---
    void begin(Token token);
    void afterDisk(const std::shared_ptr<Fetch>& fetch, const ImagePtr& image);
    void afterNetwork(const std::shared_ptr<Fetch>& fetch, const HttpResult& result);
    void finish(const std::shared_ptr<Fetch>& fetch, const ImagePtr& image, ImageSource source, int error,
                int status);
    void trimDisk(const std::string& dir, const std::string& keep);
};

void ImageDownloader::Impl::begin(Token token) {
    std::unique_lock<std::mutex> lock(mu);
    auto it = jobs.find(token);
    if (it == jobs.end()) return;  // cancelled before it started
    const std::string url = it->second.url;
    if (ImagePtr hit = memoryLookup(url)) {
        Delivery d{std::move(it->second.completion), ImageLoadResult{url, hit, ImageSource::Memory, 0, 0}};
        if (it->second.owner) {
            auto o = owners.find(it->second.owner);
            if (o != owners.end() && o->second == token) owners.erase(o);
        }
        jobs.erase(it);
        lock.unlock();
        if (d.completion) d.completion(d.result);
        return;
    }
    auto in = inflight.find(url);
    if (in != inflight.end()) {
        in->second->waiters.push_back(token);
        return;
    }
    auto fetch = std::make_shared<Fetch>();
    fetch->url = url;
    fetch->path = pathFor(directory(), url);
    fetch->waiters.push_back(token);
    inflight[url] = fetch;
    lock.unlock();

    std::weak_ptr<ImageDownloader> weak = self;
    dispatchGlobal([weak, fetch] {
        if (fetch->cancelled) return;
        ImagePtr image;
        if (auto bytes = files::read(fetch->path)) {
            image = Image::decode(*bytes);
            if (!image) files::removeFile(fetch->path);  // a broken cache file is fetched again
        }
        dispatchMain([weak, fetch, image] {
            if (auto d = weak.lock()) d->impl_->afterDisk(fetch, image);
        });
    });
}

void ImageDownloader::Impl::afterDisk(const std::shared_ptr<Fetch>& fetch, const ImagePtr& image) {
    if (fetch->cancelled) return;
    if (image) {
        finish(fetch, image, ImageSource::Disk, 0, 0);
        return;
    }
    std::weak_ptr<ImageDownloader> weak = self;
    auto request = HttpRequest::get(fetch->url);
    request.maxBodyBytes = HttpRequest::kPictureMaxBodyBytes;
    auto task = HttpClient::send(request, [weak, fetch](const HttpResult& r) {
        if (auto d = weak.lock()) d->impl_->afterNetwork(fetch, r);
    });
    std::lock_guard<std::mutex> lock(mu);
    fetch->task = task;
    if (fetch->cancelled && task) task->cancel();
}

void ImageDownloader::Impl::afterNetwork(const std::shared_ptr<Fetch>& fetch, const HttpResult& r) {
    if (fetch->cancelled) return;
    {
        std::lock_guard<std::mutex> lock(mu);
        fetch->task.reset();
    }
    if (!r.ok()) {
        finish(fetch, nullptr, ImageSource::Network, r.errorCode(), 0);
        return;
    }
    const int status = r.response.status;
    if (status < 200 || status > 299) {
        logf(LogLevel::Debug, "image %s: status %d", fetch->url.c_str(), status);
        finish(fetch, nullptr, ImageSource::Network, kImageLoadErrorBadStatus, status);
        return;
    }
    std::weak_ptr<ImageDownloader> weak = self;
    auto body = std::make_shared<std::string>(r.response.body);
    dispatchGlobal([weak, fetch, body, status] {
        if (fetch->cancelled) return;
        ImagePtr image = Image::decode(*body);
        if (image) {
            // On disk before the completion runs, so a later load finds it there.
            const std::string dir = files::deletingLastPathComponent(fetch->path);
            // A cache file lost in a crash is only fetched again, so the write skips the fsyncs.
            if (files::makeDirectories(dir) && files::writeAtomic(fetch->path, *body, 0644, false)) {
                auto d = weak.lock();
                if (d && ++d->impl_->writesSinceTrim >= 16) {
                    d->impl_->writesSinceTrim = 0;
                    d->impl_->trimDisk(dir, fetch->path);
                }
            }
        }
        dispatchMain([weak, fetch, image, status] {
            if (auto d = weak.lock())
                d->impl_->finish(fetch, image, ImageSource::Network, image ? 0 : kImageLoadErrorNotAPicture, status);
        });
    });
}

void ImageDownloader::Impl::finish(const std::shared_ptr<Fetch>& fetch, const ImagePtr& image, ImageSource source,
                                   int error, int status) {
    std::vector<Delivery> deliveries;
    {
        std::lock_guard<std::mutex> lock(mu);
        if (fetch->cancelled) return;
        if (image) memoryInsert(fetch->url, image);
        deliveries = takeWaiters(fetch, ImageLoadResult{fetch->url, image, source, image ? 0 : error, status});
    }
    run(deliveries);
}

void ImageDownloader::Impl::trimDisk(const std::string& dir, const std::string& keep) {
    if (trimming.exchange(true)) return;
    uint64_t limit;
    {
        std::lock_guard<std::mutex> lock(mu);
        limit = diskLimit;
    }
    const std::string keepName = files::lastPathComponent(keep);
    auto entries = files::list(dir);
    uint64_t total = 0;
    for (const FileInfo& f : entries) total += f.size;
    if (total > limit) {
        std::stable_sort(entries.begin(), entries.end(),
                  [](const FileInfo& a, const FileInfo& b) { return a.modified < b.modified; });
        // Down to 3/4 of the limit, so trimming does not run on every write near the limit.
        for (const FileInfo& f : entries) {
            if (total <= limit / 4 * 3) break;
            if (f.isDirectory || f.name == keepName) continue;  // the file just written stays
            if (files::removeFile(f.path)) total -= std::min(total, f.size);
        }
    }
    trimming = false;
}

// --- public -------------------------------------------------------------------------------------------------

ImageDownloader::ImageDownloader(std::string diskDirectory, size_t memoryLimitBytes) : impl_(std::make_unique<Impl>()) {
    impl_->fixedDirectory = std::move(diskDirectory);
    impl_->memoryLimit = memoryLimitBytes;
}

ImageDownloader::~ImageDownloader() {
    // Fetches in flight stop; their HTTP tasks detach with them.
    for (auto& [url, fetch] : impl_->inflight) {
        fetch->cancelled = true;
        if (fetch->task) fetch->task->cancel();
    }
}

std::shared_ptr<ImageDownloader> ImageDownloader::shared() {
    static std::shared_ptr<ImageDownloader> instance = create();
    return instance;
}

std::shared_ptr<ImageDownloader> ImageDownloader::create(const std::string& diskDirectory, size_t memoryLimitBytes) {
    std::shared_ptr<ImageDownloader> d(new ImageDownloader(diskDirectory, memoryLimitBytes));
    d->impl_->self = d;
    return d;
}

ImageDownloader::Token ImageDownloader::load(const std::string& url, ImageLoadCompletion completion) {
    return loadForOwner(nullptr, url, std::move(completion));
}

ImageDownloader::Token ImageDownloader::loadForOwner(const void* owner, const std::string& url,
                                                     ImageLoadCompletion completion) {
    const Token token = impl_->nextToken++;
    Token previous = 0;
    {
        std::lock_guard<std::mutex> lock(impl_->mu);
        impl_->jobs.emplace(token, Job{url, std::move(completion), owner});
        if (owner) {
            auto o = impl_->owners.find(owner);
            if (o != impl_->owners.end()) previous = o->second;
            impl_->owners[owner] = token;
        }
    }
    // The new load is registered first, so a fetch of the same address survives the cancel.
    if (previous) cancel(previous);
    if (RunLoop::main().isMainThread()) {
        impl_->begin(token);
        std::lock_guard<std::mutex> lock(impl_->mu);
        return impl_->jobs.count(token) ? token : 0;
    }
    std::weak_ptr<ImageDownloader> weak = weak_from_this();
    dispatchMain([weak, token] {
        if (auto d = weak.lock()) d->impl_->begin(token);
    });
    return token;
}

void ImageDownloader::cancel(Token token) {
    if (token == 0) return;
    std::shared_ptr<HttpTask> task;
    {
        std::lock_guard<std::mutex> lock(impl_->mu);
        auto it = impl_->jobs.find(token);
        if (it == impl_->jobs.end()) return;
        const std::string url = it->second.url;
        if (it->second.owner) {
            auto o = impl_->owners.find(it->second.owner);
            if (o != impl_->owners.end() && o->second == token) impl_->owners.erase(o);
        }
        impl_->jobs.erase(it);
        auto in = impl_->inflight.find(url);
        if (in == impl_->inflight.end()) return;
        auto fetch = in->second;
        auto& w = fetch->waiters;
        w.erase(std::remove(w.begin(), w.end(), token), w.end());
        if (!w.empty()) return;
        // Nobody waits any more: stop the fetch.
        fetch->cancelled = true;
        impl_->inflight.erase(in);
        task = std::move(fetch->task);
    }
    if (task) task->cancel();
}

void ImageDownloader::cancelForOwner(const void* owner) {
    Token token = 0;
    {
        std::lock_guard<std::mutex> lock(impl_->mu);
        auto o = impl_->owners.find(owner);
        if (o == impl_->owners.end()) return;
        token = o->second;
    }
    cancel(token);
}

ImagePtr ImageDownloader::cachedImage(const std::string& url) const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->memoryLookup(url);
}

void ImageDownloader::store(const std::string& url, const ImagePtr& image, const std::string& bytes) {
    if (!image) return;
    {
        std::lock_guard<std::mutex> lock(impl_->mu);
        impl_->memoryInsert(url, image);
    }
    if (bytes.empty()) return;
    const std::string dir = impl_->directory();
    if (files::makeDirectories(dir)) files::writeAtomic(impl_->pathFor(dir, url), bytes, 0644, false);
}

void ImageDownloader::clearMemory() {
    std::list<Impl::Cached> going;  // let go after the lock
    std::lock_guard<std::mutex> lock(impl_->mu);
    for (const auto& c : impl_->lru) impl_->uncount(c);
    going.swap(impl_->lru);
    impl_->lruIndex.clear();
}

void ImageDownloader::clearDisk() { files::removeAll(impl_->directory()); }

void ImageDownloader::cleanDisk(std::function<void()> completion) {
    double maxAge;
    {
        std::lock_guard<std::mutex> lock(impl_->mu);
        maxAge = impl_->maxDiskAge;
    }
    dispatchGlobal([dir = impl_->directory(), maxAge, completion = std::move(completion)]() mutable {
        const double oldest = DateFormat::now() - maxAge;
        for (const FileInfo& f : files::list(dir))
            if (!f.isDirectory && f.modified < oldest) files::removeFile(f.path);
        if (completion) dispatchMain(std::move(completion));
    });
}

void ImageDownloader::setMaxDiskAge(double seconds) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->maxDiskAge = seconds;
}

uint64_t ImageDownloader::diskCacheSize() const {
    const std::string dir = impl_->directory();
    return files::isDirectory(dir) ? files::directorySize(dir) : 0;
}

size_t ImageDownloader::memoryCacheBytes() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->cacheBytes();
}

void ImageDownloader::setMemoryLimit(size_t bytes) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->memoryLimit = bytes;
    impl_->trimMemory();
}

void ImageDownloader::setDiskLimit(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->diskLimit = bytes;
}

std::string ImageDownloader::diskDirectory() const { return impl_->directory(); }

std::string ImageDownloader::diskPathForURL(const std::string& url) const {
    return impl_->pathFor(impl_->directory(), url);
}

size_t ImageDownloader::pendingLoadCount() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->jobs.size();
}

}  // namespace platform
