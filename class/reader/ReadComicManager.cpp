// The data source: comic, chapters, page lists and the flat page index.
#include "class/reader/ReadComicManager.h"
#include "class/store/ShelfSession.h"

#include <algorithm>
#include <utility>
#include <climits>

#include "class/common/UserConfig.h"
#include "class/common/Utility.h"
#include "class/pay/ComicBuy_ChapterService.h"
#include "class/reader/ReadHomePageController2.h"
#include "class/reader/ReelReadViewController2.h"
#include "class/service/GetChapterInfoService.h"
#include "class/service/GetComicBasicInfoService.h"
#include "class/common/AppServices.h"
#include "class/store/ComicCache.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/ViewController.h"

using platform::Value;

namespace {

bool gWasOffline = false;  // main thread only
ReadComicManager::ReaderMaker gPagedReaderMaker = nullptr;
ReadComicManager::ReaderMaker gStripReaderMaker = nullptr;

constexpr const char* kComicArchiveKey = "comic";
constexpr const char* kChapterArchiveKey = "chapter";

}  // namespace

bool ReadComicManager::wasOffline() { return gWasOffline; }
void ReadComicManager::setWasOfflineForTests(bool v) { gWasOffline = v; }

// ---- Creation ---------------------------------------------------------------------------------------

void ReadComicManager::setReaderMakers(ReaderMaker pagedReader, ReaderMaker stripReader) {
    gPagedReaderMaker = pagedReader;
    gStripReaderMaker = stripReader;
}

std::shared_ptr<platform::ViewController> ReadComicManager::initReaderWithComicId_chapterId_pageId(
    const Text& comicId, const Text& chapterId, const Text& pageId) {
    auto config = UserConfig::shareUserConfigInstance();
    const bool strip = config && config->isJuanZhiModel();
    ReaderMaker maker = strip ? gStripReaderMaker : gPagedReaderMaker;
    if (maker) return maker(comicId, chapterId, pageId);
    if (strip) return ReelReadViewController2::initWithComicId_chapterId_pageId(comicId, chapterId, pageId);
    return ReadHomePageController2::initWithComicId_chapterId_pageId(comicId, chapterId, pageId);
}

std::shared_ptr<ReadComicManager> ReadComicManager::initWithComicId_ChapterId_pageId(const Text& comicId,
                                                                                    const Text& chapterId,
                                                                                    const Text& pageId) {
    auto m = std::make_shared<ReadComicManager>();
    m->comicId_ = comicId;
    m->chapterId_ = chapterId;
    m->pageId_ = pageId;
    m->pm_ = PersistenceManager::sharePersistenceManagerObj();
    m->dm_ = m->pm_ ? m->pm_->databaseManager2() : nullptr;
    m->getComicBasicInfoService_ = GetComicBasicInfoService::init();
    std::weak_ptr<ReadComicManager> weak = m;
    kBuyCoinSuccess.observe(std::static_pointer_cast<void>(m), [weak](const ChaptersBought& bought) {
        if (auto self = weak.lock()) self->buySuccess(bought);
    });
    // A chapter whose download finishes while the reader is open is read from its files from then on.
    kDownloadFinish.observe(std::static_pointer_cast<void>(m), [weak](const DownloadChange& change) {
        if (auto self = weak.lock()) self->chaptersNotDownloaded_.erase(change.chapterId);
    });
    return m;
}

ReadComicManager::~ReadComicManager() {
    // Loaders still running finish on their own; marked dropped and without a delegate they deliver
    // nothing, and their pictures are let go now.
    for (auto& loader : pageCache_) {
        loader->setDelegate({});
        loader->cancelLoadPage();
    }
    if (getComicBasicInfoService_) {
        getComicBasicInfoService_->setDelegate({});
        getComicBasicInfoService_->cancelRequest();
    }
    for (auto& service : getChapterInfoServiceArray_) service->cancelRequest();
    if (buyChapterService_ && buyChapterService_->runningTransferCount() > 0) {
        buyChapterService_->cancelRequest();
        // The cancelled purchase reports nothing, so its busy indicator would stay up for good.
        if (auto app = AppServices::shared()) app->closeLumo();
    }
    platform::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
}

