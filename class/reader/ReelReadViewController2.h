#pragma once
// The strip reader, the default reading mode: a comic shown as one continuous vertical strip in which
// the pages of neighbouring chapters follow each other without a break.
//
// The controller owns its data source (ReadComicManager, whose delegate it is) and one zoomable scroll
// view (ComicViewScrollView) whose content view holds at most five page views (VerticalImageView), the
// window, in increasing flat page index, stacked from y = 0. Opening first fetches the page lists of the
// chapters around the opened one, one after another, under the mascot loading overlay, and only then
// builds the window. Scrolling moves the current page by one step at a time and grows the window on the
// side it moves to, dropping the farthest view; page heights come from the chapter record, so the strip
// is laid out before any picture arrives. Pictures are decoded by the data source's loaders, off the
// main thread, and reach the page views here.
//
// Made by ReadComicManager::initReaderWithComicId_chapterId_pageId and presented modally. Main thread
// only; every delayed step is a cancellable perform on the main run loop bound to this controller, so
// none runs once it is gone.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/reader/LoadingFailView.h"
#include "class/reader/ReaderController.h"
#include "class/reader/ReaderHosts.h"
#include "platform/uikit/ScrollView.h"

namespace platform {
struct Notification;
}  // namespace platform
class ComicViewScrollView;
class TuCaoMenuView;
class TucaoView;
class VerticalImageView;

