// The page loader: one job per start on a pool of loader threads that stays; the picture, its decoding and the
// on-page comments.
#include "class/reader/PageDownloadManager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "class/comment/GetTucaoService.h"
#include "class/comment/GetTucaoServiceTwo.h"
#include "class/model/Tucao.h"
#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/common/Utility.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/Allocator.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/net/HttpClient.h"
#include "platform/uikit/Screen.h"

using platform::Value;

namespace {

std::atomic<int64_t> gLiveDecodedBytes{0};
std::atomic<int64_t> gPeakDecodedBytes{0};
std::atomic<int> gRunningThreads{0};
std::atomic<int> gPeakThreads{0};
std::atomic<int> gStartedThreads{0};
std::atomic<int64_t> gMainThreadDecodes{0};
std::atomic<int64_t> gDecodes{0};
std::atomic<double> gPictureTimeout{platform::HttpRequest::kDefaultTimeout};

void addDecodedBytes(int64_t n) {
    const int64_t now = gLiveDecodedBytes.fetch_add(n) + n;
    int64_t peak = gPeakDecodedBytes.load();
    while (now > peak && !gPeakDecodedBytes.compare_exchange_weak(peak, now)) {
    }
}

// Decoded pictures alive may take the window's pages and 10 % more, counted in pictures of the size
// about to be decoded, each with the copy at its drawn size the renderer keeps with it (the largest such
// copy of a page seen so far). A decoding that would go beyond waits until pictures are let go (a dropped
// page's goes at once) or until no other decoding runs: pictures held elsewhere (a reader's page
// views) can slow the decoding down to one at a time but never stop it.
constexpr int64_t kWindowPages = 5;
std::atomic<int64_t> gLargestDrawnCopy{0};
std::mutex gDecodeMu;
std::condition_variable gDecodeRoom;
int gDecoding = 0;  // decodings under way (guarded by gDecodeMu)

// Waits for room for a picture of `size` bytes (never on the main thread) and counts it in; false
// (nothing counted) when stop() answered true first.
bool admitDecode(int64_t size, const std::function<bool()>& stop, bool mayWait) {
    std::unique_lock lock(gDecodeMu);
    for (;;) {
        if (stop && stop()) return false;
        const bool room = (gLiveDecodedBytes.load() + size) * 10 <= kWindowPages * (size + gLargestDrawnCopy.load()) * 11;
        if (room || gDecoding == 0 || !mayWait) break;
        // Woken by a release or the end of a decoding; the time-out only notices a stop.
        gDecodeRoom.wait_for(lock, std::chrono::milliseconds(5));
    }
    ++gDecoding;
    addDecodedBytes(size);
    return true;
}

void decodeEnded() {
    {
        std::lock_guard lock(gDecodeMu);
        --gDecoding;
    }
    gDecodeRoom.notify_all();
}

void releaseDecodedBytes(int64_t size) {
    gLiveDecodedBytes.fetch_sub(size);
    gDecodeRoom.notify_all();
}

void raisePeak(std::atomic<int>& peak, int now) {
    int seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
}

// The loader thread's picture read from the network; none on a transport failure (a stop included), a
// reply that is not a success, or an empty body.
// `addressFailed`: the address itself led nowhere (the connection was refused, the server has no such
// picture), as against a network that is down or slow.
std::optional<std::string> fetchPicture(const std::string& url, const std::shared_ptr<platform::HttpTask>& stopper,
                                        bool* addressFailed) {
    auto request = platform::HttpRequest::get(url);
    request.timeoutSeconds = gPictureTimeout.load();
    request.maxBodyBytes = platform::HttpRequest::kPictureMaxBodyBytes;
    auto result = platform::HttpClient::sendSync(request, stopper);
    if (!result.ok()) {
        *addressFailed = result.errorCode() == platform::kHttpErrorCannotConnectToHost ||
                         result.errorCode() == platform::kHttpErrorBadURL;
        return std::nullopt;
    }
    const int status = result.response.status;
    *addressFailed = status == 404 || status == 410;
    if (status < 200 || status > 299 || result.response.body.empty()) return std::nullopt;
    return std::move(result.response.body);
}

// The loader threads: jobs in start order on a pool that grows to at most kMaxLoaderThreads threads
// and stays. A thread with nothing to do waits for the next job instead of ending: the reader starts
// a job for every page it passes, and a thread per burst would be made and ended over and over.
class LoaderThreads {
public:
    static LoaderThreads& shared() {
        static auto* threads = new LoaderThreads;  // never destroyed: the detached threads use it to the exit
        return *threads;
    }