void ReadComicManager::WithComicId_ChapterId_pageId(const Text& comicId, const Text& chapterId, const Text& pageId) {
    comicId_ = comicId;
    chapterId_ = chapterId;
    pageId_ = pageId;
}

// ---- Helpers ----------------------------------------------------------------------------------------

std::shared_ptr<Chapter1> ReadComicManager::chapterAt(int64_t index) const {
    if (!comic_ || index < 0 || index >= int64_t(comic_->chapterList().size())) return nullptr;
    return comic_->chapterList()[size_t(index)];
}

std::shared_ptr<Chapter1> ReadComicManager::chapterWithId(const Text& chapterId) const {
    if (!comic_ || !chapterId) return nullptr;
    for (const auto& chapter : comic_->chapterList())
        if (chapter && chapter->chapterId() == chapterId) return chapter;
    return nullptr;
}

bool ReadComicManager::chapterIsDownloaded(const Text& chapterId) const {
    if (!dm_ || !chapterId) return false;
    if (chaptersNotDownloaded_.count(*chapterId)) return false;
    auto record = dm_->inMainGetDownloadChapterWithChapterId(chapterId);
    const bool downloaded = record && record->isFinishDownload();
    if (!downloaded) chaptersNotDownloaded_.insert(*chapterId);
    return downloaded;
}

void ReadComicManager::updateChapterIndex() {
    if (!chapterId_) {
        chapterIndex_ = 0;
        return;
    }
    if (auto chapter = chapterWithId(chapterId_)) chapterIndex_ = chapter->index();
}

void ReadComicManager::updatePageIndexFromPageId() { updatePageIndexFromPageIdIn(pageList_); }

void ReadComicManager::updatePageIndexFromPageIdIn(const std::optional<Page1::List>& pages) {
    const int64_t count = pages ? int64_t(pages->size()) : 0;
    if (pageId_ == std::optional<std::string>(kFirstPage)) {
        pageIndex_ = 0;
    } else if (pageId_ == std::optional<std::string>(kLastPage)) {
        pageIndex_ = count > 0 ? count - 1 : 0;
    } else if (pages && pageId_) {
        for (const auto& page : *pages)
            if (page && page->pageId() == pageId_) {
                pageIndex_ = page->index();
                break;
            }
    }
}

void ReadComicManager::rebuildIndexMap() {
    if (comic_) comic_->rebuildIndexMap();
}

void ReadComicManager::setPageList_forChapter(const std::shared_ptr<Chapter1>& chapter,
                                              std::optional<Page1::List> pages) {
    if (!chapter) return;
    const int64_t count = pages ? int64_t(pages->size()) : 0;
    chapter->setPageList(std::move(pages));
    // The detail reply announces a page count; the real list may hold another. The flat index follows
    // the real list, so that the strip window never points past a chapter's pages.
    if (chapter->imageCount() != count) {
        chapter->setImageCount(count);
        rebuildIndexMap();
    }
}

// ---- Comic --------------------------------------------------------------------------------------------

void ReadComicManager::getIsOnlineComic() {
    if (chapterIsDownloaded(chapterId_)) {
        isOnlineComic_ = false;
        gWasOffline = true;
        return;
    }
    if (gWasOffline) {
        if (auto app = AppServices::shared()) app->openLumoView_DelayTime(kOnlineReadingNotice, 1);
    }
    gWasOffline = false;
    isOnlineComic_ = true;
}

void ReadComicManager::loadComic() {
    getIsOnlineComic();
    if (!isOnlineComic_) {
        loadLocalComicInfo();
        return;
    }
    comicReadIn_ = LoginGeneration::current();
    if (comicId_) comic_ = ComicCache::shareComicCacheObj()->getComicWithComicId(*comicId_);
    if (comic_) {
        if (auto d = delegate()) d->comicInfoFinishEdWithError(std::nullopt);
        return;
    }
    loadOnlineComicInfo();
}

