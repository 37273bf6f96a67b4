// The paged reader: set-up, the data source's reports, the flat page index, turns, jumps and the
// loading overlay.
#include "class/common/Notices.h"
#include "class/reader/ReadHomePageController2.h"

#include <algorithm>
#include <utility>

#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/common/UserConfig.h"
#include "class/common/Utility.h"
#include "class/model/Chapter1.h"
#include "class/model/ChapterInfoDTO.h"
#include "class/model/Comic1.h"
#include "class/model/BookMarkDTO.h"
#include "class/model/ComicInfoDTO.h"
#include "class/model/User.h"
#include "class/model/Page1.h"
#include "class/reader/AdjustLuminanceView.h"
#include "class/reader/ChapterManager.h"
#include "class/reader/ComicViewManager.h"
#include "class/reader/TuCaoMenuView.h"
#include "class/reader/GuideView.h"
#include "class/reader/LoadingView.h"
#include "class/reader/MenuView.h"
#include "class/reader/PictureImageView.h"
#include "class/reader/PictureScrollView.h"
#include "class/reader/ReadComicManager.h"
#include "class/common/AppServices.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Image.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Reachability.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/ProgressView.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Slider.h"

using namespace platform;

namespace {

// The loading progress of the first page arrivals, shared by every paged reader (one is open at a time).
double gProgressCounter = 1.0;
bool gFirstArrivalsDone = false;

}  // namespace

void ReadHomePageController2::resetLoadingProgressForTests() {
    gProgressCounter = 1.0;
    gFirstArrivalsDone = false;
}

// ---- Creation -----------------------------------------------------------------------------------------

ReadHomePageController2::ReadHomePageController2() = default;

std::shared_ptr<ReadHomePageController2> ReadHomePageController2::initWithComicId_chapterId_pageId(
    const Text& comicId, const Text& chapterId, const Text& pageId) {
    auto c = std::make_shared<ReadHomePageController2>();
    c->comicId_ = comicId;
    c->chapterId_ = chapterId;
    c->pageId_ = pageId;
    c->currentMenuViewShowState_ = false;
    c->pm_ = PersistenceManager::sharePersistenceManagerObj();
    c->newDm_ = c->pm_ ? c->pm_->databaseManager2() : nullptr;
    c->comicDTO_ = ComicInfoDTO::init();
    c->readPageCount_ = 0;
    auto data = AppGlobalData::shareAppGlobalData();
    c->user_ = data->user();
    return c;
}

ReadHomePageController2::~ReadHomePageController2() {
    // The data source may outlive this controller for a moment (a report on its way): it must not call back.
    if (readComicManager_) readComicManager_->setDelegate({});
}

std::shared_ptr<ReadHomePageController2> ReadHomePageController2::self() {
    return std::static_pointer_cast<ReadHomePageController2>(shared_from_this());
}

std::shared_ptr<ViewController> ReadHomePageController2::readerViewController() { return shared_from_this(); }

// ---- Appearance ---------------------------------------------------------------------------------------

void ReadHomePageController2::viewDidLoad() {
    if (auto app = AppServices::shared()) app->setIsComicReadPage(true);
    auto root = view();
    root->setBackgroundColor(Color::black());
    comicViewManager_ = ComicViewManager::initWithSupPointer(self());
    root->addSubview(comicViewManager_->comicView());

    auto config = UserConfig::shareUserConfigInstance();
    const Size screen = ComicViewManager::readingScreenSize();
    luminanceView_ = View::create(Rect(0, 0, screen.width, screen.height));
    luminanceView_->setBackgroundColor(Color::black());
    luminanceView_->setUserInteractionEnabled(false);
    luminanceView_->setAlpha(config && config->isNightModel() ? kNightAlpha : UserConfig::boundedDimming(config ? config->luminanceValue() : 0.0));

    menuView_ = MenuView::loadFromNib();
    menuView_->showReadingMode(config && config->isJuanZhiModel());
    if (!UserDefaults::standard().boolForKey(MenuView::kFirstBtnKey)) {
        if (auto quality = menuView_->readStatusBtn()) {
            // A point at the picture's corner: it marks the button without hiding what it shows.
            auto dot = ImageView::create(Rect(24, 0, 8, 8));
            dot->setImage(Image::named("red_btn"));
            dot->setContentMode(ContentMode::ScaleAspectFit);
            dot->setTag(kRedDotTag);
            quality->addSubview(dot);
        }
    }
    menuView_->changeReadStatusBtnBGImg_WithBool(AppGlobalData::shareAppGlobalData()->appStatus()->readStatus(), false);
    menuView_->setReadHomeController(self());
    if (auto slider = menuView_->turnPageSlider()) slider->setEnabled(false);
    menuView_->setFrame(root->bounds());
    root->addSubview(menuView_);
    menuView_->layoutSubviewsWithScreenState(getCurrentScreenState());
    root->addSubview(luminanceView_);

    if (!observing_) {
        observing_ = true;
        observeCommonNotifications();
        observePlatform(kReachabilityChangedNotification, [](ReaderController& r, const Notification& n) {
            static_cast<ReadHomePageController2&>(r).reachabilityChanged(n);
        });
    }
    showMenuView(false);
    scheduleGuide(kGuideDelay, kTipDelay, kGuideShowsAtMost);
    isPushOrPresentView_ = true;
}

