// The data source's window of page loaders and the strip reader's all-chapters mode.
#include <algorithm>
#include "class/store/ShelfSession.h"
#include <climits>

#include "class/common/Utility.h"
#include "class/reader/ReadComicManager.h"
#include "class/service/GetChapterInfoService.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/Log.h"

namespace {

// Pages are matched by id, not by object, so a loader survives when its page list is replaced by
// equal pages. Two missing ids also compare equal, so callers must check that a matching loader is
// not already taken.
bool samePage(const std::shared_ptr<PageDownloadManager>& loader, const std::shared_ptr<Page1>& page) {
    return loader && page && loader->pageId() == page->pageId();
}

}  // namespace

// Moves the paged reader to page a of the current chapter. A window of up to five pages is built
// around it, reusing cached loaders where the page id matches. Loaders that fall out are
// cancelled, idle ones are started, and pages already loaded are told to the reader again. An
// index outside the page list is ignored and leaves the present window as it was.
void ReadComicManager::getPageWithIndex_WihtBool(int64_t a, bool reload) {
    if (!pageList_) return;
    const int64_t count = int64_t(pageList_->size());
    if (a < 0 || a >= count) return;
    const int64_t p = pageIndex_;
    std::vector<int64_t> wanted{a};
    // The order of this list becomes the order in which loaders start, so the asked page comes
    // first and then the side the reader is moving toward. With 20 pages, going from 10 back to 9
    // gives 9, 8, 7, 10, 11; going from 10 on to 11 gives 11, 12, 13, 10, 9. Asking for the same
    // page again takes the forward order.
    if (a < p) {
        if (a >= 2) wanted.push_back(a - 1);
        if (a >= 3) wanted.push_back(a - 2);
        if (a + 1 < count) wanted.push_back(a + 1);
        if (a + 2 < count) wanted.push_back(a + 2);
    } else {
        if (a + 1 < count) wanted.push_back(a + 1);
        if (a + 2 < count) wanted.push_back(a + 2);
        if (a >= 2) wanted.push_back(a - 1);
        if (a >= 3) wanted.push_back(a - 2);
    }
    std::vector<std::shared_ptr<PageDownloadManager>> window;
    auto self = std::static_pointer_cast<PageDownloadManagerDelegate>(shared_from_this());
    for (int64_t index : wanted) {
        const auto& page = (*pageList_)[size_t(index)];
        if (!page) continue;
        std::shared_ptr<PageDownloadManager> found;
        for (auto& loader : pageCache_) {
            loader->setIsNotOnlineAndNotCurrentPage(false);
            // A loader already placed in the new window is passed over, so two pages with equal
            // ids never share one loader.
            if (samePage(loader, page) && std::find(window.begin(), window.end(), loader) == window.end()) {
                found = loader;
                break;
            }
        }
        if (!found) {
            std::optional<std::string> file;
            // A local file is named only when a downloaded chapter is read. Online the loader gets
            // none, and refetchStaleChapter depends on that to tell the two cases apart.
            if (!isOnlineComic_)
                file = PersistenceManager::pageFileWithComicId_chapterId_pageId(
                    comicId_.value_or(std::string()), chapterId_.value_or(std::string()),
                    page->pageId().value_or(std::string()));
            found = PageDownloadManager::initWithComicId_chapterId_page_localFile_delegate(comicId_, chapterId_, page,
                                                                                           file, self);
        }
        window.push_back(found);
    }
    // Stored only after the old value has decided the direction above. staleChapterDidFinish uses
    // it later to load the same place again.
    pageIndex_ = a;
    // Must come before startIdleLoaders: it installs the new window and, on a reload, clears the
    // flags that would make startIdleLoaders skip the loaders kept.
    replaceWindow(std::move(window), reload);
    startIdleLoaders((*pageList_)[size_t(a)], reload);
    // Pages already loaded are told again at once, so the paged reader redraws what it has.
    auto d = delegate();
    if (!d) return;
    auto keep = shared_from_this();
    // A copy, because the reader may ask for another page while it is being told, which replaces
    // pageCache_ and would break a loop running over it.
    const auto finished = pageCache_;
    for (const auto& loader : finished) {
        if (!loader->isLoadFinish()) continue;
        d->pageLoadDidFinishedWithPage_tucao_pageIndex_WithIMG_WithStatus(
            loader->imageData(), loader->tucao(), loader->page() ? loader->page()->index() : 0, loader->imageWebp(),
            reload);
    }
}