void ReadComicManager::loadOnlineComicInfo() {
    if (!getComicBasicInfoService_) getComicBasicInfoService_ = GetComicBasicInfoService::init();
    getComicBasicInfoService_->setComicId(comicId_);
    getComicBasicInfoService_->setChapterId(chapterId_);
    getComicBasicInfoService_->setPageId(pageId_);
    getComicBasicInfoService_->setLogin(loginInUse());
    getComicBasicInfoService_->asynchronousRequestWithDelegate(
        std::static_pointer_cast<HttpBaseServiceDelegate>(shared_from_this()));
}

void ReadComicManager::loadLocalComicInfo() {
    const std::string path = PersistenceManager::comicInfoFileWithComicId(comicId_.value_or(std::string()));
    comicReadIn_ = LoginGeneration::current();
    comic_ = comicId_ ? PersistenceManager::loadObjectWithKey_fromFile<Comic1>(kComicArchiveKey, path) : nullptr;
    auto d = delegate();
    if (!d) return;
    // A finished download without its comic file cannot be read: the reader shows its failure view
    // rather than an empty comic.
    if (!comic_)
        d->comicInfoFinishEdWithError(
            ReadComicError::make(ReadComicError::kMissingComicFile, "comicInfo.txt missing or unreadable: " + path));
    else
        d->comicInfoFinishEdWithError(std::nullopt);
}

std::shared_ptr<Comic1> ReadComicManager::parseComicData(const Value& reply) const {
    return Comic1::initWithDetailReply(reply, comicId_);
}

std::optional<Page1::List> ReadComicManager::parseChapterData(const Value& reply) {
    return Page1::pageListWithChapterReply(reply);
}

void ReadComicManager::removeComicCache() {
    if (!comicId_) return;
    ComicCache::shareComicCacheObj()->removeCacheComicWithComicId(*comicId_);
    Utility::removeJsonCacheWithComicId_withChapterID(*comicId_, std::nullopt);
}

// ---- Chapters -----------------------------------------------------------------------------------------

bool ReadComicManager::askAgainForLoginInUse() {
    if (!isOnlineComic_ || !comic_ || comicReadIn_.isCurrent()) return false;
    for (const auto& chapter : comic_->chapterList()) setPageList_forChapter(chapter, std::nullopt);
    pageList_.reset();
    // The answer's login is the one in use now; a second step before it comes asks nothing more.
    comicReadIn_ = LoginGeneration::current();
    askingAgainForLogin_ = true;
    loadOnlineComicInfo();
    return true;
}

void ReadComicManager::load() {
    auto self = shared_from_this();  // the delegate may drop this data source while it is told
    getIsOnlineComic();
    if (askAgainForLoginInUse()) return;
    updateChapterIndex();
    auto chapter = chapterAt(chapterIndex_);
    auto d = delegate();
    if (chapter && chapter->pageList() && d && d->isReelReadController()) {
        // The page asked for, not the one read before: a chapter picked from the list opens at its start.
        updatePageIndexFromPageIdIn(chapter->pageList());
        d->comicInfoLoadDidFinishedWithError(std::nullopt);
        return;
    }
    if (isOnlineComic_) {
        if (comic_ && !comic_->chapterList().empty() && !isReadOrNotRead_comicDTO(chapter, comic_)) return;
        loadOnlineChapterInfo(chapterId_);
        return;
    }
    loadLocalChapterInfo(chapterId_);
    if (auto dd = delegate()) dd->comicInfoLoadDidFinishedWithError(std::nullopt);
}