void ReadHomePageController2::viewWillAppear(bool /*animated*/) {
    Application::sharedApplication().setStatusBarHidden(true, true);
    if (getCurrentScreenState() != 0)
        performLater("swtichScreenToLandscape", kLandscapeDelay, &ReadHomePageController2::swtichScreenToLandscape);
    if (isPushOrPresentView_) {
        createLoadingView();
        isPushOrPresentView_ = false;
    }
    if (!isToLogin_) dropPagesOfAnEndedLogin();
    if (isToLogin_) {
        isToLogin_ = false;
        pagesAskedForNow();
        if (auto m = readComicManager_) {
            m->removeComicCache();
            m->loadComic();
        }
    }
    AnalyticsSdk::beginLogPageView(kPageViewName);
}

void ReadHomePageController2::viewDidAppear(bool /*animated*/) {
    requestPageDataWithComicId_chapterId_pageId(comicId_, chapterId_, pageId_);
    if (view()->viewWithTag(kChapterPanelTag) && chapterManager_) chapterManager_->beginRuquestData();
    else chapterManager_ = nullptr;
    auto app = AppServices::shared();
    if (!app || !app->readPageLoadView()) return;
    app->readPageLoadView()->removeFromSuperview();
    app->setReadPageLoadView(nullptr);
}

void ReadHomePageController2::viewWillDisappear(bool /*animated*/) {
    // Only a reader on its way out lets its scroller stop hearing the page views' turn requests: a reader
    // that merely has a screen over it (login, top-up) must still turn pages when it is back.
    if (isBeingDismissed() && comicViewManager_)
        NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(comicViewManager_.get()));
    AnalyticsSdk::endLogPageView(kPageViewName);
}

// ---- The data source ----------------------------------------------------------------------------------

void ReadHomePageController2::dropReadComicManager() {
    auto m = std::move(readComicManager_);
    readComicManager_ = nullptr;
    if (!m) return;
    m->setDelegate({});
    // The caller may be a report running inside it: it goes once that report has returned.
    dispatchMain([m] {});
}

void ReadHomePageController2::requestPageDataWithComicId_chapterId_pageId(const Text& comicId, const Text& chapterId,
                                                                          const Text& pageId) {
    // The ids are stored first: the data source may answer at once (cached replies), and its answer
    // then replaces the page marker by the id of the page shown.
    comicId_ = comicId;
    chapterId_ = chapterId;
    pageId_ = pageId;
    if (comicViewManager_) {
        comicViewManager_->setComicID(comicId);
        comicViewManager_->setChapterID(chapterId);
        comicViewManager_->setPageID(pageId);
    }
    if (!readComicManager_ || readComicManager_->comicId() != comicId) {
        dropReadComicManager();
        auto m = ReadComicManager::initWithComicId_ChapterId_pageId(comicId, chapterId, pageId);
        readComicManager_ = m;
        m->setReadHomePage(self());
        m->setDelegate(self());
        m->loadComic();
    }
    if (auto m = readComicManager_) {
        m->WithComicId_ChapterId_pageId(comicId, chapterId, pageId);
        m->load();
    }
}