// The strip reader's counterpart of getPageWithIndex_WihtBool: a counts pages over the whole
// comic, so one window can span several chapters. Each entry is resolved to a chapter and a page,
// and entries whose chapter has no page list yet are skipped rather than treated as an error.
void ReadComicManager::getPageWithTotalIndex_WihtBool(int32_t a, bool reload) {
    if (!comic_) return;
    comic_->initIndexMap();
    if (!comic_->im()) return;
    const int64_t count = int64_t(comic_->im()->size());
    if (a < 0 || a >= count) return;
    // The entries are taken out now, as values: a delegate call below may rebuild the index.
    std::vector<IndexMap> wanted{(*comic_->im())[size_t(a)]};
    // The order here does not depend on direction: 10 gives 10, 8, 9, 11, 12, and 0 gives 0, 1, 2.
    // The sums are made in 64 bits so that a + 2 cannot overflow near the top of the int32_t
    // range.
    for (int64_t n : {int64_t(a) - 2, int64_t(a) - 1, int64_t(a) + 1, int64_t(a) + 2})
        if (n >= 0 && n < count) wanted.push_back((*comic_->im())[size_t(n)]);

    // The page of an entry, looked up with every step bounds-checked.
    auto pageAt = [&](const IndexMap& entry, std::shared_ptr<Chapter1>* chapterOut) -> std::shared_ptr<Page1> {
        auto chapter = chapterAt(entry.chapterIndex());
        if (!chapter || !chapter->pageList() || chapter->pageList()->empty()) return nullptr;
        const auto& pages = *chapter->pageList();
        if (entry.pageIndex() < 0 || size_t(entry.pageIndex()) >= pages.size()) return nullptr;
        // Written only once the page index has proved valid; the callers go by the returned page
        // and ignore the chapter when that is null.
        if (chapterOut) *chapterOut = chapter;
        return pages[size_t(entry.pageIndex())];
    };

    const auto d = delegate();
    const bool stripReader = d && d->isReelReadController();
    auto self = std::static_pointer_cast<PageDownloadManagerDelegate>(shared_from_this());
    std::vector<std::shared_ptr<PageDownloadManager>> window;
    for (const IndexMap& entry : wanted) {
        std::shared_ptr<Chapter1> chapter;
        auto page = pageAt(entry, &chapter);
        if (!page) continue;
        std::shared_ptr<PageDownloadManager> found;
        for (auto& loader : pageCache_) {
            if (samePage(loader, page) && std::find(window.begin(), window.end(), loader) == window.end()) {
                found = loader;
                break;
            }
        }
        if (!found) {
            // The strip can show downloaded and online chapters side by side, so it asks for each
            // chapter separately; isOnlineComic_ is one answer for the whole data source.
            const bool downloaded = stripReader ? chapterIsDownloaded(chapter->chapterId()) : !isOnlineComic_;
            std::optional<std::string> file;
            if (downloaded)
                file = PersistenceManager::pageFileWithComicId_chapterId_pageId(
                    comicId_.value_or(std::string()), chapter->chapterId().value_or(std::string()),
                    page->pageId().value_or(std::string()));
            found = PageDownloadManager::initWithComicId_chapterId_page_localFile_delegate(
                comicId_, chapter->chapterId(), page, file, self);
            // The size is set while the loader is still unstarted, since the page is decoded at
            // it. Loaders taken from the cache keep the size they were given when created.
            if (d) {
                const auto [width, height] = d->pagePictureDrawnPixels(*page);
                found->setDrawnPixelSize(width, height);
            }
        }
        window.push_back(found);
    }
    totalIndex_ = a;
    replaceWindow(std::move(window), reload);
    // The first wanted entry is the asked page, which makes it the current one for the network
    // rule in startIdleLoaders.
    startIdleLoaders(pageAt(wanted.front(), nullptr), reload);
    auto dd = delegate();
    if (!dd) return;
    auto keep = shared_from_this();
    const auto finished = pageCache_;
    for (const auto& loader : finished) {
        if (!loader->isLoadFinish()) continue;
        dd->pageLoadDidFinishedWithPage_tucao_pageId_WithIMG_WithStatus(loader->imageData(), loader->tucao(),
                                                                        loader->pageId(), loader->imageWebp(), false);
    }
}

// Installs the new window and lets go of the loaders no longer in it. Moving from pages 8 to 12 on
// to 9 to 13 cancels the loader of 8 and leaves 9 to 12 undisturbed, whether running or finished,
// unless a reload is asked for.
void ReadComicManager::replaceWindow(std::vector<std::shared_ptr<PageDownloadManager>> window, bool reload) {
    for (auto& loader : pageCache_) {
        if (std::find(window.begin(), window.end(), loader) != window.end()) continue;
        // The delegate goes first, so nothing that cancelling sets off can be reported for a page
        // that has left the window.
        loader->setDelegate({});
        loader->cancelLoadPage();
    }
    pageCache_ = std::move(window);
    if (reload)
        for (auto& loader : pageCache_) {
            loader->setIsLoading(false);
            loader->setIsLoadFinish(false);
        }
}