    void submit(std::function<void()> job) {
        bool spawn = false;
        {
            std::lock_guard lock(mu_);
            jobs_.push_back(std::move(job));
            ++outstanding_;
            // A new thread only when every thread is taken: jobs queue behind a full pool.
            if (outstanding_ > started_ && started_ < PageDownloadManager::kMaxLoaderThreads) {
                ++started_;
                spawn = true;
            }
            publishBusy();
        }
        if (spawn) {
            gStartedThreads.fetch_add(1);
            platform::detachThread([this] { work(); }, "page-loader");
        }
        wake_.notify_one();
    }

private:
    // Threads at work: a job queued or running per thread, at most the threads there are.
    void publishBusy() {
        const int busy = std::min(outstanding_, started_);
        gRunningThreads.store(busy);
        raisePeak(gPeakThreads, busy);
    }

    void work() {
        std::unique_lock lock(mu_);
        for (;;) {
            wake_.wait(lock, [this] { return !jobs_.empty(); });
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            job = nullptr;  // what the job held goes before the thread is counted idle
            lock.lock();
            --outstanding_;
            publishBusy();
        }
    }

    std::mutex mu_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    int outstanding_ = 0;  // jobs queued or running (guarded by mu_)
    int started_ = 0;      // threads of the pool (guarded by mu_)
};

// ---- Memory given back when the reader closes ----

std::atomic<int> gLiveLoaders{0};
std::atomic<uint64_t> gLoaderEras{0};  // bumped when the last loader goes
std::atomic<int64_t> gGiveBacks{0};
// Long enough for the closed reader's views and the renderer's copies of its pages to go.
constexpr double kGiveBackDelaySeconds = 1.0;

// The loader threads each took a heap arena of their own for the pages they read and decoded; freed, the
// arenas' pages stay with the process until trimmed.
void giveBackMemory() {
    gGiveBacks.fetch_add(1);
    platform::allocator::giveBack();
}

void lastLoaderGone() {
    const uint64_t era = gLoaderEras.fetch_add(1) + 1;
    platform::dispatchMain([era] {
        platform::dispatchAfter(kGiveBackDelaySeconds, [era] {
            // A reader opened meanwhile keeps its memory.
            if (gLiveLoaders.load() != 0 || gLoaderEras.load() != era) return;
            LoaderThreads::shared().submit(giveBackMemory);
        });
    });
}

}  // namespace

PageDownloadManager::Alive::Alive() { gLiveLoaders.fetch_add(1); }
PageDownloadManager::Alive::~Alive() {
    if (gLiveLoaders.fetch_sub(1) == 1) lastLoaderGone();
}
int PageDownloadManager::liveLoaders() { return gLiveLoaders.load(); }
int64_t PageDownloadManager::memoryGiveBacks() { return gGiveBacks.load(); }

int64_t PageDownloadManager::liveDecodedBytes() { return gLiveDecodedBytes.load(); }
int64_t PageDownloadManager::peakDecodedBytes() { return gPeakDecodedBytes.load(); }
void PageDownloadManager::resetPeakDecodedBytes() { gPeakDecodedBytes.store(gLiveDecodedBytes.load()); }
int PageDownloadManager::runningLoadThreads() { return gRunningThreads.load(); }
int PageDownloadManager::peakLoadThreads() { return gPeakThreads.load(); }
void PageDownloadManager::resetPeakLoadThreads() { gPeakThreads.store(gRunningThreads.load()); }
int PageDownloadManager::startedLoadThreads() { return gStartedThreads.load(); }
int64_t PageDownloadManager::decodedPictures() { return gDecodes.load(); }
int64_t PageDownloadManager::mainThreadDecodes() { return gMainThreadDecodes.load(); }
double PageDownloadManager::pictureTimeoutSeconds() { return gPictureTimeout.load(); }
void PageDownloadManager::setPictureTimeoutSecondsForTests(double seconds) { gPictureTimeout.store(seconds); }

std::shared_ptr<PageDownloadManager> PageDownloadManager::initWithComicId_chapterId_page_localFile_delegate(
    const Text& comicId, const Text& chapterId, const std::shared_ptr<Page1>& page, const Text& localFile,
    std::weak_ptr<PageDownloadManagerDelegate> delegate) {
    auto loader = std::make_shared<PageDownloadManager>();
    loader->comicId_ = comicId;
    loader->chapterId_ = chapterId;
    loader->page_ = page;
    loader->localFile_ = localFile;
    loader->delegate_ = std::move(delegate);
    createPageCacheDir();
    return loader;
}

PageDownloadManager::~PageDownloadManager() = default;

void PageDownloadManager::createPageCacheDir() {
    const std::string dir = Utility::pageCacheDirectory();
    if (!dir.empty() && !platform::files::isDirectory(dir)) platform::files::makeDirectories(dir);
}