void ReadHomePageController2::comicInfoFinishEdWithError(const std::optional<ReadComicError>& error) {
    if (error) {
        log(LogLevel::Warning, "ReadHomePageController2: comic information failed: " + error->message);
        // Opened without the comic (the service down or refusing): nothing else comes for this opening,
        // and the loading view would stay for ever. The reader says the load failed and offers to load
        // again; the retry starts with a new data source, which asks for the comic again.
        if (!comic_ && comicViewManager_) {
            dropReadComicManager();
            removeLoadingView();
            comicViewManager_->currentChapterLoadFail();
        }
        return;
    }
    auto m = readComicManager_;
    if (!m || !m->comic()) return;
    getComicInfoDTOWithData(m->comic());
    requestCoverImageWithUrl(comic_->coverUrl());
    calculateCurrentPhotoArrayCount();
}

void ReadHomePageController2::getComicInfoDTOWithData(const std::shared_ptr<Comic1>& comic) {
    comic_ = comic;
    if (comicViewManager_) comicViewManager_->setComic(comic);
    if (!comic) return;
    auto dto = comicDTO_ ? comicDTO_ : ComicInfoDTO::init();
    comicDTO_ = dto;
    dto->setComicId(comicId_);
    dto->setName(comic->name());
    dto->setAuthorName(comic->authorName());
    dto->setCoverUrl(comic->coverUrl());
    dto->setOriCoverUrl(comic->oriCoverUrl());
    dto->setTheme(comic->theme());
    dto->setSerialStatus(comic->serialStatus());
    dto->setDescription(comic->comicDescription());
    dto->setClickTotal(comic->clickTotal());
    dto->setTucaoTotal(comic->tucaoTotal());
    dto->setTicketTotal(comic->ticketTotal());
    dto->setType(comic->type());
    dto->setIs_vip(comic->is_vip());
    chapterDTOList_.clear();
    imageViewNum_ = 0;
    for (const auto& chapter : comic->chapterList()) {
        auto row = ChapterInfoDTO::init();
        if (chapter) {
            row->setChapterId(chapter->chapterId());
            row->setName(chapter->name());
            row->setImageCount(chapter->imageCount());
            row->setImageSize(chapter->imageSize());
            row->setChapterIndex(chapter->index());
            row->setPass_time(chapter->pass_time());
            row->setBuyed(chapter->buyed());
            row->setType(chapter->type());
            row->setPrice(chapter->price());
            row->setIs_view(chapter->is_view());
        }
        chapterDTOList_.push_back(row);
    }
    // One slot per entry of the comic's flat page index, which is bounded whatever the counts say.
    imageViewNum_ = comic->indexedPageCount(int64_t(comic->chapterList().size()));
}

void ReadHomePageController2::calculateCurrentPhotoArrayCount() {
    if (!comicViewManager_) return;
    comicViewManager_->setPictureImageViewArray({});
    comicViewManager_->setPictureImageViewArray(ComicViewManager::PageViews(size_t(std::max<int64_t>(0, imageViewNum_))));
    comicViewManager_->setupScrollViewContentSize();
}

int64_t ReadHomePageController2::pagesBefore(const std::shared_ptr<Comic1>& comic, int64_t before) {
    return comic ? comic->indexedPageCount(before) : 0;
}

