#pragma once
// The page scroller of the paged reader. It owns a horizontal paging scroll view with one slot per page
// of the comic's flat page sequence (the pages of every chapter, in chapter-list order), keeps page
// views (PictureImageView) only in the five-slot window around the current slot, turns pages when a
// flick settles and when a page view's tap zones ask for it ("turnToNextPage"), asks the reading
// controller for the page of the current slot, shows the load-failure overlay, and relays the comment
// tool bar's commands to the current page view.
//
// Geometry: W × H is the screen in the reading orientation; the scroll view is W + 30 wide, slot k
// covers k × (W + 30) .. (k + 1) × (W + 30) of the content and its page view (k × (W + 30), 0, W, H),
// so every page is followed by a 30-point black gap.
//
// Main thread only. The controller is held weakly; nothing is asked of it once it is gone.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/reader/LoadingFailView.h"
#include "class/reader/ReadComicManagerDelegate.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Geometry.h"
#include "platform/uikit/ScrollView.h"

namespace platform {
class View;
struct Notification;
}  // namespace platform
class Comic1;
class ComicViewScrollView;
class PagedReaderHost;
class PictureImageView;
class TuCaoMenuView;
class TucaoView;

class ComicViewManager : public platform::ScrollViewDelegate,
                         public LoadingFailViewDelegate,
                         public platform::AlertViewDelegate,
                         public std::enable_shared_from_this<ComicViewManager> {
public:
    using PageViews = std::vector<std::shared_ptr<PictureImageView>>;  // null: the empty-slot marker

    static constexpr long kScrollViewTag = 888;
    static constexpr long kLoadingFailViewTag = 101002;
    static constexpr double kPageGap = 30;
    static constexpr int64_t kWindowReach = 2;  // slots on each side of the current one
    static constexpr double kReloadDelay = 1.0;
    static constexpr double kReplaceAnimationSeconds = 0.1;
    static constexpr long kBendiAlertTag = 100;
    static constexpr const char* kWaitRoadingOperation = "waitRoading";

    // The root view over the screen in the reading orientation, the scroll view, the comment tool bar
    // when the setting asks for it; observes "turnToNextPage" and "bendi" until it goes away.
    static std::shared_ptr<ComicViewManager> initWithSupPointer(const std::shared_ptr<PagedReaderHost>& controller);
    ComicViewManager();
    ~ComicViewManager() override;
    // W × H: the screen in the reading orientation of the setting, whichever way the interface lies now.
    static platform::Size readingScreenSize();
    void initScrollView();

    // ---- Slots ----
    // The slot under the view: the content offset over the frame width, truncated (0 when the scroll
    // view is not the pager).
    int64_t centerPhotoIndex() const;
    // Moves the window to slot i and asks the controller for it; pageIndex is not changed here.
    void moveToPhotoAtIndex_animated(int64_t i, bool animated);
    void createImageViewdWithpageIndex(int64_t k);
    void layoutScrollViewSubviews();
    void setupScrollViewContentSize();
    void loadScrollViewWithPage(int64_t i);
    // The page number (from 1) inside its chapter of slot k, by the chapters' announced page counts.
    int64_t pageNumberInChapterForSlot(int64_t k) const;
    // The frame of slot k's page view.
    platform::Rect frameForSlot(int64_t k) const;
    void locationWithCurrentIndex(int64_t i);
    void locationWithChangeScreenIndex(int64_t i);

    // ---- Turning ----
    void scrollViewDidEndDecelerating(platform::ScrollView& scrollView) override;
    void turnToNextPage(const std::string& direct);
    // One page back: the controller is asked for the page before; pageIndex and the scroll stay.
    void bendi();
    void alertView_clickedButtonAtIndex(platform::AlertView& alert, long buttonIndex) override;

    // ---- Pages delivered by the controller (data absent: the page failed) ----
    void currentDisplayImage_tucao_withIndex_WithIMG_WithStatus(const PageBytes& data,
                                                                 const std::optional<TucaoList>& tucaoList,
                                                                 int64_t k,
                                                                 const std::shared_ptr<const platform::Image>& picture,
                                                                 bool status);
    static std::vector<std::shared_ptr<TucaoView>> getTucaoViewWithTucaoList(const std::optional<TucaoList>& list);

    // ---- Rotation ----
    void animateLayoutWithCurrentScreenState(int state);

    // ---- Load-failure overlay ----
    void PopUpLoadingFailView();
    void hideLoadingFailView();
    bool answersReloadCurrentPage() const override { return true; }
    void reloadCurrentPage() override;
    bool answersCancelLoadCurrentPage() const override { return true; }
    void cancelLoadCurrentPage() override;
    void waitRoading();
    void currentChapterLoadFail();
    // Every page view goes, its picture with it: the pages are asked for again (another login's).
    void dropPageViews();

    // ---- Comment relay (to the current page view) ----
    void showTucao(bool flag);
    void playTucao(bool flag);
    void previous();
    void nextBtn();
    void hideTucaoMenu();
    void updateTucaoMenuWithBasicMes_dIndex_tucaoNum(const std::string& message, const std::string& text, int64_t count);
    void resetComicViewWhenTucao();

    // ---- Fields ----
    const std::shared_ptr<platform::View>& comicView() const { return comicView_; }
    const std::shared_ptr<TuCaoMenuView>& tucaoMenuView() const { return tucaoMenuView_; }
    const std::shared_ptr<ComicViewScrollView>& scrollView() const { return scrollView_; }
    bool rotating() const { return rotating_; }
    void set_rotating(bool v) { rotating_ = v; }
    std::shared_ptr<PagedReaderHost> readHomeController() const { return readHomeController_.lock(); }
    bool isShowTucao() const { return isShowTucao_; }
    void setIsShowTucao(bool v) { isShowTucao_ = v; }
    bool isplayTucao() const { return isplayTucao_; }
    void setIsplayTucao(bool v) { isplayTucao_ = v; }
    const PageViews& pictureImageViewArray() const { return pictureImageViewArray_; }
    // A new slot list (the controller gives N empty-slot markers); page views of the old list that the
    // new one does not hold leave the scroll view, so a chapter change leaves no stray pages behind.
    void setPictureImageViewArray(PageViews v);
    int64_t pageIndex() const { return pageIndex_; }
    void setPageIndex(int64_t v) { pageIndex_ = v; }
    int64_t currentPhotoIndex() const { return pageIndex_; }
    int64_t noncePageIndex() const { return noncePageIndex_; }
    const std::shared_ptr<Comic1>& comic() const { return comic_; }
    void setComic(std::shared_ptr<Comic1> c) { comic_ = std::move(c); }
    const std::optional<std::string>& chapterID() const { return chapterID_; }
    void setChapterID(std::optional<std::string> v) { chapterID_ = std::move(v); }
    const std::optional<std::string>& comicID() const { return comicID_; }
    void setComicID(std::optional<std::string> v) { comicID_ = std::move(v); }
    const std::optional<std::string>& pageID() const { return pageID_; }
    void setPageID(std::optional<std::string> v) { pageID_ = std::move(v); }

    // The page view in slot k, or null (outside the slots or the empty-slot marker).
    std::shared_ptr<PictureImageView> pageViewAt(int64_t k) const;
    // The failure overlay when shown.
    std::shared_ptr<LoadingFailView> loadingFailView() const;
    int64_t slotCount() const { return int64_t(pictureImageViewArray_.size()); }

private:
    // Drops the page views outside the window of i, resets the comment playback of those inside and
    // unzooms the neighbours of i.
    void releaseOutsideWindow(int64_t i);

    std::shared_ptr<platform::View> comicView_;
    std::shared_ptr<TuCaoMenuView> tucaoMenuView_;
    std::shared_ptr<ComicViewScrollView> scrollView_;
    bool rotating_ = false;
    std::weak_ptr<PagedReaderHost> readHomeController_;
    bool isShowTucao_ = false;
    bool isplayTucao_ = false;
    PageViews pictureImageViewArray_;
    int64_t pageIndex_ = 0;
    int64_t noncePageIndex_ = 0;
    std::shared_ptr<Comic1> comic_;
    std::optional<std::string> chapterID_;
    std::optional<std::string> comicID_;
    std::optional<std::string> pageID_;
};
