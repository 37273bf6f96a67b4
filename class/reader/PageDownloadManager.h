#pragma once
// The loader of one page of the reader's window. Each start is a job on a loader thread: the picture
// from the chapter's download, the page cache or the network (by the image quality), decoded there
// when it is WebP, then the page's on-page comments from the download or the comments request (up to
// three tries), and the result is handed to the main thread without waiting.
//
// Ownership and threads: the data source (ReadComicManager) holds its window's loaders; a queued or
// running job holds its loader too, so a dropped loader lives until its job ends. Every field is read
// and written on the main thread only, except the atomic flags; a job works on copies taken at its
// start and hands its results over in one queued call. A dropped loader (cancelLoadPage) and a load
// overtaken by a newer start of the same loader never deliver: their transfer is stopped at once,
// their picture is not decoded, and a dropped loader lets go of its picture at once, so decoded
// pictures live only for the pages of the window.
//
// Jobs run in the order they were started on a pool of at most kMaxLoaderThreads threads that stays,
// waiting for work when the queue is empty: the window's five loaders plus a few dropped ones finishing
// (a stopped transfer, a decode already under way). A
// job whose loader was dropped or restarted before a thread took it ends without doing anything, so
// however fast the window moves neither threads nor memory pile up.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "class/model/Page1.h"
#include "class/reader/ReadComicManagerDelegate.h"

namespace platform {
class HttpTask;
class Image;
}  // namespace platform
class PageDownloadManager;

class PageDownloadManagerDelegate {
public:
    virtual ~PageDownloadManagerDelegate() = default;
    // On the main thread: the load finished (no error) or failed (an error).
    virtual void pageDownloadDidFinished_WithImg_error_WithStatus(const std::shared_ptr<PageDownloadManager>& loader,
                                                                  const std::shared_ptr<const platform::Image>& image,
                                                                  const std::optional<ReadComicError>& error,
                                                                  bool status) = 0;
};

class PageDownloadManager : public std::enable_shared_from_this<PageDownloadManager> {
public:
    using Text = std::optional<std::string>;
    using ImagePtr = std::shared_ptr<const platform::Image>;

    // localFile: the downloaded picture's path, or none for a page read online. Makes the page cache
    // directory when it is missing.
    static std::shared_ptr<PageDownloadManager> initWithComicId_chapterId_page_localFile_delegate(
        const Text& comicId, const Text& chapterId, const std::shared_ptr<Page1>& page, const Text& localFile,
        std::weak_ptr<PageDownloadManagerDelegate> delegate);
    ~PageDownloadManager();

    static void createPageCacheDir();

    // Starts a load on a loader thread: clears the previous results (a reload after a change of image
    // quality must not show the old picture), not finished, loading, not cancelled.
    void startLoadPage(bool status);
    // Drops the loader: whatever its thread delivers afterwards is ignored; its results are released.
    void cancelLoadPage();

    const Text& comicId() const { return comicId_; }
    const Text& chapterId() const { return chapterId_; }
    const std::shared_ptr<Page1>& page() const { return page_; }
    Text pageId() const { return page_ ? page_->pageId() : Text(); }
    const Text& localFile() const { return localFile_; }

    // Results of the last finished load (main thread).
    const std::optional<TucaoList>& tucao() const { return tucao_; }
    const PageBytes& imageData() const { return imageData_; }
    const ImagePtr& imageWebp() const { return imageWebp_; }

    bool isLoadFinish() const { return isLoadFinish_.load(); }
    void setIsLoadFinish(bool v) { isLoadFinish_.store(v); }
    bool isLoading() const { return isLoading_.load(); }
    void setIsLoading(bool v) { isLoading_.store(v); }
    bool isCancel() const { return isCancel_.load(); }
    // The last load failed at the picture's address (refused, not found), not for want of a network:
    // the page list it came from may be out of date.
    bool addressFailed() const { return addressFailed_; }
    bool isNotOnlineAndNotCurrentPage() const { return isNotOnlineAndNotCurrentPage_.load(); }
    void setIsNotOnlineAndNotCurrentPage(bool v) { isNotOnlineAndNotCurrentPage_.store(v); }

