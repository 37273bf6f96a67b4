#pragma once
// The data source behind both reading controllers: one instance serves one comic. It picks the
// reading controller that opens a comic, obtains the comic with its chapter list (comic cache, detail
// request, or the downloaded "comicInfo.txt"), each chapter's page list (the downloaded
// "chapterInfo.txt" when that chapter's download is finished, else the chapter request with its reply
// cache), keeps the comic's flat page index in step with the page lists that arrive, keeps the window
// of page loaders around the page on screen, runs the strip reader's all-chapters loading, and gates
// every chapter read online (coin chapters, the seven-day VIP lock) with its prompts and coin purchase.
//
// Main thread only; page loaders run on threads of their own and report here on the main thread.
// Owned by its reading controller (the delegate, held weakly). Going away it cancels its requests and
// drops its loaders: a loader still running never reaches a reader that is gone.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "class/common/Notices.h"
#include "class/common/TqAlertView.h"
#include "class/model/Comic1.h"
#include "class/reader/PageDownloadManager.h"
#include "class/reader/ReadComicManagerDelegate.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "class/service/LoginGeneration.h"

namespace platform {
class ViewController;
struct Notification;
}  // namespace platform
class ComicBuy_ChapterService;
class DatabaseManager2;
class GetChapterInfoService;
class GetComicBasicInfoService;
class PersistenceManager;