// Starts the window's loaders in window order, leaving alone those running or finished. A null
// current page means that no loader counts as the page on screen.
void ReadComicManager::startIdleLoaders(const std::shared_ptr<Page1>& current, bool reload) {
    const std::optional<std::string> currentId = current ? current->pageId() : std::nullopt;
    for (auto& loader : pageCache_) {
        if (loader->isLoading() || loader->isLoadFinish()) continue;
        // Cleared before it is decided afresh: a kept loader may still carry the mark from when
        // its page was only a neighbour.
        loader->setIsNotOnlineAndNotCurrentPage(false);
        // While a downloaded chapter is read, only the page on screen may fall back on the network.
        if (!isOnlineComic_ && (!current || loader->pageId() != currentId)) loader->setIsNotOnlineAndNotCurrentPage(true);
        loader->startLoadPage(reload);
    }
}

void ReadComicManager::pageDownloadDidFinished_WithImg_error_WithStatus(
    const std::shared_ptr<PageDownloadManager>& loader, const std::shared_ptr<const platform::Image>& image,
    const std::optional<ReadComicError>& error, bool status) {
    if (!loader) return;
    // When the refetch takes the failure over, the reader hears nothing yet. Either new loaders
    // replace the failed ones, or staleChapterDidFinish reports the failure at the end.
    if (error && refetchStaleChapter(loader)) return;
    auto d = delegate();
    if (!d) return;
    auto keep = shared_from_this();  // the reader may drop this data source while it is told
    PageBytes data = error ? nullptr : loader->imageData();
    std::optional<TucaoList> tucao = error ? std::nullopt : loader->tucao();
    const auto& page = loader->page();
    d->pageLoadDidFinishedWithPage_tucao_pageIndex_WithIMG_WithStatus(data, tucao, page ? page->index() : 0, image,
                                                                      status);
    d->pageLoadDidFinishedWithPage_tucao_pageId_WithIMG_WithStatus(data, tucao, loader->pageId(), image, status);
}

// Reports through the ordinary completion path, so the failure passes refetchStaleChapter once
// more. After a failed refetch the chapter is still in chaptersRefetched_ with no request running,
// so that check lets the error through to the reader.
void ReadComicManager::tellPageFailed(const std::shared_ptr<PageDownloadManager>& loader) {
    pageDownloadDidFinished_WithImg_error_WithStatus(
        loader, nullptr, ReadComicError::make(ReadComicError::kPageLoadFailed, "the page's picture could not be read"),
        false);
}

// Decides whether a failed picture may be due to outdated addresses in a cached chapter reply, and
// if so asks for the chapter again. Returns true when the failure is to be held back. Failures not
// of the address, pages with a local file and chapters that did not come from the cache do not
// qualify.
bool ReadComicManager::refetchStaleChapter(const std::shared_ptr<PageDownloadManager>& loader) {
    const auto& id = loader->chapterId();
    if (!id || !loader->addressFailed() || loader->localFile() || !chaptersFromCache_.count(*id)) return false;
    // Already fetched again (or being fetched): the failure is real, or told once the fetch ends.
    if (chaptersRefetched_.count(*id)) {
        // If three pages of one chapter fail in turn, the first sends the request and the other
        // two end here with true while it runs, so only one request goes out.
        for (auto& s : staleRefetches_)
            if (s->chapterId() == id) return true;
        return false;
    }
    chaptersRefetched_.insert(*id);
    platform::logf(platform::LogLevel::Info,
                   "reader: the pictures of chapter %s were refused or not found; fetching the chapter again", id->c_str());
    // Asked of the network alone. The cached reply stays until a fresh one replaces it: a refusal may
    // only mean the service is down, and the chapter must still open from the cache then.
    auto service = GetChapterInfoService::init();
    service->setComicId(comicId_);
    service->setChapterId(id);
    service->setImgtype("1");
    // Listed before the request is sent, since being in this list is what marks the fetch as
    // running for the check above.
    staleRefetches_.push_back(service);
    service->setLogin(loginInUse());
    service->asynchronousRequestWithDelegate(std::static_pointer_cast<HttpBaseServiceDelegate>(shared_from_this()));
    return true;
}