void ReadHomePageController2::comicInfoLoadDidFinishedWithError(const std::optional<ReadComicError>& error) {
    const bool turnAwaited = std::exchange(awaitingTurn_, false);
    if (error) {
        // The failure is left to the pages on screen, with or without a network: a neighbouring chapter that
        // could not be fetched (the service stopped while one reads) must not take away the page being read.
        // A reader with nothing to show (a chapter it waits for under its loading view, one the person
        // turned to, or a retry after a failure cleared the comic) would wait for ever without a word: it
        // shows the failure.
        const bool waiting = !comic_ || turnAwaited || (view() && view()->viewWithTag(Utility::kMascotLoadingViewTag));
        if (!waiting) return;
        comic_ = nullptr;
        removeLoadingView();
        if (comicViewManager_) comicViewManager_->currentChapterLoadFail();
        return;
    }
    auto m = readComicManager_;
    if (!m || !m->pageList()) return;
    if (m->pageList()->empty()) {
        // A locked chapter comes without pages.
        if (comic_) lockedChapterWithoutPages();
        return;
    }
    // After a failed load cleared the comic, a retry reaches the same data source, which does not report
    // the comic again: the reader takes it back here, or it would never show a title or record a page.
    if (!comic_ && m->comic()) {
        getComicInfoDTOWithData(m->comic());
        calculateCurrentPhotoArrayCount();
    }
    // The chapter's real page list may hold another count than the detail announced; the slots follow
    // the real counts, so that no slot stands for a page that does not exist.
    if (comic_ && comic_ == m->comic() && pagesBefore(comic_, int64_t(comic_->chapterList().size())) != imageViewNum_) {
        getComicInfoDTOWithData(comic_);
        calculateCurrentPhotoArrayCount();
    }
    currentChapterIndex_ = m->chapterIndex();
    noncePageIndex_ = m->pageIndex();
    // While the data source fetches the comic again it has none: the reader's own stands in.
    currentPageIndex_ = m->pageIndex() + pagesBefore(m->comic() ? m->comic() : comic_, currentChapterIndex_);
    const auto& pages = *m->pageList();
    // Without the comic the flat index cannot be placed yet: the data source loads the chapter again
    // once the comic has come.
    if (!comic_ || m->pageIndex() < 0 || m->pageIndex() >= int64_t(pages.size())) return;
    if (pages[size_t(m->pageIndex())]) pageId_ = pages[size_t(m->pageIndex())]->pageId();
    UpdateData();
    getCurrentChapterIndex();
    updatelatestReadChapterWithBookshelf();
}

void ReadHomePageController2::getCurrentChapterIndex() {
    if (comicViewManager_) comicViewManager_->locationWithCurrentIndex(currentPageIndex_);
}

void ReadHomePageController2::chapterLoadDidStopAtGateWithChapterId_refusal(const Text&, ReadGateRefusal) {
    awaitingTurn_ = false;
    removeLoadingView();
}

int64_t ReadHomePageController2::flatIndexOfPage(int64_t i) const {
    if (!comic_) return i;
    for (const auto& chapter : comic_->chapterList())
        if (chapter && chapter->chapterId() == chapterId_) return i + pagesBefore(comic_, chapter->index());
    return i;
}

void ReadHomePageController2::pageLoadDidFinishedWithPage_tucao_pageIndex_WithIMG_WithStatus(
    const PageBytes& data, const std::optional<TucaoList>& tucao, int64_t i, const std::shared_ptr<const Image>& image,
    bool status) {
    const int64_t k = flatIndexOfPage(i);
    if (data && !image) {
        // Not decoded by its loader (not a WebP picture): decoded on a global queue, shown if the reader
        // is still on the same chapter by then.
        std::weak_ptr<ReadHomePageController2> weak = self();
        const Text chapterId = chapterId_;
        dispatchGlobal([weak, data, tucao, k, status, chapterId] {
            std::shared_ptr<const Image> picture = Image::decode(*data);
            dispatchMain([weak, data, tucao, k, status, chapterId, picture] {
                auto s = weak.lock();
                if (!s || s->chapterId_ != chapterId) return;
                s->showPage(data, tucao, k, picture, status);
            });
        });
    } else {
        showPage(data, tucao, k, image, status);
    }
    if (!gFirstArrivalsDone) {
        setProgressViewValue(gProgressCounter / 3.0);
        gProgressCounter += 1.0;
        if (gProgressCounter > 3.0) {
            gProgressCounter = 1.0;
            gFirstArrivalsDone = true;
        }
    }
    if (i == noncePageIndex_) {
        setProgressViewValue(1.0);
        performLater("removeLoadingView", kRemoveLoadingDelay, &ReadHomePageController2::removeLoadingView);
        gFirstArrivalsDone = false;
    }
}

void ReadHomePageController2::showPage(const PageBytes& data, const std::optional<TucaoList>& tucao, int64_t k,
                                       const std::shared_ptr<const Image>& image, bool status) {
    if (comicViewManager_) comicViewManager_->currentDisplayImage_tucao_withIndex_WithIMG_WithStatus(data, tucao, k, image, status);
}