std::string PageDownloadManager::pictureUrlForPage_readStatus(const Page1& page, int64_t readStatus) {
    const std::string domain = page.domain().value_or(std::string());
    if (readStatus == 3) return domain + page.url().value_or(std::string());
    if (readStatus == 2) return domain + page.str_url05().value_or(std::string());
    return domain + page.str_url50().value_or(std::string());
}

PageDownloadManager::ImagePtr PageDownloadManager::decodeWebP(const std::string& bytes,
                                                              const std::function<bool()>& stop) {
    return decodeWebP(std::make_shared<const std::string>(bytes), stop, 0);
}

int PageDownloadManager::pagePixelWidth() {
    const platform::Screen& screen = platform::Screen::mainScreen();
    return std::max(1, int(std::ceil(screen.bounds().width() * screen.scale())));
}

PageDownloadManager::ImagePtr PageDownloadManager::decodeWebP(const PageBytes& bytes, const std::function<bool()>& stop,
                                                              int maxPixelWidth, int pixelHeight) {
    const bool drawnSize = maxPixelWidth > 0 && pixelHeight > 0;
    // Counted from before the decoding, wherever the picture is held afterwards: the measure of how
    // many decoded pages are kept, pictures being decoded included.
    const auto size = !bytes      ? 0
                      : drawnSize ? int64_t(platform::Image::webpDecodedByteCount(*bytes, maxPixelWidth, pixelHeight))
                                  : int64_t(platform::Image::webpDecodedByteCount(*bytes, maxPixelWidth));
    if (size == 0) return nullptr;
    const bool onMain = platform::RunLoop::main().isMainThread();
    if (!admitDecode(size, stop, !onMain)) return nullptr;
    if (onMain) gMainThreadDecodes.fetch_add(1);
    gDecodes.fetch_add(1);
    platform::ImagePtr decoded = drawnSize ? platform::Image::decodeWebPDrawnAt(bytes, maxPixelWidth, pixelHeight, stop)
                                           : platform::Image::decodeWebPFitting(bytes, maxPixelWidth, stop);
    if (!decoded) releaseDecodedBytes(size);
    decodeEnded();
    if (!decoded) return nullptr;
    // What the renderer keeps of the page to draw it counts as the page's too.
    decoded->setDrawableBytesCounter([](int64_t delta) {
        if (delta > 0) {
            addDecodedBytes(delta);
            int64_t seen = gLargestDrawnCopy.load();
            while (delta > seen && !gLargestDrawnCopy.compare_exchange_weak(seen, delta)) {
            }
        } else {
            releaseDecodedBytes(-delta);
        }
    });
    const platform::Image* raw = decoded.get();
    return ImagePtr(raw, [held = std::move(decoded), size](const platform::Image*) mutable {
        held.reset();
        releaseDecodedBytes(size);
    });
}

std::optional<TucaoList> PageDownloadManager::requestTucaoWithPageId(
    const std::string& pageId, const std::shared_ptr<platform::HttpTask>& stopper) {
    auto service = GetTucaoService::init();
    service->setPageId(pageId);
    service->setLastId(std::string(kTucaoLastId));
    service->setPageSize(kTucaoPageSize);
    service->setIsNext(true);
    for (int attempt = 0; attempt < kTucaoTries; ++attempt) {
        service->setLogin(loginInUse());
        service->synchronousRequest(stopper);
        if (!service->error() || (stopper && stopper->isCancelled())) break;
    }
    if (service->error()) return std::nullopt;
    // The same reading of a comments reply as the chapter download's.
    return GetTucaoServiceTwo::tucaoListWithReply(service->tucaoData());
}

void PageDownloadManager::startLoadPage(bool status) {
    const uint64_t generation = generation_.fetch_add(1) + 1;
    isLoadFinish_ = false;
    isLoading_ = true;
    isCancel_ = false;
    // A new load starts from nothing: after a change of image quality the old picture must not come
    // back with the new bytes.
    imageData_.reset();
    imageWebp_.reset();
    tucao_.reset();
    // The overtaken load's transfer is no longer wanted.
    if (stopper_) stopper_->cancel();
    stopper_ = platform::HttpTask::makeStopper();

    Job job;
    job.comicId = comicId_;
    job.chapterId = chapterId_;
    job.pageId = pageId();
    job.localFile = localFile_;
    job.page = page_ ? std::make_shared<Page1>(*page_) : nullptr;  // the thread's own copy of the record
    auto global = AppGlobalData::shareAppGlobalData();
    auto appStatus = global ? global->appStatus() : nullptr;
    job.readStatus = appStatus ? appStatus->readStatus() : 1;
    job.offlineOnly = isNotOnlineAndNotCurrentPage_.load();
    job.pixelWidth = drawnPixelWidth_ > 0 && drawnPixelHeight_ > 0 ? drawnPixelWidth_ : pagePixelWidth();
    job.pixelHeight = drawnPixelWidth_ > 0 ? drawnPixelHeight_ : 0;
    job.generation = generation;
    job.stopper = stopper_;

    auto self = shared_from_this();  // a queued or running job keeps its loader
    LoaderThreads::shared().submit([self, job = std::move(job), status] {
        Result result = self->loadPage(job);
        // Handed over without waiting.
        platform::dispatchMain([self, generation = job.generation, result = std::move(result), status]() mutable {
            self->deliver(generation, std::move(result), status);
        });
    });
}

