#pragma once
// The paged reader: one comic page at a time in a horizontally paging scroller, turned through the
// whole comic, chapter after chapter, as one run of pages.
//
// The controller owns its data source (ReadComicManager, whose delegate it is), the page scroller
// (ComicViewManager: one slot per page of the comic, page views only in the five slots around the
// current one), the reading menu (MenuView) and a black, touch-transparent brightness overlay. Positions
// are flat page indexes counted over every chapter: currentPageIndex = (pages of the chapters before
// currentChapterIndex) + noncePageIndex. Only the current chapter's page list is held; the data source
// keeps the loaders of at most five pages of it, which decode their pictures off the main thread (a
// picture the loader did not decode is decoded here on a global queue before it reaches the scroller).
//
// Made by ReadComicManager::initReaderWithComicId_chapterId_pageId and presented modally. Main thread
// only; every delayed step is a cancellable perform bound to this controller, so none runs once it is gone.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/pay/VipPayViewController2.h"
#include "class/reader/ReadComicManagerDelegate.h"
#include "class/reader/ReaderHosts.h"
#include "class/reader/ReadingMenuHost.h"
#include "class/reader/ShareView.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "platform/sdk/ShareSdk.h"
#include "platform/uikit/ViewController.h"

namespace platform {
class HttpTask;
class Image;
class View;
struct Notification;
}  // namespace platform
class Bookshelf1;
class BookshelfManager;
class Chapter1;
class ChapterInfoDTO;
class ChapterManager;
class Comic1;
class ComicInfoDTO;
class ComicViewManager;
class DatabaseManager2;
class MenuView;
class Page1;
class PersistenceManager;
class ReadComicManager;
class ShareCallService;
class User;

