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

#include "class/reader/ReaderController.h"
#include "class/reader/ReaderHosts.h"

namespace platform {
class View;
struct Notification;
}  // namespace platform
class ChapterInfoDTO;
class ComicInfoDTO;
class ComicViewManager;

class ReadHomePageController2 : public ReaderController, public PagedReaderHost {
public:
    using Text = std::optional<std::string>;

    static constexpr double kHistoryDelay = 1.0;
    static constexpr double kRemoveLoadingDelay = 0.5;
    static constexpr double kGuideDelay = 0.6;
    static constexpr double kTipDelay = 0.7;
    static constexpr double kLandscapeDelay = 0.5;
    // The guide shows at a first opening only: once dismissed it has been seen, and coming back over the
    // next comic's pages it would take the tap meant for them.
    static constexpr int64_t kGuideShowsAtMost = 0;  // shown while the shared counter is at most this
    static constexpr double kNightAlpha = 0.6;
    static constexpr long kRedDotTag = 500;
    static constexpr long kChapterPanelTag = 887777;
    static constexpr long kPageLoadingViewTag = 100000001;
    static constexpr const char* kPageViewName = "平推阅读模式";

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

    // ---- Position ----
    void requestPageWithIndex(int64_t index) override;
    void quickTurnPage(int64_t page) override;
    void UpdateData();
    void UpdateDataWithPhtotStatus(bool changed) override;
    void loadingCurrentPage() override;
    void skipeToChapterWithChapterId(const Text& chapterId) override;
    // The comment bar's requests go to the page scroller, which holds the page on screen.
    void showTucao(bool flag) override;
    void playTucao(bool flag) override;
    void previous() override;
    void nextBtn() override;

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
    void toolBarsNotification() override;
    int getCurrentScreenState() const override { return ReaderController::getCurrentScreenState(); }
    void backPreviousPage() override { ReaderController::backPreviousPage(); }

    // ---- Chapter crossing and the gates ----
    // A backward turn to the flat index: inside the chapter, or into the previous chapter at its last page.
    virtual void turnToLastPageWithIndex(int64_t index);
    // A forward turn: inside the chapter, or past its end through the gate of the next chapter.
    virtual void turnToNextPageWithIndex(int64_t index);
    // Opens the next chapter at its first page ("已经是最后一章了" after the last).
    void readNextChapter();
    // Stands the scroller on the current page again after a turn that could not go on.
    void standOnCurrentPageAgain();
    // Opens a chapter the person turned to (the next at its first page, the one before at its last). One
    // that does not answer at once is waited for under the loading overlay, as an opening is, and one that
    // does not come says so with its retry: the turn is never dropped without a word.
    void openChapterTurnedTo(const Text& chapterId, const Text& pageMarker);
    // Whether the reader waits for a chapter it was turned to (its overlay up, or about to be).
    bool awaitsChapterTurnedTo() const { return awaitingTurn_; }
    bool isStripReader() const override { return false; }
    std::optional<PictureMapping> pictureMapping() const override;
    std::shared_ptr<TucaoPlaybackView> tucaoPageView() const override;
    std::shared_ptr<TuCaoMenuView> tucaoInfoLine() const override;
    int64_t historyPageIndex() const override { return currentPageIndex_; }
    void reloadPosition() override;
    void reloadForAnotherLogin() override;
    // A locked chapter delivered without pages: said, or the loading-failure view for a free comic.
    void lockedChapterWithoutPages();
    // Back from screens the gates opened.
    virtual void loginSuccessed();
    void success() override;
    void moveToIndex() override;

    // ---- History and notifications ----
    // The delayed history record of the page rested on.
    virtual void waitRoading();
    virtual void reachabilityChanged(const platform::Notification& notification);
    void popUpTucaoInputView() override { ReaderController::popUpTucaoInputView(); }
    void resetZoomForTucao() override;

    // ---- Orientation, guide ----
    virtual void swtichScreenToLandscape();
    // Lays the reader out for portrait (non-zero) or landscape (0).
    void didRotate(int32_t portrait);
    void showTip() override;
    void shareViewClosed() override { reloadPosition(); }
    void shareUnlocked() override;
    void skipeToComicWithBookmark(const std::shared_ptr<BookMarkDTO>& bookmark) override;

    // ---- Fields ----
    const std::shared_ptr<ComicViewManager>& comicViewManager() const { return comicViewManager_; }
    const std::shared_ptr<ComicInfoDTO>& comicDTO() const { return comicDTO_; }
    const std::vector<std::shared_ptr<ChapterInfoDTO>>& chapterDTOList() const { return chapterDTOList_; }
    void setChapterDTOList(std::vector<std::shared_ptr<ChapterInfoDTO>> v) { chapterDTOList_ = std::move(v); }
    int64_t currentChapterIndex() const { return currentChapterIndex_; }
    int64_t currentPageIndex() const { return currentPageIndex_; }
    int64_t noncePageIndex() const { return noncePageIndex_; }
    int64_t pageIndex1() const { return pageIndex1_; }
    void setPageIndex1(int64_t v) { pageIndex1_ = v; }
    int64_t imageViewNum() const { return imageViewNum_; }
    void setImageViewNum(int64_t v) { imageViewNum_ = v; }
    bool isPushOrPresentView() const { return isPushOrPresentView_; }
    void setIsPushOrPresentView(bool v) { isPushOrPresentView_ = v; }

private:
    std::shared_ptr<ReadHomePageController2> self();
    // Pages of the chapters before chapter index `before` of the comic (the loop stops at the list's end).
    static int64_t pagesBefore(const std::shared_ptr<Comic1>& comic, int64_t before);
    // The chapter at currentChapterIndex in the controller's comic, or none.
    std::shared_ptr<Chapter1> currentChapterOfComic() const;
    // The flat index of page i of the controller's chapter (i when the chapter is not in the comic).
    int64_t flatIndexOfPage(int64_t i) const;
    // Lets the data source go; released after the report that may be running in it has returned.
    void dropReadComicManager();
    void showPage(const PageBytes& data, const std::optional<TucaoList>& tucao, int64_t k,
                  const std::shared_ptr<const platform::Image>& image, bool status);

    std::shared_ptr<ComicViewManager> comicViewManager_;
    std::shared_ptr<ComicInfoDTO> comicDTO_;
    std::vector<std::shared_ptr<ChapterInfoDTO>> chapterDTOList_;
    int64_t currentChapterIndex_ = 0;
    int64_t currentPageIndex_ = 0;
    int64_t noncePageIndex_ = 0;
    int64_t readPageCount_ = 0;
    std::vector<std::string> readRecordKeyList_, readRecordValueList_;
    bool isPushOrPresentView_ = false;
    bool awaitingTurn_ = false;  // a chapter turned to has not reported yet
    bool standingAgain_ = false;  // the scroller is being stood on the current page again
    int64_t pageIndex1_ = 0;
    int64_t imageViewNum_ = 0;
};