void ReadComicManager::staleChapterDidFinish(const std::shared_ptr<GetChapterInfoService>& service,
                                             const std::optional<platform::HttpError>& error) {
    auto keep = shared_from_this();
    // Removed before any failure is told below; otherwise refetchStaleChapter would take the fetch
    // for still running and swallow those failures.
    std::erase(staleRefetches_, service);
    const Text id = service->chapterId();
    std::optional<Page1::List> pages;
    if (!error) pages = parseChapterData(service->chapterData());
    if (pages && !pages->empty()) {
        // The chapter now counts as fresh, so a later picture failure in it goes straight to the
        // reader instead of starting another fetch.
        chaptersFromCache_.erase(id.value_or(std::string()));
        // Copied here before the list is moved into the chapter on the next line; the two cannot
        // change places. A chapter the reader has left does not touch the current page list.
        if (id == chapterId_) pageList_ = pages;
        setPageList_forChapter(chapterWithId(id), std::move(pages));
        // The chapter's loaders hold the old pages: they go, and the window loads the new ones.
        std::vector<std::shared_ptr<PageDownloadManager>> kept;
        for (auto& loader : pageCache_) {
            // An unfinished loader must leave the cache: the window matches by page id, and would
            // pick it again with its old page instead of building one from the fresh list.
            if (loader->chapterId() == id && !loader->isLoadFinish()) {
                loader->setDelegate({});
                loader->cancelLoadPage();
                continue;
            }
            kept.push_back(loader);
        }
        pageCache_ = std::move(kept);
        auto d = delegate();
        if (d && d->isReelReadController())
            getPageWithTotalIndex_WihtBool(totalIndex_, true);
        else if (id == chapterId_)
            getPageWithIndex_WihtBool(pageIndex_, true);
        return;
    }
    // Fetching it again did not help: the pages that failed say so now.
    const auto failed = pageCache_;
    // Loaders still running are left to report for themselves. The loop runs over a copy because
    // telling the reader can change the window.
    for (auto& loader : failed)
        if (loader->chapterId() == id && !loader->isLoadFinish() && !loader->isLoading()) tellPageFailed(loader);
    // The service not reached (down, say): nothing was learnt of the addresses, so a later failure of the
    // chapter's pictures (a retry once the service is back) may fetch it again. Forgotten only now: the
    // failures just told would otherwise each start that fetch at once.
    if (error && (error->code == platform::kHttpErrorCannotConnectToHost || error->code == platform::kHttpErrorTimedOut ||
                  error->code == platform::kHttpErrorCannotFindHost ||
                  error->code == platform::kHttpErrorNetworkConnectionLost ||
                  error->code == platform::kHttpErrorNotConnectedToInternet))
        chaptersRefetched_.erase(id.value_or(std::string()));
}

// ---- All-chapters mode ---------------------------------------------------------------------------------

void ReadComicManager::loadAllChapter() {
    isDwonLoadingAllChapter_ = true;
    if (askAgainForLoginInUse()) return;
    if (dm_) {
        for (const auto& record : dm_->inMainGetAllDownloadChapterWichComicID(comicId_))
            if (record && record->isFinishDownload()) loadLocalChapterInfo(record->chapterId());
    }
    // Done before the range below is worked out, as that is centred on chapterIndex_.
    updateChapterIndex();
    toDownLoadChapterIndexs_.clear();
    if (comic_ && !comic_->chapterList().empty()) {
        const std::string cate = comic_->cate_id().value_or(std::string());
        const int64_t reach = (cate == "绘本" || cate == "四格多格") ? 6 : 3;
        const int64_t last = int64_t(comic_->chapterList().size()) - 1;
        // Clamped to the chapter list: with 20 chapters, index 1 and a reach of 3, it runs from 0
        // to 4.
        for (int64_t i = std::max<int64_t>(0, chapterIndex_ - reach); i <= std::min(last, chapterIndex_ + reach); ++i) {
            auto chapter = chapterAt(i);
            // Only a list never set counts as missing; a chapter whose list is set but empty is
            // not queued.
            if (chapter && !chapter->pageList()) toDownLoadChapterIndexs_.push_back(i);
        }
    }
    // Without a network the queue is left unused and the reader is told the load is finished, so
    // it works with the chapters that have pages.
    if (!toDownLoadChapterIndexs_.empty() && Utility::isExistenceNetwork()) {
        currentLoadChapterIndex_ = 0;
        loadChapterFromServer();
        return;
    }
    // Lies past the end of the queue, so a later loadChapterFromServer finds no step to run.
    currentLoadChapterIndex_ = INT32_MAX;
    if (auto d = delegate()) d->comicInfoLoadDidFinishedWithError(std::nullopt);
}

// Requests the one chapter at the current step and does not advance the step itself. With {4, 5,
// 7} queued, step 2 loads chapter index 7, while step 3 reports kNoChapter.
void ReadComicManager::loadChapterFromServer() {
    std::shared_ptr<Chapter1> chapter;
    if (currentLoadChapterIndex_ >= 0 && size_t(currentLoadChapterIndex_) < toDownLoadChapterIndexs_.size())
        chapter = chapterAt(toDownLoadChapterIndexs_[size_t(currentLoadChapterIndex_)]);
    if (!chapter) {
        if (auto d = delegate())
            d->comicInfoLoadDidFinishedWithError(
                ReadComicError::make(ReadComicError::kNoChapter, "no chapter at this step of the chapter loading"));
        return;
    }
    loadOnlineChapterInfo(chapter->chapterId());
}