class ReadComicManager : public HttpBaseServiceDelegate,
                         public PageDownloadManagerDelegate,
                         public TqAlertViewDelegate,
                         public std::enable_shared_from_this<ReadComicManager> {
public:
    using Text = std::optional<std::string>;

    // Page id markers.
    static constexpr const char* kFirstPage = "kFirstPage";
    static constexpr const char* kLastPage = "kLastPage";
    // The notice on the first chapter read online after chapters read from downloads.
    static constexpr const char* kOnlineReadingNotice = "已进入在线阅读";
    static constexpr double kSevenDaySeconds = 604800;

    // ---- Creation ----
    // The reading controller for a comic, not yet shown: the strip reader (ReelReadViewController2)
    // when the reader setting asks for it, else the paged reader (ReadHomePageController2). A maker
    // registered here takes the place of the built-in reader of its mode (tests).
    using ReaderMaker = std::shared_ptr<platform::ViewController> (*)(const Text& comicId, const Text& chapterId,
                                                                      const Text& pageId);
    static std::shared_ptr<platform::ViewController> initReaderWithComicId_chapterId_pageId(const Text& comicId,
                                                                                           const Text& chapterId,
                                                                                           const Text& pageId);
    static void setReaderMakers(ReaderMaker pagedReader, ReaderMaker stripReader);

    static std::shared_ptr<ReadComicManager> initWithComicId_ChapterId_pageId(const Text& comicId,
                                                                              const Text& chapterId,
                                                                              const Text& pageId);
    ~ReadComicManager() override;

    // Replaces the three ids only.
    void WithComicId_ChapterId_pageId(const Text& comicId, const Text& chapterId, const Text& pageId);

    // ---- Comic and chapters ----
    void loadComic();
    void load();
    void getIsOnlineComic();
    void loadOnlineComicInfo();
    void loadLocalComicInfo();
    void loadOnlineChapterInfo(const Text& chapterId);
    bool chapterRequestUnderway(const Text& chapterId) const;
    void loadLocalChapterInfo(const Text& chapterId);
    // The comic of a detail reply (none without "returnData"), and the page list of a chapter reply
    // (none when malformed).
    std::shared_ptr<Comic1> parseComicData(const platform::Value& reply) const;
    static std::optional<Page1::List> parseChapterData(const platform::Value& reply);
    // Forgets the comic's cached detail and chapter replies (after a login, for the new buy state).
    void removeComicCache();
    // Purchases made elsewhere: the chapter indexes (a number or a list) become readable.
    void buySuccess(const ChaptersBought& bought);
    void buySuccessAndRefreshChapterDataWithArray(const std::optional<std::vector<int64_t>>& indexes);
    // Gives the chapter its real page list and count, rebuilding the flat index when the count
    // differs from the one it had.
    void setPageList_forChapter(const std::shared_ptr<Chapter1>& chapter, std::optional<Page1::List> pages);
    // Rebuilds the flat page index from every chapter's page count.
    void rebuildIndexMap();

    // ---- Window (page loaders) ----
    // The paged window around page a of the current chapter; reload: load every page again.
    void getPageWithIndex_WihtBool(int64_t a, bool reload);
    // The strip window around flat page number a.
    void getPageWithTotalIndex_WihtBool(int32_t a, bool reload);
    void pageDownloadDidFinished_WithImg_error_WithStatus(const std::shared_ptr<PageDownloadManager>& loader,
                                                          const std::shared_ptr<const platform::Image>& image,
                                                          const std::optional<ReadComicError>& error,
                                                          bool status) override;
    // The strip reader's all-chapters mode.
    void loadAllChapter();
    void loadChapterFromServer();

    // ---- Gate ----
    // Whether the chapter may be loaded; a refusal raises the prompt of the case (or none) and tells
    // the delegate that loading stopped.
    bool isReadOrNotRead_comicDTO(const std::shared_ptr<Chapter1>& chapter, const std::shared_ptr<Comic1>& comic);
    void alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) override;
    void beginBuyComicRequestData();
    // A sale of the current chapter: marked bought here, its price off the coins, the other screens told.
    void recordPurchaseOfCurrentChapter();

    // ---- Replies ----
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;

    // ---- Fields ----
    const Text& comicId() const { return comicId_; }
    void setComicId(Text v) { comicId_ = std::move(v); }
    const Text& chapterId() const { return chapterId_; }
    void setChapterId(Text v) { chapterId_ = std::move(v); }
    const Text& pageId() const { return pageId_; }
    void setPageId(Text v) { pageId_ = std::move(v); }
    bool isOnlineComic() const { return isOnlineComic_; }
    const std::shared_ptr<Comic1>& comic() const { return comic_; }
    // `readIn`: the login the comic was read or asked for in (its chapters' buy states are that login's).
    void setComic(std::shared_ptr<Comic1> c, LoginGeneration readIn) {
        comic_ = std::move(c);
        comicReadIn_ = readIn;
    }
    const std::optional<Page1::List>& pageList() const { return pageList_; }
    void setPageList(std::optional<Page1::List> v) { pageList_ = std::move(v); }
    const std::vector<std::shared_ptr<PageDownloadManager>>& pageCache() const { return pageCache_; }
    int32_t buyComicOrBuyVipType() const { return buyComicOrBuyVipType_; }
    bool isDwonLoadingAllChapter() const { return isDwonLoadingAllChapter_; }
    void setIsDwonLoadingAllChapter(bool v) { isDwonLoadingAllChapter_ = v; }
    int32_t currentLoadChapterIndex() const { return currentLoadChapterIndex_; }
    void setCurrentLoadChapterIndex(int32_t v) { currentLoadChapterIndex_ = v; }
    int32_t totalIndex() const { return totalIndex_; }
    void setTotalIndex(int32_t v) { totalIndex_ = v; }
    std::shared_ptr<ReadComicManagerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ReadComicManagerDelegate> d) { delegate_ = std::move(d); }
    int64_t chapterIndex() const { return chapterIndex_; }
    void setChapterIndex(int64_t v) { chapterIndex_ = v; }
    int64_t pageIndex() const { return pageIndex_; }
    void setPageIndex(int64_t v) { pageIndex_ = v; }
    // The paged reader registers itself here; the strip reader may (reelReadController). The gate's
    // screens are presented from the delegate's own controller first, then from these.
    std::shared_ptr<platform::ViewController> readHomePage() const { return readHomePage_.lock(); }
    void setReadHomePage(std::weak_ptr<platform::ViewController> v) { readHomePage_ = std::move(v); }
    std::shared_ptr<platform::ViewController> reelReadController() const { return reelReadController_.lock(); }
    void setReelReadController(std::weak_ptr<platform::ViewController> v) { reelReadController_ = std::move(v); }
    const std::vector<int64_t>& toDownLoadChapterIndexs() const { return toDownLoadChapterIndexs_; }
    void setToDownLoadChapterIndexs(std::vector<int64_t> v) { toDownLoadChapterIndexs_ = std::move(v); }
    const std::shared_ptr<ComicBuy_ChapterService>& buyChapterService() const { return buyChapterService_; }
    const std::vector<std::shared_ptr<GetChapterInfoService>>& getChapterInfoServiceArray() const {
        return getChapterInfoServiceArray_;
    }

    // The process-wide memory of "the last chapter opened came from a finished download".
    static bool wasOffline();
    static void setWasOfflineForTests(bool v);

    ReadComicManager() = default;
    ReadComicManager(const ReadComicManager&) = delete;
    ReadComicManager& operator=(const ReadComicManager&) = delete;