// ---- Position ------------------------------------------------------------------------------------------

void ReadHomePageController2::UpdateData() {
    auto m = readComicManager_;
    noncePageIndex_ = currentPageIndex_ - pagesBefore(comic_, currentChapterIndex_);
    if (m && m->comic()) {
        for (const auto& c : m->comic()->chapterList()) {
            if (c && c->index() == currentChapterIndex_) {
                chapterId_ = c->chapterId();
                chapter_ = c;
                break;
            }
        }
    }
    page_ = nullptr;
    int64_t count = 0;
    if (m && m->pageList()) {
        count = int64_t(m->pageList()->size());
        for (const auto& p : *m->pageList()) {
            if (p && p->index() == noncePageIndex_) {
                pageId_ = p->pageId();
                page_ = p;
                break;
            }
        }
    }
    const std::string title = (comic_ && comic_->name() ? *comic_->name() : std::string()) + "-" +
                              (chapter_ && chapter_->name() ? *chapter_->name() : std::string());
    const std::string counter = std::to_string(noncePageIndex_ + 1) + "/" + std::to_string(count);
    if (comic_ && menuView_ && menuView_->comicBasicInf()) menuView_->comicBasicInf()->setText(title);
    auto slider = menuView_ ? menuView_->turnPageSlider() : nullptr;
    if (count > 0) {
        if (slider) {
            slider->setEnabled(true);
            slider->setMaximumValue(double(count - 1));
        }
        if (menuView_ && menuView_->pagePercent()) menuView_->pagePercent()->setText(counter);
        if (noncePageIndex_ >= 0 && noncePageIndex_ < count && comicViewManager_) {
            const auto& p = (*m->pageList())[size_t(noncePageIndex_)];
            comicViewManager_->updateTucaoMenuWithBasicMes_dIndex_tucaoNum(
                counter, chapter_ && chapter_->name() ? *chapter_->name() : std::string(), p ? p->tucaoTotal() : 0);
        }
    }
    if (slider) slider->setValue(double(noncePageIndex_));
    if (count > 0 && m) m->getPageWithIndex_WihtBool(noncePageIndex_, false);
}

void ReadHomePageController2::requestPageWithIndex(int64_t a) {
    pageIndex1_ = a;
    cancelPreviousPerform(static_cast<const void*>(this), "waitRoading", "");
    performLater("waitRoading", kHistoryDelay, &ReadHomePageController2::waitRoading);
    showMenuView(true);
    if (currentPageIndex_ >= a) turnToLastPageWithIndex(a);
    else turnToNextPageWithIndex(a);
}

std::shared_ptr<Chapter1> ReadHomePageController2::currentChapterOfComic() const {
    if (!comic_) return nullptr;
    const auto& chapters = comic_->chapterList();
    if (currentChapterIndex_ < 0 || currentChapterIndex_ >= int64_t(chapters.size())) return nullptr;
    return chapters[size_t(currentChapterIndex_)];
}

void ReadHomePageController2::turnToLastPageWithIndex(int64_t a) {
    const auto current = currentChapterOfComic();
    if (!current) return;
    const int64_t s = pagesBefore(comic_, currentChapterIndex_);
    if (a - s >= 0 && a - s < current->imageCount()) {
        currentPageIndex_ = a;
        UpdateData();
        return;
    }
    if (currentChapterIndex_ <= 0) {
        popUpNotificationViewWithNotice(kFirstChapterNotice, kTurnNoticeSeconds);
        standOnCurrentPageAgain();
        return;
    }
    const auto previous = chapterAt(currentChapterIndex_ - 1);
    if (!previous) return;
    currentPageIndex_ = s - 1;
    currentChapterIndex_ -= 1;
    openChapterTurnedTo(previous->chapterId(), ReadComicManager::kLastPage);
}

