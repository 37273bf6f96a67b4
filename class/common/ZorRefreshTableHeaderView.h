#pragma once
// The pull strip of list pages: above the first row (pull down to reload) or below the last row
// (pull up to load the next page). It follows the owner's drag through the forwarded scroll events,
// tells the delegate when a drag was released far enough, and after the load shows the outcome for a
// moment before it resets or hides.
//
// States: 0 pulling (released now it would load), 1 normal, 2 loading, 3 failed, 4 no more results.
// Outcomes of a load (`_showState`): 0 done, 1 failed, 2 no more results. Owners forward scroll events
// to the header while the offset is negative and to the footer otherwise, and stop forwarding to a view
// whose last outcome is 2.
//
// Main thread only. The delayed end of a shown outcome holds the view and the scroll view weakly.
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/View.h"

namespace platform {
class ImageView;
class Label;
class ScrollView;
}  // namespace platform

class ZorRefreshTableHeaderView;

class ZorRefreshTableHeaderDelegate {
public:
    virtual ~ZorRefreshTableHeaderDelegate() = default;
    // A drag was released far enough: start loading.
    virtual void zorRefreshTableHeaderDidTriggerRefresh(ZorRefreshTableHeaderView& /*view*/) {}
    // True while the owner loads; meanwhile neither the text nor the trigger react.
    virtual bool zorRefreshTableHeaderDataSourceIsLoading(ZorRefreshTableHeaderView& /*view*/) { return false; }
    // Whether the delegate answers the last-update question; a delegate that does not leaves the
    // last-update label empty, one that answers no date shows "never".
    virtual bool answersDataSourceLastUpdated() const { return false; }
    // Seconds since 1970 of the last update, or nothing.
    virtual std::optional<double> zorRefreshTableHeaderDataSourceLastUpdated(ZorRefreshTableHeaderView& /*view*/) {
        return std::nullopt;
    }
};

class ZorRefreshTableHeaderView : public platform::View {
public:
    static constexpr int kStatePulling = 0;
    static constexpr int kStateNormal = 1;
    static constexpr int kStateLoading = 2;
    static constexpr int kStateFailed = 3;
    static constexpr int kStateNoMore = 4;
    // How far beyond the edge the text changes, and how far a release must be to trigger a load.
    static constexpr double kPullDistance = 65;
    static constexpr double kTriggerDistance = 25;

    explicit ZorRefreshTableHeaderView(const platform::Rect& frame);
    ~ZorRefreshTableHeaderView() override;

    // Builds the strip in state 1 with the pull-down mode off; `acurimage` adds the grey background and
    // the service's logo.
    static std::shared_ptr<ZorRefreshTableHeaderView> initWithFrame_acurimage(const platform::Rect& frame,
                                                                             bool acurimage);

    std::shared_ptr<ZorRefreshTableHeaderDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ZorRefreshTableHeaderDelegate> d) { delegate_ = std::move(d); }

    int state() const { return state_; }
    // Sets the status text of `s` for the current mode (a pull-down header in state 1 also refreshes
    // the last-update label), then stores `s`. A value outside 0…4 is only stored.
    void setState(int s);

    bool isPullDownRefreshView() const { return isPullDownRefreshView_; }
    void setIsPullDownRefreshView(bool pullDown) { isPullDownRefreshView_ = pullDown; }

    int _showState() const { return showState_; }
    void set_showState(int s) { showState_ = s; }

    const std::shared_ptr<platform::Label>& lastUpdatedLabel() const { return lastUpdatedLabel_; }
    const std::shared_ptr<platform::Label>& statusLabel() const { return statusLabel_; }
    // The logo of a strip made with the picture flag, else null.
    const std::shared_ptr<platform::ImageView>& symbolView() const { return symbolView_; }

    // The normal text of the current mode; a pull-down header also refreshes its last-update label.
    void updateLabel();
    void refreshLastUpdatedDate();

    // The owner's forwarded scroll events.
    void zorRefreshScrollViewDidScroll(platform::ScrollView& scrollView);
    void zorRefreshScrollViewDidEndDragging(platform::ScrollView& scrollView);
    // The owner's load ended with outcome 0 done, 1 failed or 2 (or anything else) no more results.
    void zorRefreshScrollViewDataSourceDidFinishedLoading_showState(platform::ScrollView& scrollView, int showState);

    // The delayed end of a shown outcome: resets the inset, then state 1 when the last outcome is 1,
    // else hides the view.
    void viewDisappear(platform::ScrollView& scrollView);
    // Puts the strip behind the scroll view's other subviews and, in an animation of `duration`, resets
    // the scroll view's inset and moves a footer to the end of the content.
    void startAnimate_withView(double duration, platform::ScrollView& scrollView);

    // The status text of a state for a mode ("" for an unknown state).
    static std::string statusText(int state, bool pullDown);

private:
    void scheduleDisappear(platform::ScrollView& scrollView, double seconds);

    std::weak_ptr<ZorRefreshTableHeaderDelegate> delegate_;
    int state_ = kStateNormal;
    int showState_ = 0;
    bool isPullDownRefreshView_ = false;
    std::shared_ptr<platform::Label> lastUpdatedLabel_;
    std::shared_ptr<platform::Label> statusLabel_;
    std::shared_ptr<platform::ImageView> symbolView_;
};