class ReadHomePageController2 : public platform::ViewController,
                                public ReadComicManagerDelegate,
                                public PagedReaderHost,
                                public ReadingMenuHost,
                                public ShareViewDelegate,
                                public platform::ShareSdkDelegate,
                                public HttpBaseServiceDelegate,
                                public vipPayDelegate {
public:
    using Text = std::optional<std::string>;

    static constexpr double kHistoryDelay = 1.0;
    static constexpr double kRemoveLoadingDelay = 0.5;
    static constexpr double kGuideDelay = 0.6;
    static constexpr double kTipDelay = 0.7;
    static constexpr double kLandscapeDelay = 0.5;
    static constexpr int64_t kGuideShowsAtMost = 2;  // shown while the shared counter is at most this
    static constexpr double kNightAlpha = 0.6;
    static constexpr long kRedDotTag = 500;
    static constexpr long kChapterPanelTag = 887777;
    static constexpr long kPageLoadingViewTag = 100000001;
    static constexpr const char* kPageViewName = "平推阅读模式";
    static constexpr const char* kPictureViewToolBarNotification = "PictureViewToolBar";
    static constexpr const char* kPopUpTucaoEditViewNotification = "PopUpTucaoEditView";
    static constexpr const char* kLoginSuccessedNotification = "LoginSuccessed";

    static std::shared_ptr<ReadHomePageController2> initWithComicId_chapterId_pageId(const Text& comicId,
                                                                                     const Text& chapterId,
                                                                                     const Text& pageId);
    ReadHomePageController2();
    ~ReadHomePageController2() override;

    // ---- Appearance ----
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool prefersStatusBarHidden() override { return true; }

    // ---- The data source ----
    void requestPageDataWithComicId_chapterId_pageId(const Text& comicId, const Text& chapterId, const Text& pageId);
    void comicInfoFinishEdWithError(const std::optional<ReadComicError>& error) override;
    void comicInfoLoadDidFinishedWithError(const std::optional<ReadComicError>& error) override;
    void pageLoadDidFinishedWithPage_tucao_pageIndex_WithIMG_WithStatus(
        const PageBytes& data, const std::optional<TucaoList>& tucao, int64_t pageIndex,
        const std::shared_ptr<const platform::Image>& image, bool status) override;
    void pageLoadDidFinishedWithPage_tucao_pageId_WithIMG_WithStatus(
        const PageBytes&, const std::optional<TucaoList>&, const Text&, const std::shared_ptr<const platform::Image>&,
        bool) override {}
    std::shared_ptr<platform::ViewController> readerViewController() override;
    void chapterLoadDidStopAtGateWithChapterId_refusal(const Text& chapterId, ReadGateRefusal refusal) override;
    void getComicInfoDTOWithData(const std::shared_ptr<Comic1>& comic);
    void calculateCurrentPhotoArrayCount();
    void getCurrentChapterIndex();
    void requestCoverImageWithUrl(const Text& url);

    // ---- Position ----
    void requestPageWithIndex(int64_t index) override;
    void quickTurnPage(int64_t page) override;
    void UpdateData();
    void UpdateDataWithPhtotStatus(bool changed) override;
    void loadingCurrentPage() override;
    void skipeToChapterWithChapterId(const Text& chapterId) override;

    // ---- Loading overlay ----
    void createLoadingView();
    void removeLoadingView();
    void setProgressViewValue(double value);
    void hideLoadingViewWithParentView(const std::shared_ptr<platform::View>& parent);
    void showLoadingViewWithParentView_content(const std::shared_ptr<platform::View>& parent, const std::string& text);
    // The shared loading progress (counter, first arrivals done), for tests.
    static void resetLoadingProgressForTests();

    // ---- Menus ----
    // YES hides the tool bars.
    void showMenuView(bool hidden) override;
    void toolBarsNotification();
    int getCurrentScreenState() const override;
    void backPreviousPage() override;

    // ---- Steps whose full behaviour belongs to the chapter gates, history, orientation and panels ----
    // Each does the least the paged reader needs today; tests override them to watch the reader call them.
    // A turn inside the current chapter moves there; crossing into another chapter is left to the gates.
    virtual void turnToLastPageWithIndex(int64_t index);
    virtual void turnToNextPageWithIndex(int64_t index);
    virtual void waitRoading() {}
    virtual void updatelatestReadChapterWithBookshelf() {}
    virtual void swtichScreenToLandscape() {}
    virtual void showGuideView();
    virtual void showTip() {}
    virtual void applicationExitNotification() {}
    virtual void tucaoMenuNotication(const platform::Notification& notification) { (void)notification; }
    virtual void loginSuccessed() {}
    virtual void reachabilityChanged(const platform::Notification& notification) { (void)notification; }

    // ---- Share to read ----
    // The share-to-read panel over the reader (tag 555), never in the application store build.
    void showShareView();
    // The rectangle of the reader's full-screen overlays.
    platform::Rect screenRect();
    // 0 the VIP offer, 1 a share that earns the reward, 2 close (the paged reader then reloads its current page data).
    void shareViewButtonClick_clickAtIndex(const std::shared_ptr<ShareView>& view, int index) override;
    void becomeVip();
    // The share sheet for the comic; also the end-of-comic panel's share.
    void shareComic();
    // The share sheet's end: a successful share started from the panel is reported to the service.
    void didFinishShare(const platform::ShareResponse& response) override;
    // Every background request of the reader ends here; the share call's reply unlocks the VIP chapters.
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;
    bool isShareToRead() const { return isShareToRead_; }
    void setIsShareToRead(bool v) { isShareToRead_ = v; }
    const std::shared_ptr<ShareCallService>& shareCallService() const { return shareCallService_; }

    // ---- Fields ----
    Text comicId() const override { return comicId_; }
    void setComicId(Text v) { comicId_ = std::move(v); }
    Text chapterId() const override { return chapterId_; }
    void setChapterId(Text v) { chapterId_ = std::move(v); }
    Text pageId() const override { return pageId_; }
    void setPageId(Text v) { pageId_ = std::move(v); }
    const std::shared_ptr<Comic1>& comic() const { return comic_; }
    void setComic(std::shared_ptr<Comic1> v) { comic_ = std::move(v); }
    const std::shared_ptr<Chapter1>& chapter() const { return chapter_; }
    void setChapter(std::shared_ptr<Chapter1> v) { chapter_ = std::move(v); }
    const std::shared_ptr<Page1>& page() const { return page_; }
    void setPage(std::shared_ptr<Page1> v) { page_ = std::move(v); }
    const std::shared_ptr<ReadComicManager>& readComicManager() const { return readComicManager_; }
    void setReadComicManager(std::shared_ptr<ReadComicManager> v) { readComicManager_ = std::move(v); }
    const std::shared_ptr<ComicViewManager>& comicViewManager() const { return comicViewManager_; }
    const std::shared_ptr<MenuView>& menuView() const { return menuView_; }
    const std::shared_ptr<platform::View>& luminanceView() const { return luminanceView_; }
    const std::shared_ptr<ComicInfoDTO>& comicDTO() const { return comicDTO_; }
    const std::vector<std::shared_ptr<ChapterInfoDTO>>& chapterDTOList() const { return chapterDTOList_; }
    void setChapterDTOList(std::vector<std::shared_ptr<ChapterInfoDTO>> v) { chapterDTOList_ = std::move(v); }
    const std::shared_ptr<ChapterManager>& chapterManager() const { return chapterManager_; }
    void setChapterManager(std::shared_ptr<ChapterManager> v) { chapterManager_ = std::move(v); }
    int64_t currentChapterIndex() const { return currentChapterIndex_; }
    int64_t currentPageIndex() const { return currentPageIndex_; }
    int64_t noncePageIndex() const { return noncePageIndex_; }
    int64_t pageIndex1() const { return pageIndex1_; }
    void setPageIndex1(int64_t v) { pageIndex1_ = v; }
    int64_t imageViewNum() const { return imageViewNum_; }
    void setImageViewNum(int64_t v) { imageViewNum_ = v; }
    bool currentMenuViewShowState() const { return currentMenuViewShowState_; }
    bool isPushOrPresentView() const { return isPushOrPresentView_; }
    void setIsPushOrPresentView(bool v) { isPushOrPresentView_ = v; }
    bool isToLogin() const { return isToLogin_; }
    void setIsToLogin(bool v) { isToLogin_ = v; }
    int32_t buyType() const { return buyType_; }
    void setBuyType(int32_t v) { buyType_ = v; }
    const std::shared_ptr<User>& user() const { return user_; }
    const std::shared_ptr<Bookshelf1>& bookshelf() const { return bookshelf_; }
    const std::shared_ptr<const platform::Image>& coverImage() const { return coverImage_; }
    void setCoverImage(std::shared_ptr<const platform::Image> v) { coverImage_ = std::move(v); }

private:
    std::shared_ptr<ReadHomePageController2> self();
    void performLater(const std::string& operation, double seconds, void (ReadHomePageController2::*step)());
    // Pages of the chapters before chapter index `before` of the comic (the loop stops at the list's end).
    static int64_t pagesBefore(const std::shared_ptr<Comic1>& comic, int64_t before);
    // The chapter at currentChapterIndex in the controller's comic, or none.
    std::shared_ptr<Chapter1> currentChapterOfComic() const;
    // The flat index of page i of the controller's chapter (i when the chapter is not in the comic).
    int64_t flatIndexOfPage(int64_t i) const;
    // Lets the data source go; released after the report that may be running in it has returned.
    void dropReadComicManager();
    void scheduleGuide();
    void showPage(const PageBytes& data, const std::optional<TucaoList>& tucao, int64_t k,
                  const std::shared_ptr<const platform::Image>& image, bool status);

    std::shared_ptr<platform::View> luminanceView_;
    std::shared_ptr<MenuView> menuView_;
    std::shared_ptr<ComicViewManager> comicViewManager_;
    bool currentMenuViewShowState_ = false;
    std::shared_ptr<PersistenceManager> pm_;
    std::shared_ptr<DatabaseManager2> newDm_;
    std::shared_ptr<ComicInfoDTO> comicDTO_;
    std::vector<std::shared_ptr<ChapterInfoDTO>> chapterDTOList_;
    int64_t currentChapterIndex_ = 0;
    int64_t currentPageIndex_ = 0;
    int64_t noncePageIndex_ = 0;
    int64_t readPageCount_ = 0;
    std::vector<std::string> readRecordKeyList_, readRecordValueList_;
    std::shared_ptr<Bookshelf1> bookshelf_;
    std::shared_ptr<BookshelfManager> bookshelfManager_;
    std::shared_ptr<User> user_;
    bool isToLogin_ = false;
    bool isPushOrPresentView_ = false;
    std::shared_ptr<const platform::Image> coverImage_;
    std::shared_ptr<platform::HttpTask> coverTask_;
    bool isShareToRead_ = false;
    std::shared_ptr<ShareCallService> shareCallService_;
    std::shared_ptr<platform::HttpTask> shareCoverTask_;
    int32_t buyType_ = 0;
    Text comicId_, chapterId_, pageId_;
    std::shared_ptr<Comic1> comic_;
    std::shared_ptr<Chapter1> chapter_;
    std::shared_ptr<Page1> page_;
    std::shared_ptr<ReadComicManager> readComicManager_;
    int64_t pageIndex1_ = 0;
    std::shared_ptr<ChapterManager> chapterManager_;
    int64_t imageViewNum_ = 0;
    bool observing_ = false;
};