void ReadHomePageController2::turnToNextPageWithIndex(int64_t a) {
    const auto current = currentChapterOfComic();
    if (!current) return;
    const int64_t e = pagesBefore(comic_, currentChapterIndex_) + current->imageCount();
    if (a < e && current->chapterId() == chapterId_) {
        currentPageIndex_ = a;
        UpdateData();
        return;
    }
    const int64_t at = indexOfChapter(chapterId_);
    if (at < 0) {
        log(LogLevel::Warning, "ReadHomePageController2: the chapter on screen is not in the comic");
        return;
    }
    chapterAt(at)->setRead_state(0);
    // Whatever follows, the scroller stands on the page on screen again until a chapter opens.
    standOnCurrentPageAgain();
    const auto next = chapterAt(currentChapterIndex_ + 1);
    if (!next) {
        if (Utility::isExistenceNetwork()) showGuessYouLikeView();
        else popUpNotificationViewWithNotice(kLastChapterNotice, kTurnNoticeSeconds);
        return;
    }
    if (showGate(gateForChapter(*next, platform::now()), currentChapterIndex_ + 1)) readNextChapter();
}

void ReadHomePageController2::standOnCurrentPageAgain() {
    // The scroller reports the page it is stood on, and that report turns pages again. Stood on again from
    // within such a report, a page it cannot turn to (a chapter whose pages are not known, after a turn
    // that failed) would report and turn into itself without end: the inner one stands nothing again.
    if (standingAgain_ || !comicViewManager_) return;
    standingAgain_ = true;
    comicViewManager_->locationWithCurrentIndex(currentPageIndex_);
    standingAgain_ = false;
}

void ReadHomePageController2::readNextChapter() {
    const auto current = currentChapterOfComic();
    if (currentChapterIndex_ + 1 >= int64_t(chapterDTOList_.size()) || !current) {
        popUpNotificationViewWithNotice(kLastChapterNotice, kTurnNoticeSeconds);
        return;
    }
    currentPageIndex_ = pagesBefore(comic_, currentChapterIndex_) + current->imageCount();
    currentChapterIndex_ += 1;
    const auto& row = chapterDTOList_[size_t(currentChapterIndex_)];
    openChapterTurnedTo(row ? row->chapterId() : std::nullopt, ReadComicManager::kFirstPage);
}

void ReadHomePageController2::openChapterTurnedTo(const Text& chapterId, const Text& pageMarker) {
    // A chapter fetched before answers at once from the cache: no overlay flashes over its pages then.
    awaitingTurn_ = true;
    requestPageDataWithComicId_chapterId_pageId(comicId_, chapterId, pageMarker);
    if (awaitingTurn_) createLoadingView();
}

void ReadHomePageController2::reloadPosition() { requestPageDataWithComicId_chapterId_pageId(comicId_, chapterId_, pageId_); }

void ReadHomePageController2::lockedChapterWithoutPages() {
    // What follows says why the chapter does not open: nothing is loading any more.
    removeLoadingView();
    if (comic_ && comic_->is_vip() == 0) {
        comic_ = nullptr;
        if (comicViewManager_) comicViewManager_->currentChapterLoadFail();
        return;
    }
    auto status = AppGlobalData::shareAppGlobalData()->appStatus();
    if (status && status->fromAppStore() == 1) return;
    auto user = AppGlobalData::shareAppGlobalData()->user();
    std::weak_ptr<TqAlertViewDelegate> delegate = std::static_pointer_cast<TqAlertViewDelegate>(base());
    if (!user || !user->isLogin()) {
        Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
            std::string("该章节为VIP章节,请登录后阅读"), std::string(kPromptTitle), kPagedTags.loginVip,
            std::string("取消"), std::string("登录"), delegate);
    } else if (Utility::isShouldShowShareView()) {
        showShareView();
    } else {
        Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
            std::string("该章节为VIP章节,成为蓝蛟VIP会员立即观看"), std::string(kPromptTitle), kPagedTags.seal,
            std::string("拒绝"), std::string("成为VIP"), delegate);
    }
}

void ReadHomePageController2::loginSuccessed() {
    // The chapters' buy states came for whoever was logged in before (or nobody): the comic is fetched
    // again for this account, so a chapter it owns opens and one it can buy is offered for its coins.
    if (auto m = readComicManager_) m->removeComicCache();
    dropReadComicManager();
    reloadPosition();
}

void ReadHomePageController2::reloadForAnotherLogin() {
    // The pictures on screen were the last login's: they go at once, before the position is asked for
    // again for this one.
    if (comicViewManager_) comicViewManager_->dropPageViews();
    loginSuccessed();
}

