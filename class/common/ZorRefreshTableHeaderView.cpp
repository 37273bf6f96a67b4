/*
 * Drives a strip that shows how far a list has been pulled and how its load ended. Scroll events
 * switch it between normal and pulling, and a release far enough out tells the delegate and enters
 * loading. The owner then reports the outcome, which either resets the strip at once or shows a
 * message that viewDisappear ends after a delay. The mode flag decides which edge is watched,
 * which texts appear and where the inset goes. Views should come from initWithFrame_acurimage,
 * because the constructor alone creates no labels and the state methods write to them.
 */
#include "class/common/ZorRefreshTableHeaderView.h"

#include "platform/foundation/DateFormat.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/ScrollView.h"

using namespace platform;

namespace {

const Color kTextColor = Color::rgb255(98, 146, 1);

std::shared_ptr<Label> makeLabel(const Rect& frame, const Font& font) {
    auto label = Label::create(frame);
    label->setAutoresizingMask(kAutoresizingFlexibleWidth);
    label->setFont(font);
    label->setTextColor(kTextColor);
    label->setShadowColor(Color::white(0.9, 1.0));
    label->setShadowOffset(Size(0, 1));
    label->setBackgroundColor(Color::clear());
    label->setTextAlignment(TextAlignment::Center);
    return label;
}

}  // namespace

ZorRefreshTableHeaderView::ZorRefreshTableHeaderView(const Rect& frame) : View(frame) {}

// Drops a delayed viewDisappear that is still pending for this view.
ZorRefreshTableHeaderView::~ZorRefreshTableHeaderView() { cancelPreviousPerformAll(this); }

std::shared_ptr<ZorRefreshTableHeaderView> ZorRefreshTableHeaderView::initWithFrame_acurimage(const Rect& frame,
                                                                                             bool acurimage) {
    auto view = std::make_shared<ZorRefreshTableHeaderView>(frame);
    const double w = frame.width();
    const double h = frame.height();
    if (acurimage) {
        view->setAutoresizingMask(kAutoresizingFlexibleWidth);
        view->setBackgroundColor(Color::rgba(0.96078431, 0.96078431, 0.96078431, 1.0));
        // Centres the logo in a strip 320 points wide: 147.1 + 25.8 / 2 = 160.
        view->symbolView_ = ImageView::create(Rect(147.1, 10, 25.8, 33.6));
        view->symbolView_->setImage(Image::named("kuvsymbol_green.png"));
        view->addSubview(view->symbolView_);
    }
    view->lastUpdatedLabel_ = makeLabel(Rect(0, h - 17, w, 15), Font::systemFont(10));
    view->addSubview(view->lastUpdatedLabel_);
    view->statusLabel_ = makeLabel(Rect(0, h - 20, w, 15), Font::boldSystemFont(14));
    view->addSubview(view->statusLabel_);
    // Must follow the creation of the labels, since setState writes to statusLabel_. The text set
    // here is the pull-up one; setIsPullDownRefreshView changes only the flag, so an owner that
    // switches the mode calls updateLabel afterwards.
    view->setState(kStateNormal);
    view->isPullDownRefreshView_ = false;
    return view;
}

std::string ZorRefreshTableHeaderView::statusText(int state, bool pullDown) {
    switch (state) {
        case kStatePulling: return pullDown ? "松开即可更新..." : "更多...";
        case kStateNormal: return pullDown ? "下拉加载..." : "上拉更新...";
        case kStateLoading: return "加载中...";
        case kStateFailed: return "更新失败...";
        case kStateNoMore: return "没有更多结果";
        default: return {};
    }
}

void ZorRefreshTableHeaderView::setState(int s) {
    if (s >= kStatePulling && s <= kStateNoMore) {
        statusLabel_->setText(statusText(s, isPullDownRefreshView_));
        if (s == kStateNormal && isPullDownRefreshView_) refreshLastUpdatedDate();
    }
    state_ = s;
}

void ZorRefreshTableHeaderView::updateLabel() {
    statusLabel_->setText(statusText(kStateNormal, isPullDownRefreshView_));
    if (isPullDownRefreshView_) refreshLastUpdatedDate();
}

void ZorRefreshTableHeaderView::refreshLastUpdatedDate() {
    auto d = delegate();
    if (!d || !d->answersDataSourceLastUpdated()) {
        lastUpdatedLabel_->setText("");
        return;
    }
    const std::optional<double> date = d->zorRefreshTableHeaderDataSourceLastUpdated(*this);
    if (!date) {
        lastUpdatedLabel_->setText("最后更新:从未");
        return;
    }
    // "hh" is the twelve-hour clock, so the "a" marker is needed to tell morning from evening:
    // 14:05 prints as 02:05 PM. Both symbols are set explicitly to fix how the marker is written.
    DateFormat format("yyyy.MM.dd hh:mm a");
    format.setAMSymbol("AM");
    format.setPMSymbol("PM");
    lastUpdatedLabel_->setText("最后更新：" + format.format(*date));
}