void ReadComicManager::loadOnlineChapterInfo(const Text& chapterId) {
    // Requests whose cache answer came first and whose refresh has ended are let go here.
    std::erase_if(getChapterInfoServiceArray_, [](const std::shared_ptr<GetChapterInfoService>& s) {
        return s->isReturnFinish() && s->runningTransferCount() == 0;
    });
    auto service = GetChapterInfoService::init();
    service->setComicId(comicId_);
    service->setChapterId(chapterId);
    service->setImgtype("1");
    // Held before the send: a cached reply is reported before the send returns.
    getChapterInfoServiceArray_.push_back(service);
    service->setLogin(loginInUse());
    service->sendAsynRequestAndCacheWithDelegate_isRefresh(
        std::static_pointer_cast<HttpBaseServiceDelegate>(shared_from_this()), isOnlineComic_);
}

void ReadComicManager::loadLocalChapterInfo(const Text& chapterId) {
    const std::string path = PersistenceManager::chapterInfoFileWithComicId_chapterId(
        comicId_.value_or(std::string()), chapterId.value_or(std::string()));
    auto pages = PersistenceManager::loadObjectsWithKey_fromFile<Page1>(kChapterArchiveKey, path);
    Page1::List list;
    if (pages)
        for (auto& page : *pages)
            if (page) list.push_back(page);
    pageList_ = std::move(list);
    setPageList_forChapter(chapterWithId(chapterId), pageList_);
    updatePageIndexFromPageId();
}

// ---- Replies ------------------------------------------------------------------------------------------

void ReadComicManager::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                           const std::optional<platform::HttpError>& error) {
    if (!service) return;
    auto self = shared_from_this();
    if (getComicBasicInfoService_ && service.get() == static_cast<HttpBaseService*>(getComicBasicInfoService_.get())) {
        comicDetailDidFinish(error);
    } else if (buyChapterService_ && service.get() == static_cast<HttpBaseService*>(buyChapterService_.get())) {
        purchaseDidFinish(error);
    } else if (purchaseRecheck_ && service == purchaseRecheck_) {
        purchaseRechecked(error);
    } else if (auto chapter = std::dynamic_pointer_cast<GetChapterInfoService>(service)) {
        if (std::find(staleRefetches_.begin(), staleRefetches_.end(), chapter) != staleRefetches_.end())
            staleChapterDidFinish(chapter, error);
        else
            chapterDidFinish(chapter, error);
    }
}

void ReadComicManager::comicDetailDidFinish(const std::optional<platform::HttpError>& error) {
    // A comic asked for again for the login in use that does not come is told as the chapter turned to
    // failing, with the reader's retry: the comic itself was opened long ago.
    const bool askedAgain = std::exchange(askingAgainForLogin_, false);
    if (error) {
        if (auto d = delegate()) {
            if (askedAgain)
                d->comicInfoLoadDidFinishedWithError(ReadComicError::fromHttp(*error));
            else
                d->comicInfoFinishEdWithError(ReadComicError::fromHttp(*error));
        }
        return;
    }
    comic_ = parseComicData(getComicBasicInfoService_->data());
    // Its chapters' buy states are those of the login that asked for it.
    comicReadIn_ = getComicBasicInfoService_->sentInLogin();
    updateChapterIndex();
    if (comic_) ComicCache::shareComicCacheObj()->cacheComic(comic_, comicReadIn_);
    if (comic_ && !comic_->chapterList().empty() && !isReadOrNotRead_comicDTO(chapterAt(chapterIndex_), comic_))
        return;
    if (!comic_) {
        if (auto d = delegate())
            d->comicInfoFinishEdWithError(ReadComicError::make(ReadComicError::kNoComic, "the detail reply held no comic"));
        return;
    }
    if (auto d = delegate()) d->comicInfoFinishEdWithError(std::nullopt);
    // In the all-chapters mode the strip reader fetches this chapter with its neighbours and counts the
    // reports as its steps: a report of its own here would end that load a chapter early.
    if (isDwonLoadingAllChapter_) return;
    // The chapter asked for at the opening may still be on its way: its answer finds the comic now. A
    // second ask would answer again later and put the reader back where it opened, after the person
    // has turned on.
    if (chapterRequestUnderway(chapterId_)) return;
    loadOnlineChapterInfo(chapterId_);
}