void ReadHomePageController2::success() {
    if (comicId_) Utility::removeJsonCacheWithComicId_withChapterID(*comicId_, std::nullopt);
    reloadPosition();
}

void ReadHomePageController2::moveToIndex() {
    // Back from a login not made: the scroller returns to the last page that can be read.
    if (comicViewManager_) comicViewManager_->locationWithCurrentIndex(currentPageIndex_);
}

void ReadHomePageController2::shareUnlocked() {
    if (readComicManager_) readComicManager_->buySuccessAndRefreshChapterDataWithArray(std::nullopt);
    reloadPosition();
}

void ReadHomePageController2::quickTurnPage(int64_t v) {
    currentPageIndex_ = v + pagesBefore(comic_, currentChapterIndex_);
    noncePageIndex_ = v;
    UpdateData();
    if (comicViewManager_) comicViewManager_->locationWithCurrentIndex(currentPageIndex_);
}

void ReadHomePageController2::UpdateDataWithPhtotStatus(bool /*changed*/) {
    if (readComicManager_) readComicManager_->getPageWithIndex_WihtBool(noncePageIndex_, true);
}

void ReadHomePageController2::loadingCurrentPage() {
    if (comic_) {
        if (readComicManager_) readComicManager_->getPageWithIndex_WihtBool(noncePageIndex_, false);
    } else {
        requestPageDataWithComicId_chapterId_pageId(comicId_, chapterId_, pageId_);
    }
    showMenuView(true);
}

void ReadHomePageController2::skipeToChapterWithChapterId(const Text& chapterId) {
    dropReadComicManager();
    createLoadingView();
    requestPageDataWithComicId_chapterId_pageId(comicId_, chapterId, ReadComicManager::kFirstPage);
    showMenuView(true);
}

// ---- Loading overlay -------------------------------------------------------------------------------------

void ReadHomePageController2::createLoadingView() {
    // A removal still pending from an earlier page on screen must not take the new overlay away early.
    platform::cancelPreviousPerform(static_cast<const void*>(base().get()), "removeLoadingView", "");
    showMascotLoadingOverlay();
}

void ReadHomePageController2::removeLoadingView() { Utility::editLirraNiangLoadingViewInParent_andIsAdd(view(), false); }

void ReadHomePageController2::setProgressViewValue(double v) {
    auto bar = std::dynamic_pointer_cast<ProgressView>(view()->viewWithTag(Utility::kMascotProgressTag));
    if (bar && v > bar->progress()) bar->setProgress(v, true);
}

void ReadHomePageController2::hideLoadingViewWithParentView(const std::shared_ptr<View>& parent) {
    if (!parent) return;
    if (auto v = parent->viewWithTag(kPageLoadingViewTag)) v->removeFromSuperview();
}

void ReadHomePageController2::showLoadingViewWithParentView_content(const std::shared_ptr<View>& parent,
                                                                   const std::string& text) {
    if (!parent) return;
    const Size screen = ComicViewManager::readingScreenSize();
    auto loading = LoadingView::initWithFrame_Content(Rect(0, 0, screen.width, screen.height), text);
    loading->setTag(kPageLoadingViewTag);
    parent->setClipsToBounds(false);
    parent->addSubview(loading);
}

// ---- Menus ---------------------------------------------------------------------------------------------

void ReadHomePageController2::showMenuView(bool hidden) {
    if (menuView_) {
        if (hidden) menuView_->hide();
        else menuView_->show();
        // The menu over the pages and the dimming overlay over everything. Raised only when something
        // lies above them: raising one draws all it covers again (the whole screen at every turn).
        const auto& subviews = view()->subviews();
        const bool dims = luminanceView_ && luminanceView_->superview() == view();
        const size_t n = subviews.size();
        const bool inPlace = dims ? n >= 2 && subviews[n - 2] == menuView_ && subviews[n - 1] == luminanceView_
                                  : n >= 1 && subviews[n - 1] == menuView_;
        if (!inPlace) {
            view()->bringSubviewToFront(menuView_);
            if (luminanceView_ && luminanceView_->superview()) view()->bringSubviewToFront(luminanceView_);
        }
        if (!hidden && comicViewManager_) comicViewManager_->hideTucaoMenu();
        // The menu's bars say where the reader is: the info line and its toggle would lie over them.
        if (auto line = tucaoInfoLine()) line->setHidden(!hidden);
    }
    currentMenuViewShowState_ = hidden;
}