    std::shared_ptr<PageDownloadManagerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<PageDownloadManagerDelegate> d) { delegate_ = std::move(d); }

    // ---- Measures (any thread) ----
    // Bytes of decoded page pictures alive now (wherever they are held, with the drawn-size copies the
    // renderer keeps of them), and the most seen at once since the last reset.
    static int64_t liveDecodedBytes();
    static int64_t peakDecodedBytes();
    static void resetPeakDecodedBytes();
    // Loader threads at work now (0 means no job is queued or running), and the most at work at once
    // since the last reset.
    static int runningLoadThreads();
    static int peakLoadThreads();
    static void resetPeakLoadThreads();
    // Loader threads made since the process started: the pool stays, so this stops at its size.
    static int startedLoadThreads();
    // Loaders alive now (any thread). When the last goes (the reader closed), the memory its pages used
    // is given back to the system a moment later, once the reader's views have let go of their pictures:
    // the loader threads' heap arenas keep freed pages otherwise. Trims done so far.
    static int liveLoaders();
    static int64_t memoryGiveBacks();
    // Page pictures decoded so far (any thread): a dropped page's picture is never decoded.
    static int64_t decodedPictures();
    // Page pictures decoded on the main thread so far: pages decode on their loader threads, so this
    // stays 0 (the main thread only shows pictures).
    static int64_t mainThreadDecodes();

    // The transfer's inactivity time-out: the request layer's 15 s (tests shorten it).
    static double pictureTimeoutSeconds();
    static void setPictureTimeoutSecondsForTests(double seconds);
    // Tries of the comments request while the transport fails.
    static constexpr int kTucaoTries = 3;
    static constexpr const char* kTucaoLastId = "100000000";
    static constexpr int64_t kTucaoPageSize = 200;
    // Loader threads of the pool, at most.
    static constexpr int kMaxLoaderThreads = 8;

    // What a thread hands over.
    struct Result {
        bool ok = false;
        PageBytes data;
        ImagePtr image;
        std::optional<TucaoList> tucao;
        bool addressFailed = false;  // the picture's address was refused or not found
    };
    // The picture's address by image quality: 3 compatibility (domain + url), 2 standard (domain +
    // str_url05), anything else high (domain + str_url50).
    static std::string pictureUrlForPage_readStatus(const Page1& page, int64_t readStatus);
    // WebP bytes decoded with threaded decoding, counted in liveDecodedBytes from the start of the
    // decoding while alive; none for bytes that are not WebP. With stop: decoded part by part and
    // given up (none) as soon as stop() answers true, so a page dropped while it decodes lets go of
    // its memory at once.
    // maxPixelWidth > 0: decoded no wider (Image::decodeWebPFitting, the picture keeping the bytes to
    // be decoded again when it is drawn larger), and counted at that size.
    // pixelHeight > 0 as well: decoded at exactly maxPixelWidth × pixelHeight, the size the page is drawn at
    // (Image::decodeWebPDrawnAt), so it is drawn one to one.
    static ImagePtr decodeWebP(const PageBytes& bytes, const std::function<bool()>& stop, int maxPixelWidth,
                               int pixelHeight = 0);
    static ImagePtr decodeWebP(const std::string& bytes, const std::function<bool()>& stop = nullptr);
    // The width in pixels pages are decoded at: the screen's width (a strip page's drawn width, the
    // widest a paged one is fitted to) at the screen's scale. Main thread.
    static int pagePixelWidth();
    // The pixel size the reader draws this page's picture at, when it draws it at a size known before it
    // comes (the strip: the screen's width, the height its record gives); the picture is then decoded at
    // exactly that size. None (0, 0): decoded at pagePixelWidth() with its own proportions. Main thread.
    void setDrawnPixelSize(int width, int height) {
        drawnPixelWidth_ = width;
        drawnPixelHeight_ = height;
    }
    int drawnPixelWidth() const { return drawnPixelWidth_; }
    int drawnPixelHeight() const { return drawnPixelHeight_; }
    // The page's on-page comments from the comments request, tried up to kTucaoTries times while the
    // transport fails; none when it still fails or the reply's code is not 1. Blocking; a cancel of
    // the stopper ends it at once (none).
    static std::optional<TucaoList> requestTucaoWithPageId(const std::string& pageId,
                                                           const std::shared_ptr<platform::HttpTask>& stopper = nullptr);

    PageDownloadManager() = default;
    PageDownloadManager(const PageDownloadManager&) = delete;
    PageDownloadManager& operator=(const PageDownloadManager&) = delete;

private:
    struct Job {
        Text comicId, chapterId, pageId, localFile;
        std::shared_ptr<Page1> page;
        int64_t readStatus = 1;
        int pixelWidth = 0;   // decoded no wider
        int pixelHeight = 0;  // with pixelWidth: decoded at exactly that size
        bool offlineOnly = false;
        uint64_t generation = 0;
        std::shared_ptr<platform::HttpTask> stopper;  // ends the job's transfers when it is no longer wanted
    };
    // The thread's body: reads the picture and the comments, returns what to deliver.
    Result loadPage(const Job& job) const;
    // Main thread: a current load's result goes to one of the two below; an overtaken one is dropped.
    void deliver(uint64_t generation, Result result, bool status);
    // Main thread: keep the results and tell the delegate, unless the loader was dropped.
    void loadPageDidFinished(Result result, bool status);
    void loadPageDidFail(bool status);

    Text comicId_;
    Text chapterId_;
    std::shared_ptr<Page1> page_;
    std::optional<TucaoList> tucao_;
    std::atomic<bool> isLoadFinish_{false};
    std::atomic<bool> isLoading_{false};
    std::atomic<bool> isCancel_{false};
    Text localFile_;
    int drawnPixelWidth_ = 0, drawnPixelHeight_ = 0;
    PageBytes imageData_;
    std::atomic<bool> isNotOnlineAndNotCurrentPage_{false};
    std::weak_ptr<PageDownloadManagerDelegate> delegate_;
    ImagePtr imageWebp_;
    // Bumped by every start: a thread whose generation is no longer current delivers nothing.
    std::atomic<uint64_t> generation_{0};
    // The last start's stopper (main thread): cancelled by a drop or a newer start.
    std::shared_ptr<platform::HttpTask> stopper_;
    bool addressFailed_ = false;  // main thread
    // Counts the loaders alive; the last one's end gives the reader's memory back.
    struct Alive {
        Alive();
        ~Alive();
        Alive(const Alive&) = delete;
        Alive& operator=(const Alive&) = delete;
    } alive_;
};