private:
    void comicDetailDidFinish(const std::optional<platform::HttpError>& error);
    void chapterDidFinish(const std::shared_ptr<GetChapterInfoService>& service,
                          const std::optional<platform::HttpError>& error);
    void purchaseDidFinish(const std::optional<platform::HttpError>& error);
    // A chapter answered from the cache whose pictures are refused or not found: its cached reply may be
    // out of date (it names pictures where the service no longer has them). It is fetched again from the
    // network, once per chapter (again later only when that fetch could not reach the service); the
    // cached reply stays until a fresh one replaces it. The pages' failure is told only when that does
    // not help.
    bool refetchStaleChapter(const std::shared_ptr<PageDownloadManager>& loader);
    void staleChapterDidFinish(const std::shared_ptr<GetChapterInfoService>& service,
                               const std::optional<platform::HttpError>& error);
    void tellPageFailed(const std::shared_ptr<PageDownloadManager>& loader);
    // chapterIndex from chapterId (0 without one; unchanged when no chapter matches).
    void updateChapterIndex();
    // The page position inside pageList from pageId.
    void updatePageIndexFromPageId();
    void updatePageIndexFromPageIdIn(const std::optional<Page1::List>& pages);
    std::shared_ptr<Chapter1> chapterAt(int64_t index) const;
    std::shared_ptr<Chapter1> chapterWithId(const Text& chapterId) const;
    // Whether the chapter's download finished, asked of the store once a chapter and kept while it is not:
    // only a finishing download makes it so, and that download's notice forgets what was kept. A finished
    // one is asked again at each use (its download may be deleted or begun afresh).
    bool chapterIsDownloaded(const Text& chapterId) const;
    // Dropping loaders that left the window; starting idle loaders; re-reporting finished ones.
    void replaceWindow(std::vector<std::shared_ptr<PageDownloadManager>> window, bool reload);
    void startIdleLoaders(const std::shared_ptr<Page1>& current, bool reload);
    void refuse(const std::shared_ptr<Chapter1>& chapter, ReadGateRefusal refusal, bool prompt,
                const std::string& message, const char* sureTitle);
    std::shared_ptr<platform::ViewController> presenter() const;
    // The screen on top of the reader, which presents the next one.
    std::shared_ptr<platform::ViewController> topPresenter() const;
    void presentModally(const std::shared_ptr<platform::ViewController>& vc);

    Text comicId_;
    Text chapterId_;
    Text pageId_;
    bool isOnlineComic_ = false;
    std::shared_ptr<PersistenceManager> pm_;
    std::shared_ptr<DatabaseManager2> dm_;
    mutable std::set<std::string> chaptersNotDownloaded_;
    std::shared_ptr<GetComicBasicInfoService> getComicBasicInfoService_;
    std::shared_ptr<Comic1> comic_;
    LoginGeneration comicReadIn_;  // the login comic_ was read or asked for in
    // A data source left open across a logout or another login holds the earlier login's chapter states
    // and the pages the service gave it: it drops the pages and asks for the comic again in the login in
    // use, whose answer the gate then judges. True when it did (the caller's step waits for that answer).
    bool askAgainForLoginInUse();
    bool askingAgainForLogin_ = false;  // the comic asked for again: its failure fails the step that asked
    std::optional<Page1::List> pageList_;
    std::vector<std::shared_ptr<PageDownloadManager>> pageCache_;
    int32_t buyComicOrBuyVipType_ = 0;
    bool isDwonLoadingAllChapter_ = false;
    int32_t currentLoadChapterIndex_ = 0;
    int32_t totalIndex_ = 0;
    std::weak_ptr<ReadComicManagerDelegate> delegate_;
    int64_t chapterIndex_ = 0;
    int64_t pageIndex_ = 0;
    std::weak_ptr<platform::ViewController> readHomePage_;
    std::weak_ptr<platform::ViewController> reelReadController_;
    std::vector<int64_t> toDownLoadChapterIndexs_;
    std::shared_ptr<ComicBuy_ChapterService> buyChapterService_;
    // The comic's chapter states asked for after the purchase's answer was lost.
    std::shared_ptr<GetComicBasicInfoService> purchaseRecheck_;
    void purchaseRechecked(const std::optional<platform::HttpError>& error);
    void purchaseSold(const std::string& message);
    Text promptedChapterId_;  // the chapter the last purchase prompt named
    LoginGeneration promptedIn_;  // the login that prompt was shown in: its purchase is that login's
    std::vector<std::shared_ptr<GetChapterInfoService>> getChapterInfoServiceArray_;
    std::set<std::string> chaptersFromCache_;   // chapters whose page list came from a cached reply
    std::set<std::string> chaptersRefetched_;   // fetched again after their cached pictures failed
    std::vector<std::shared_ptr<GetChapterInfoService>> staleRefetches_;
};