bool ReadComicManager::chapterRequestUnderway(const Text& chapterId) const {
    return std::any_of(getChapterInfoServiceArray_.begin(), getChapterInfoServiceArray_.end(), [&](const auto& s) {
        return s->chapterId() == chapterId && !s->isReturnFinish() && s->runningTransferCount() > 0;
    });
}

void ReadComicManager::chapterDidFinish(const std::shared_ptr<GetChapterInfoService>& service,
                                        const std::optional<platform::HttpError>& error) {
    // A cache answer whose refresh is still under way stays held, so the refresh can rewrite the cache.
    const bool refreshing = service->isReturnFinish() && service->runningTransferCount() > 0;
    if (!refreshing) std::erase(getChapterInfoServiceArray_, service);
    if (const auto& id = service->chapterId(); id && !error) {
        if (service->isReturnFinish())
            chaptersFromCache_.insert(*id);
        else
            chaptersFromCache_.erase(*id);
    }
    // Outside the all-chapters load the reader waits for the chapter it asked for last. A slower reply
    // for a chapter it has turned away from since would otherwise land after the new chapter's and put
    // the old chapter's pages under the new chapter: it only keeps its pages for its own chapter.
    if (!isDwonLoadingAllChapter_ && service->chapterId() != chapterId_) {
        if (error) return;
        if (auto pages = parseChapterData(service->chapterData()))
            setPageList_forChapter(chapterWithId(service->chapterId()), std::move(pages));
        return;
    }
    if (error) {
        if (auto d = delegate()) d->comicInfoLoadDidFinishedWithError(ReadComicError::fromHttp(*error));
        return;
    }
    auto pages = parseChapterData(service->chapterData());
    auto chapter = chapterWithId(service->chapterId());
    if (!pages) {
        // A reply that is no page list: the chapter has no pages (the flat index drops them) and the
        // reader hears a failure instead of an empty chapter.
        pageList_.reset();
        setPageList_forChapter(chapter, std::nullopt);
        if (auto d = delegate())
            d->comicInfoLoadDidFinishedWithError(
                ReadComicError::make(ReadComicError::kMalformedChapterReply, "the chapter reply held no page list"));
        return;
    }
    pageList_ = pages;
    setPageList_forChapter(chapter, std::move(pages));
    updatePageIndexFromPageId();
    if (auto d = delegate()) d->comicInfoLoadDidFinishedWithError(std::nullopt);
}

// ---- Purchases made elsewhere ---------------------------------------------------------------------------

void ReadComicManager::buySuccess(const ChaptersBought& bought) {
    if (!comic_ || (comicId_ && bought.comicId != *comicId_)) return;
    const auto& chapters = comic_->chapterList();
    for (int64_t k : bought.chapterIndexes) {
        // An index outside the chapter list names no chapter of this comic.
        if (k < 0 || k >= int64_t(chapters.size()) || !chapters[size_t(k)]) continue;
        chapters[size_t(k)]->setIs_view(1);
        chapters[size_t(k)]->setBuyed(1);
    }
    // A reader left open across a logout and another login holds the earlier login's chapters: its copy
    // is not written back over the new login's.
    ComicCache::shareComicCacheObj()->cacheComic(comic_, comicReadIn_);
}

void ReadComicManager::buySuccessAndRefreshChapterDataWithArray(const std::optional<std::vector<int64_t>>& indexes) {
    if (!comic_) return;
    const auto& chapters = comic_->chapterList();
    if (indexes) {
        for (int64_t k : *indexes)
            if (k >= 0 && k < int64_t(chapters.size()) && chapters[size_t(k)]) chapters[size_t(k)]->setIs_view(1);
    } else {
        for (const auto& chapter : chapters)
            if (chapter && chapter->type() == 3) chapter->setIs_view(1);
    }
    ComicCache::shareComicCacheObj()->cacheComic(comic_, comicReadIn_);
}