void PageDownloadManager::cancelLoadPage() {
    isCancel_ = true;
    // Its transfer stops now, so its thread is free for the pages still wanted.
    if (stopper_) stopper_->cancel();
    // A dropped page keeps no picture: memory follows the window.
    imageData_.reset();
    imageWebp_.reset();
    tucao_.reset();
}

PageDownloadManager::Result PageDownloadManager::loadPage(const Job& job) const {
    Result r;
    auto stale = [&] { return isCancel_.load() || generation_.load() != job.generation; };
    if (stale()) return r;
    const std::string pageId = job.pageId.value_or(std::string());

    if (job.localFile) {
        // A downloaded page never touches the network, not even for its comments.
        auto bytes = platform::files::read(*job.localFile);
        if (!bytes || bytes->empty() || stale()) return r;
        r.data = std::make_shared<const std::string>(std::move(*bytes));
        r.image = decodeWebP(r.data, stale, job.pixelWidth, job.pixelHeight);
        if (stale()) return Result{};
        auto pm = PersistenceManager::sharePersistenceManagerObj();
        r.tucao = pm->loadTucaoWithFile(PersistenceManager::tucaoFileWithComicId_chapterId_pageId(
            job.comicId.value_or(std::string()), job.chapterId.value_or(std::string()), pageId));
        r.ok = true;
        return r;
    }

    std::optional<std::string> bytes;
    const std::string cacheFile = pageId.empty() ? std::string() : PersistenceManager::pageCacheFileWithPageId(pageId);
    if (!cacheFile.empty() && platform::files::exists(cacheFile)) bytes = platform::files::read(cacheFile);
    if (!bytes || bytes->empty()) {
        if (job.offlineOnly || !job.page) return r;
        bytes = fetchPicture(pictureUrlForPage_readStatus(*job.page, job.readStatus), job.stopper, &r.addressFailed);
        if (!bytes) return r;
    }
    if (stale()) return r;  // dropped while the picture came: it is not decoded
    // Decoded here, on the loader thread, whatever the source: the main thread only shows pictures.
    r.data = std::make_shared<const std::string>(std::move(*bytes));
    // At the size it is drawn: a larger copy is decoded again from the bytes when the page is zoomed in.
    r.image = decodeWebP(r.data, stale, job.pixelWidth, job.pixelHeight);
    if (stale()) return Result{};  // dropped while decoding: given up, or the picture goes at once
    r.tucao = requestTucaoWithPageId(pageId, job.stopper);
    if (stale()) return Result{};
    r.ok = true;
    return r;
}

void PageDownloadManager::deliver(uint64_t generation, Result result, bool status) {
    // Overtaken by a newer start: that start's own delivery counts.
    if (generation != generation_.load()) return;
    isLoading_ = false;
    addressFailed_ = !result.ok && result.addressFailed;
    if (result.ok) loadPageDidFinished(std::move(result), status);
    else loadPageDidFail(status);
}

void PageDownloadManager::loadPageDidFinished(Result result, bool status) {
    if (isCancel_) return;  // dropped: nothing is kept, nobody is told
    isLoadFinish_ = true;
    imageData_ = std::move(result.data);
    imageWebp_ = std::move(result.image);
    tucao_ = std::move(result.tucao);
    auto self = shared_from_this();
    if (auto d = delegate()) d->pageDownloadDidFinished_WithImg_error_WithStatus(self, imageWebp_, std::nullopt, status);
}

void PageDownloadManager::loadPageDidFail(bool status) {
    isLoadFinish_ = false;
    if (isCancel_) return;
    auto self = shared_from_this();
    if (auto d = delegate())
        d->pageDownloadDidFinished_WithImg_error_WithStatus(
            self, imageWebp_, ReadComicError::make(ReadComicError::kPageLoadFailed, "the page's picture could not be read"),
            status);
}