void ReadHomePageController2::toolBarsNotification() { showMenuView(!currentMenuViewShowState_); }


// ---- History ----------------------------------------------------------------------------------------------

void ReadHomePageController2::waitRoading() { recordReadPage(false); }

void ReadHomePageController2::reachabilityChanged(const Notification& /*notification*/) {
    if (menuView_) menuView_->setLockReadStatus(!Utility::isExistenceNetwork());
}

// ---- Orientation and notices ---------------------------------------------------------------------------

void ReadHomePageController2::swtichScreenToLandscape() {
    Application::sharedApplication().setStatusBarOrientation(InterfaceOrientation::LandscapeRight, false);
    didRotate(0);
}

void ReadHomePageController2::didRotate(int32_t portrait) {
    const Rect screen = Screen::mainScreen().bounds();
    view()->setBounds(Rect(0, 0, screen.width(), screen.height()));
    const int state = portrait ? 0 : 1;
    if (comicViewManager_) comicViewManager_->animateLayoutWithCurrentScreenState(state);
    if (menuView_) menuView_->layoutSubviewsWithScreenState(state);
    if (luminanceView_) luminanceView_->setFrame(view()->bounds());
}

void ReadHomePageController2::showTip() { popUpNotificationViewWithNotice("已经切换成平推模式"); }

// ---- Bookmarks --------------------------------------------------------------------------------------------

void ReadHomePageController2::skipeToComicWithBookmark(const std::shared_ptr<BookMarkDTO>& bookmark) {
    if (!bookmark || !checkBookMark(bookmark->chapterId())) return;
    createLoadingView();
    requestPageDataWithComicId_chapterId_pageId(bookmark->comicId(), bookmark->chapterId(), bookmark->pageId());
    showMenuView(true);
}

void ReadHomePageController2::showTucao(bool flag) {
    if (comicViewManager_) comicViewManager_->showTucao(flag);
}

void ReadHomePageController2::playTucao(bool flag) {
    if (comicViewManager_) comicViewManager_->playTucao(flag);
}

void ReadHomePageController2::previous() {
    if (comicViewManager_) comicViewManager_->previous();
}

void ReadHomePageController2::nextBtn() {
    if (comicViewManager_) comicViewManager_->nextBtn();
}

namespace {

std::shared_ptr<PictureImageView> pageOnScreen(const std::shared_ptr<ComicViewManager>& m) {
    if (!m) return nullptr;
    const auto& views = m->pictureImageViewArray();
    const int64_t k = m->pageIndex();
    return k >= 0 && k < int64_t(views.size()) ? views[size_t(k)] : nullptr;
}

}  // namespace

std::optional<ReaderController::PictureMapping> ReadHomePageController2::pictureMapping() const {
    auto view = pageOnScreen(comicViewManager_);
    if (!view || !view->imageView() || !view->imageView()->image() || !view->scrollView()) return std::nullopt;
    const auto& picture = view->imageView();
    const double pw = picture->image()->width(), ph = picture->image()->height();
    const double bw = picture->bounds().width(), bh = picture->bounds().height();
    if (!(pw > 0) || !(ph > 0) || !(bw > 0) || !(bh > 0)) return std::nullopt;
    PictureMapping m;
    m.sx = bw / pw;
    m.sy = bh / ph;
    m.yShift = view->scrollView()->contentOffset().y - view->scrollView()->frame().origin.y;
    return m;
}

std::shared_ptr<TucaoPlaybackView> ReadHomePageController2::tucaoPageView() const {
    return pageOnScreen(comicViewManager_);
}

void ReadHomePageController2::resetZoomForTucao() {
    if (comicViewManager_) comicViewManager_->resetComicViewWhenTucao();
}

std::shared_ptr<TuCaoMenuView> ReadHomePageController2::tucaoInfoLine() const {
    return comicViewManager_ ? comicViewManager_->tucaoMenuView() : nullptr;
}
