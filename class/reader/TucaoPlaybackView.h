#pragma once
// The on-page comment machinery shared by both page views (the paged PictureImageView and the strip
// VerticalImageView derive from this view): the page's comment views, a timed display that adds one
// comment every two seconds with a fade (at most kRingSize on screen), comment pages stepped by the
// comment tool bar, hiding and showing, and adding or dropping one comment view after an edit.
//
// The comment views lie in the overlay `containView` (tag kContainViewTag), above the picture. A subclass
// says whether its page is the one on screen, which picture the comments are placed on, and whether a
// reset takes the comment views off the overlay.
//
// Main thread only. The one-shot start and the display timer run on the main run loop; they refer to the
// view weakly and stop themselves once it is gone. The comment page steps are delayed calls 0.2 s later,
// cancelled by target and operation.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/uikit/View.h"

class TucaoDTO;
class TucaoView;
namespace platform {
class Image;
class Timer;
}  // namespace platform

class TucaoPlaybackView : public platform::View {
public:
    using TucaoViews = std::vector<std::shared_ptr<TucaoView>>;

    static constexpr long kContainViewTag = 257;
    static constexpr size_t kRingSize = 20;
    static constexpr double kStartDelay = 1.0;     // setTucao → the display timer starts
    static constexpr double kTickInterval = 2.0;   // one comment per tick
    static constexpr double kFadeDelay = 0.15;
    static constexpr double kFadeDuration = 0.8;
    static constexpr double kPageStepDelay = 0.2;
    static constexpr double kNoticeSeconds = 1.0;
    static constexpr const char* kFadeAnimationName = "displayLabel";
    static constexpr const char* kFirstPageNotice = "已经是吐槽第一页了";
    static constexpr const char* kLastPageNotice = "已经是吐槽最后一页了";

    explicit TucaoPlaybackView(const platform::Rect& frame = {});
    ~TucaoPlaybackView() override;

    // Comments per comment page for a picture: height × width (points) / 3 / 15000, truncated; 0 without
    // a usable picture.
    static int32_t tucaoNumPerPageForPicture(const std::shared_ptr<const platform::Image>& picture);

    // ---- What the page view says about itself ----
    // The page view's page is the one on screen; the display runs only then.
    virtual bool isTucaoPageOnScreen() const = 0;
    // The picture the comments are placed on (none while it has not arrived).
    virtual std::shared_ptr<const platform::Image> tucaoPicture() const = 0;
    // Whether hideTucaoView ends by taking every comment view off the overlay (the paged page view does,
    // the strip page view does not).
    virtual bool resetTakesCommentViewsOff() const { return true; }

    // ---- Timed display ----
    // Start: a one-shot of kStartDelay to showTucao, unless a display timer runs. Every call while none
    // runs schedules one more one-shot.
    void setTucao();
    void showTucao(platform::Timer* timer);
    void beginShowTucao();
    void invalidateTucao();
    void showTucaoOneByOne(platform::Timer* timer);
    void showAnimationWithLabelWithView_withDelay(const std::shared_ptr<platform::View>& view, double delay);
    // YES resumes the display at the next comment; NO pauses it (the comments shown stay).
    void playTucao(bool flag);

    // ---- Hiding ----
    // Reset: back to the first comment, no comment page, the ring emptied, no timer.
    void hideTucaoView();
    void hideAllTucaoView();
    void showOrHideCurrentTucao(bool hidden);

    // Places a comment view on the picture at the view's width. Answers false, leaving the comment view
    // as it was, while the picture has no size (not arrived).
    bool setTucaoDisplayFrameWithView(const std::shared_ptr<TucaoView>& view);

    // ---- Comment pages ----
    // Stop the display and step 0.2 s later (a pending run of the same step is replaced).
    void showLastPageTucao();
    void showNextPageTucao();
    void showLastTucaoDelay();
    void showNextTucaoDelay();

    // ---- After writing, editing or deleting ----
    void showNewOrEditedTucao(const std::shared_ptr<TucaoDTO>& dto);
    void deleteTucao(const std::shared_ptr<TucaoDTO>& dto);

    // ---- State ----
    const TucaoViews& tucaoViewLists() const { return tucaoViewLists_; }
    void setTucaoViewLists(TucaoViews views) { tucaoViewLists_ = std::move(views); }
    const TucaoViews& currentDisplayTucaoViewList() const { return currentDisplayTucaoViewList_; }
    int64_t currentTucaoShowIndex() const { return currentTucaoShowIndex_; }
    void setCurrentTucaoShowIndex(int64_t s) { currentTucaoShowIndex_ = s; }
    // 0 no comment page shown; k ≥ 1 comment page k shown; -1 and -2 comment page 0 shown (-1 reached
    // going forward or from playback, -2 going back).
    int64_t currentTucaoPageIndex() const { return currentTucaoPageIndex_; }
    // A rotation of the paged page view returns to "no comment page shown".
    void setCurrentTucaoPageIndex(int64_t p) { currentTucaoPageIndex_ = p; }
    bool showTucaoFlag() const { return showTucaoFlag_; }
    const std::shared_ptr<platform::Timer>& showTucaoTimer() const { return showTucaoTimer_; }
    bool isDisplayTimerRunning() const;
    int32_t tucaoNumPerPage() const { return tucaoNumPerPage_; }
    void setTucaoNumPerPage(int32_t n) { tucaoNumPerPage_ = n; }
    const std::shared_ptr<platform::View>& containView() const { return containView_; }
    void setContainView(const std::shared_ptr<platform::View>& v) { containView_ = v; }

private:
    std::weak_ptr<TucaoPlaybackView> weakSelf();
    // Shows positions [a, b) of the list as the comment page; s becomes the page's end.
    void showRange(int64_t a, int64_t b);
    int64_t perPage() const;
    // Stops the display and runs the step 0.2 s later, named so that a repeat replaces it.
    void schedulePageStep(const char* step, void (TucaoPlaybackView::*run)());
    void showNotice(const char* text);

    TucaoViews tucaoViewLists_;
    TucaoViews currentDisplayTucaoViewList_;
    int64_t currentTucaoShowIndex_ = 0;
    int64_t currentTucaoPageIndex_ = 0;
    bool showTucaoFlag_ = true;
    std::shared_ptr<platform::Timer> showTucaoTimer_;
    int32_t tucaoNumPerPage_ = 0;
    std::shared_ptr<platform::View> containView_;
};