class ReelReadViewController2 : public ReaderController,
                                public platform::ScrollViewDelegate,
                                public StripReaderHost,
                                public LoadingFailViewDelegate {
public:
    using Text = std::optional<std::string>;

    static constexpr size_t kWindowSize = 5;
    static constexpr double kMinimumZoomScale = 1.0;
    static constexpr double kMaximumZoomScale = 1.64;
    static constexpr double kDecelerationRate = 0.5;
    // A pull past either end of the strip by more than this many points asks for the next chapter.
    static constexpr double kEndPullSlack = 30;
    static constexpr double kEndGateDelay = 0.1;
    static constexpr double kLabelsAfterDecelerationDelay = 0.5;
    static constexpr double kHistoryDelay = 1.0;
    static constexpr double kResetAfterErrorDelay = 0.1;
    static constexpr double kGuideDelay = 0.6;
    static constexpr double kTipDelay = 0.7;
    static constexpr double kRetryDelay = 1.0;
    // The guide shows at a first opening only: once dismissed it has been seen, and coming back over the
    // next comic's pages it would take the tap meant for them.
    static constexpr int64_t kGuideShowsAtMost = 0;  // shown while the shared counter is at most this
    // Neighbouring chapters prefetched once the strip reaches a chapter's first (last) page.
    static constexpr int64_t kPrefetchAhead = 2, kPrefetchAheadPictureBook = 4;
    static constexpr int64_t kPrefetchBack = 1, kPrefetchBackPictureBook = 4;
    static constexpr long kLoadingFailViewTag = 101002;
    static constexpr const char* kPageViewName = "卷纸阅读模式";

    static std::shared_ptr<ReelReadViewController2> initWithComicId_chapterId_pageId(const Text& comicId,
                                                                                     const Text& chapterId,
                                                                                     const Text& pageId);
    ReelReadViewController2();
    ~ReelReadViewController2() override;

    // ---- Appearance ----
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool prefersStatusBarHidden() override { return true; }

    // ---- Data ----
    // A fresh data source in the all-chapters mode, asked for the comic.
    void requestComicManagerData();
    void comicInfoFinishEdWithError(const std::optional<ReadComicError>& error) override;
    void comicInfoLoadDidFinishedWithError(const std::optional<ReadComicError>& error) override;
    void pageLoadDidFinishedWithPage_tucao_pageIndex_WithIMG_WithStatus(
        const PageBytes& data, const std::optional<TucaoList>& tucao, int64_t pageIndex,
        const std::shared_ptr<const platform::Image>& image, bool status) override;
    void pageLoadDidFinishedWithPage_tucao_pageId_WithIMG_WithStatus(
        const PageBytes& data, const std::optional<TucaoList>& tucao, const Text& pageId,
        const std::shared_ptr<const platform::Image>& image, bool status) override;
    bool isReelReadController() const override { return true; }
    std::pair<int, int> pagePictureDrawnPixels(const Page1& page) const override;
    std::shared_ptr<platform::ViewController> readerViewController() override;
    void requestPageDataWithComicId_chapterId_pageId(const Text& comicId, const Text& chapterId, const Text& pageId);

    // ---- The strip ----
    void initScrollView();
    // Builds the window around currentTotalIndex (only when the window is empty).
    void refreshScrollContent();
    // Stacks the window from y = top (0 but for a moment while the content shifts) and sizes the content
    // to it.
    void refreshFrameOfScrollView(double top = 0);
    // Takes every page view off the screen and empties the window.
    void resetVerticalImages();
    void reloadForAnotherLogin() override;
    void loadNextView();
    void loadPreviousView();
    void restackKeepingThePageOnScreen();
    void scrollViewDidScroll(platform::ScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(platform::ScrollView& scrollView) override;
    void scrollViewDidEndDragging_willDecelerate(platform::ScrollView& scrollView, bool decelerate) override;
    std::shared_ptr<platform::View> viewForZoomingInScrollView(platform::ScrollView& scrollView) override;
    void scrollViewDidZoom(platform::ScrollView&) override {}
    void scrollViewDidEndZooming_withView_atScale(platform::ScrollView&, platform::View*, double) override {}

    // ---- Labels and jumps ----
    void UpdateData();
    void UpdateDataWithPhtotStatus(bool changed) override;
    void quickTurnPage(int64_t page) override;
    void skipeToChapterWithChapterId(const Text& chapterId) override;
    int getCurrentScreenState() const override { return ReaderController::getCurrentScreenState(); }

    // ---- Overlays ----
    void showLirraNiangLoadingView();
    void hideLirraNiangLoadingView();
    virtual void setHUDProgress(float progress);
    // The comment bar, the dimming overlay and the menus' quality button; once per controller.
    void loadBaseUI();

    // ---- Menus ----
    void loadMenuView();
    // YES hides the menus.
    void showMenuView(bool hidden) override;
    void toolBarsNotification() override;
    void updateTucaoMenuWithBasicMes_dIndex_tucaoNum(const std::string& position, const Text& chapterName,
                                                     int64_t tucaoNum);
    std::vector<std::shared_ptr<TucaoView>> getTucaoViewWithTucaoList(const std::optional<TucaoList>& list) const;
    // Starts (YES) or stops the on-page comments of the current page.
    void showTucao(bool show) override;
    void playTucao(bool flag) override;
    void previous() override;
    void nextBtn() override;
    void hideLoadingFailView();
    // The loading-fail view's retry: the view waits, the load starts again 1.0 s later.
    bool answersReloadCurrentPage() const override { return true; }
    void reloadCurrentPage() override;
    // Its back button: the pending retry is dropped and the reader closes.
    bool answersCancelLoadCurrentPage() const override { return true; }
    void cancelLoadCurrentPage() override;
    void waitRoading();
    // Loads again where the reader stands: the chapters around it when the comic is known, else the
    // comic itself.
    void loadingCurrentPage();

    // ---- Orientation ----
    // Lays the reader out for the orientation (YES portrait): the views take the screen's bounds and
    // the window is laid out again.
    void didRotate(bool portrait);
    // Page views sized for the scroll view's width, their content fitted to their bounds, restacked,
    // the strip standing at the current page.
    void animateLayoutWithCurrentScreenState(int state);

    // ---- Gates, history, panels ----
    // The gate at either end of the strip: the first or last chapter, the end-of-comic panel, or the
    // prompt of the chapter after the one on screen.
    virtual void checkFirstPageOrNetWork();
    // The delayed history record of the page rested on.
    virtual void updateReadHistoryWithUtility();
    virtual void swtichScreenToLandscape();
    void showTip() override;
    virtual void PopUpLoadingFailView();
    void popUpTucaoInputView() override { ReaderController::popUpTucaoInputView(); }
    void backPreviousPage() override { ReaderController::backPreviousPage(); }
    void takePlaceOnScreen() override;
    bool isStripReader() const override { return true; }
    std::optional<PictureMapping> pictureMapping() const override;
    std::shared_ptr<TucaoPlaybackView> tucaoPageView() const override;
    std::shared_ptr<TuCaoMenuView> tucaoInfoLine() const override;
    // The page view in the middle of the screen, before the labels catch up with it.
    Text tucaoPageIdOnScreen() const override;
    // The flat index of the page on screen.
    int64_t historyPageIndex() const override { return currentTotalIndex_; }
    // Starts the strip again on the first page of the chapter at the index (bounds-checked), in the
    // all-chapters mode with the loading overlay.
    void continueAfterUnlockAtChapter(int64_t chapterIndex) override;
    void shareUnlocked() override;
    void loginMethod() override { presentLogin(std::nullopt); }
    // Back from a partner login: a VIP now reads the chapter after the one on screen.
    void backRefeshVIPchapter() override;
    void success() override;
    void skipeToComicWithBookmark(const std::shared_ptr<BookMarkDTO>& bookmark) override;

    // ---- Fields ----
    const std::shared_ptr<ComicViewScrollView>& scrollView() const { return scrollView_; }
    const std::vector<std::shared_ptr<VerticalImageView>>& verticalImageList() const { return verticalImageList_; }
    void setVerticalImageList(std::vector<std::shared_ptr<VerticalImageView>> v) { verticalImageList_ = std::move(v); }
    const std::shared_ptr<VerticalImageView>& currentComicImage() const { return currentComicImage_; }
    void setCurrentComicImage(std::shared_ptr<VerticalImageView> v) { currentComicImage_ = std::move(v); }
    int32_t currentTotalIndex() const { return currentTotalIndex_; }
    const std::shared_ptr<TuCaoMenuView>& tucaoMenuView() const { return tucaoMenuView_; }
    bool isShowTucao() const { return isShowTucao_; }
    bool isPlayTucao() const { return isPlayTucao_; }
    bool isFailLoadingBool() const { return isFailLoadingBool_; }
    void setIsFailLoadingBool(bool v) { isFailLoadingBool_ = v; }

private:
    std::shared_ptr<ReelReadViewController2> self();
    // The labels and the page request; windowBuilt: the window was just built, so its pages are asked
    // for even when the labels are already right.
    void updateData(bool windowBuilt);
    // The page of a flat-index entry: none when the entry, its chapter or its page does not exist.
    struct Entry {
        std::shared_ptr<Chapter1> chapter;
        std::shared_ptr<Page1> page;
        int64_t chapterIndex = 0;
        int32_t pageIndex = 0;
    };
    std::optional<Entry> entryAt(int64_t totalIndex) const;
    int64_t indexCount() const;
    bool isPictureBook() const;
    bool isPortrait() const { return getCurrentScreenState() == 0; }
    // A page view for entry k at the strip width, or none when the page gets no rectangle.
    std::shared_ptr<VerticalImageView> makePageView(int32_t k, const Entry& e, double width, bool minimumHeight,
                                                    double y) const;
    long indexInWindow(const std::shared_ptr<VerticalImageView>& view) const;
    void askForTheWindowsPictures();
    void makeCurrent(const std::shared_ptr<VerticalImageView>& view);
    void rearmHistory();
    void prefetchChapter(int64_t chapterIndex, const Text& pageId);

    std::shared_ptr<ComicViewScrollView> scrollView_;
    std::vector<std::shared_ptr<VerticalImageView>> verticalImageList_;
    std::shared_ptr<VerticalImageView> currentComicImage_;
    int32_t currentTotalIndex_ = 0;
    std::shared_ptr<TuCaoMenuView> tucaoMenuView_;
    bool baseUILoaded_ = false;
    bool isShowTucao_ = false, isPlayTucao_ = false;
    bool isFailLoadingBool_ = false;
    std::vector<std::string> readRecordKeyList_, readRecordValueList_;
    int64_t readPageCount_ = 0;
};