void ZorRefreshTableHeaderView::zorRefreshScrollViewDidScroll(ScrollView& scrollView) {
    if (state_ == kStateLoading) {
        // Keeps the strip in view while the owner loads.
        scrollView.setContentInset(isPullDownRefreshView_ ? EdgeInsets(kPullDistance, 0, 0, 0)
                                                          : EdgeInsets(0, 0, kPullDistance, 0));
        return;
    }
    // Only a finger on the list changes the text; movement after the release leaves the state
    // alone.
    if (!scrollView.isDragging()) return;
    auto d = delegate();
    const bool loading = d && d->zorRefreshTableHeaderDataSourceIsLoading(*this);
    const double y = scrollView.contentOffset().y;
    if (isPullDownRefreshView_) {
        // The header's offset is negative beyond the top edge: -70 switches to pulling and going
        // back to -40 returns to normal. Exactly -65 changes nothing, as both comparisons are
        // strict.
        if (state_ == kStatePulling && y > -kPullDistance && y < 0 && !loading) {
            setState(kStateNormal);
        } else if (state_ == kStateNormal && y < -kPullDistance && !loading) {
            setState(kStatePulling);
        }
    } else {
        // The footer compares the lower edge of the visible area with the end of the content. With
        // 1000 points of content in a 480-point view, pulling starts once y passes 585, where the
        // edge passes 1065.
        const double bottom = y + scrollView.bounds().height();
        const double content = scrollView.contentSize().height;
        if (state_ == kStatePulling && bottom < content + kPullDistance && y > 0 && !loading) {
            setState(kStateNormal);
        } else if (state_ == kStateNormal && bottom > content + kPullDistance && !loading) {
            setState(kStatePulling);
        }
    }
}

void ZorRefreshTableHeaderView::zorRefreshScrollViewDidEndDragging(ScrollView& scrollView) {
    auto d = delegate();
    if (d && d->zorRefreshTableHeaderDataSourceIsLoading(*this)) return;
    const double y = scrollView.contentOffset().y;
    const double bottom = y + scrollView.bounds().height();
    // Distance alone decides, not the state or the mode: either edge can start a load, so owners
    // must forward the event to the right strip. An offset of exactly -25 triggers, while the
    // bottom edge must be more than 25 beyond the content.
    if (y <= -kTriggerDistance || bottom > scrollView.contentSize().height + kTriggerDistance) {
        // The delegate is called before the state becomes loading, so it should report the end of
        // the load after this method has returned; a state set during the call is overwritten by
        // the next line.
        if (d) d->zorRefreshTableHeaderDidTriggerRefresh(*this);
        setState(kStateLoading);
    }
}

void ZorRefreshTableHeaderView::zorRefreshScrollViewDataSourceDidFinishedLoading_showState(ScrollView& scrollView,
                                                                                          int showState) {
    // Stored first because viewDisappear reads it after the delay to choose between resetting and
    // hiding.
    showState_ = showState;
    if (showState == 0) {
        startAnimate_withView(0.3, scrollView);
        setState(kStateNormal);
    } else if (showState == 1) {
        setState(kStateFailed);
        scheduleDisappear(scrollView, 1.5);
    } else {
        setState(kStateNoMore);
        scheduleDisappear(scrollView, 2.0);
    }
}

void ZorRefreshTableHeaderView::scheduleDisappear(ScrollView& scrollView, double seconds) {
    // The closure owns neither view, so a list closed during the delay is not kept alive by it; if
    // either is gone, nothing happens.
    std::weak_ptr<View> weakSelf = shared_from_this();
    std::weak_ptr<View> weakScroll = scrollView.shared_from_this();
    performAfterDelay(shared_from_this(), "viewDisappear", "", seconds, [weakSelf, weakScroll] {
        auto self = std::static_pointer_cast<ZorRefreshTableHeaderView>(weakSelf.lock());
        auto scroll = std::static_pointer_cast<ScrollView>(weakScroll.lock());
        if (self && scroll) self->viewDisappear(*scroll);
    });
}

void ZorRefreshTableHeaderView::viewDisappear(ScrollView& scrollView) {
    startAnimate_withView(0.3, scrollView);
    // Reads the outcome now: a load that finished meanwhile decides what happens.
    if (showState_ == 1)
        setState(kStateNormal);
    else
        setHidden(true);
}

void ZorRefreshTableHeaderView::startAnimate_withView(double duration, ScrollView& scrollView) {
    // shared_from_this requires the view to be owned by a shared_ptr, as the factory arranges. The
    // animation block holds the strip strongly but the scroll view only weakly, hence the check
    // inside.
    auto self = std::static_pointer_cast<ZorRefreshTableHeaderView>(shared_from_this());
    scrollView.sendSubviewToBack(self);
    std::weak_ptr<ScrollView> weakScroll = std::static_pointer_cast<ScrollView>(scrollView.shared_from_this());
    View::animateWithDuration(duration, [self, weakScroll] {
        auto scroll = weakScroll.lock();
        if (!scroll) return;
        scroll->setContentInset(EdgeInsets::zero());
        if (!self->isPullDownRefreshView_) {
            Rect frame = self->frame();
            // Rows added by the load lengthen the content, so the footer moves to the new end:
            // from 1000 to 1600 if 600 points were added. A pull-down header keeps its frame.
            frame.origin.y = scroll->contentSize().height;
            self->setFrame(frame);
        }
    });
}
