/*
 * Holds what the comment pages have in common: small display helpers, the sending of posts, and a
 * list that loads by pulling. Scroll events go to the strip that matches the list's offset; when
 * that strip triggers, the load is flagged and, after a delay, the page's own beginRequestData or
 * requestNextPageData runs. The page has to finish each load through endLoad or failLoad, because
 * the flags they clear are what the strips consult to see whether a load is under way. The list
 * must be made before its strips, and the page must already be owned by a shared_ptr, since it
 * hands itself out as delegate.
 */
#include "class/comment/CommentPages.h"

#include "class/common/ListPulls.h"
#include "class/comment/CommentInfo1.h"
#include "class/comment/CommentServices.h"
#include "class/common/AppGlobalData.h"
#include "class/common/Utility.h"
#include "class/model/User.h"
#include "class/common/AppServices.h"
#include "class/service/ServiceWords.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/TabBarController.h"

using platform::Rect;

namespace comment {

platform::Font boldFont(double size) {
    return platform::Font::named("Helvetica-Bold", size);
}

platform::Size measure(const std::string& text, const platform::Font& font, double width) {
    return Utility::heightForText_withFont_lineBreakMode_withWidth(
        text, font, platform::LineBreakMode::TruncatingTail, width);
}

// Visibility is set both ways on each call, so a reused row neither keeps the badge of its earlier
// comment nor stays hidden when the new one has a badge.
void showBadge(platform::ImageView& badge, int64_t groupUser, int64_t level) {
    const std::string name = badgeImageName(groupUser, level);
    badge.setHidden(name.empty());
    if (!name.empty()) badge.setImage(platform::Image::named(name));
}

// No user at all counts as logged out.
bool loggedIn() {
    auto user = AppGlobalData::shareAppGlobalData()->user();
    return user && user->isLogin();
}

void hideTabBar(bool hidden) {
    if (auto app = AppServices::shared(); app && app->taviTabBarController())
        app->taviTabBarController()->hideTabBar(hidden, false);
}

void notice(const std::string& message, const std::string& title) {
    Utility::requestAlertMessage_withTtle_withDelegate(message, title, {});
}

void postFailed(const std::string& serviceText) {
    notice(LoadMore::failureText(serviceText), "友情提示");
}

void posted(bool isReply, const std::string& serviceText) {
    Utility::noticeWithStatusBarWithString(isReply ? serviceWords::orElse(serviceText, kPostedText)
                                                   : std::string(kPostedText));
}

// An unset optional is not equal to false, so a comic whose thread state is unknown gets the "try
// later" text, and only a known absence gets the final one.
const char* cannotPostText(const Post& post) {
    return post.hasThread == false ? kNoThreadText : kCannotPostText;
}

// True means there is nothing to tell the reader, not that this text was sent: it also covers a
// press made while an earlier post is out. The missing-id test comes first, so an incomplete post
// is refused even then.
bool sendPost(const Post& post, ComicCommentReplySerVice& replyService, ComicCommentSerVice& commentService,
              const std::weak_ptr<HttpBaseServiceDelegate>& delegate) {
    if (post.hasThread == false || post.threadId.empty() || post.comicId.empty()) return false;
    // One post of a page at a time: a second press of send while one is out would post it twice.
    if (replyService.runningTransferCount() > 0 || commentService.runningTransferCount() > 0) return true;
    // The fields have to be filled before the request starts, because the service's parameter()
    // builds the request from them. The service objects are reused, so each field is set again for
    // every post.
    if (post.isReply) {
        replyService.comment_id = post.commentId;
        replyService.tread_id = post.threadId;
        replyService.content = post.text;
        replyService.object_id = post.comicId;
        replyService.setLogin(loginInUse());
        replyService.asynchronousRequestWithDelegate(delegate);
    } else {
        commentService.thread_id = post.threadId;
        commentService.object_id = post.comicId;
        commentService.content = post.text;
        commentService.setLogin(loginInUse());
        commentService.asynchronousRequestWithDelegate(delegate);
    }
    return true;
}

}  // namespace comment

// The delayed loads capture a plain pointer to the page, so they are cancelled before its members
// go. The strips are taken out of the list in case something else still holds the list and would
// go on showing them.
CommentPagedListController::~CommentPagedListController() {
    platform::cancelPreviousPerformAll(this);
    if (pullDownRefreshView_) pullDownRefreshView_->removeFromSuperview();
    if (pullUpRefreshView_) pullUpRefreshView_->removeFromSuperview();
}

// Relies on shared_from_this, so it cannot run in a constructor, when no shared_ptr owns the page
// yet. The cast is needed because shared_from_this is typed for a base class, not for this one.
void CommentPagedListController::makeTableView(const Rect& frame) {
    tableView_ = platform::TableView::initWithFrame_style(frame, platform::TableViewStyle::Plain);
    tableView_->setBackgroundColor(Utility::colorWithHexString("f2f2f2"));
    tableView_->setSeparatorStyle(platform::TableViewCellSeparatorStyle::None);
    auto self = std::dynamic_pointer_cast<CommentPagedListController>(shared_from_this());
    tableView_->setDataSource(self);
    tableView_->setDelegate(self);
    makePullDownView();
}

// Builds the strip on the first call only; later calls just refresh its date.
void CommentPagedListController::makePullDownView() {
    if (!pullDownRefreshView_) {
        const double width = tableView_->frame().size.width;
        // With a height of 65 the strip spans y from -65 to 0, so it ends where the first row
        // begins and shows only when the list is pulled down.
        pullDownRefreshView_ = ZorRefreshTableHeaderView::initWithFrame_acurimage(
            Rect(0, -kStripHeight, width, kStripHeight), true);
        pullDownRefreshView_->setDelegate(
            std::dynamic_pointer_cast<CommentPagedListController>(shared_from_this()));
        pullDownRefreshView_->setIsPullDownRefreshView(true);
        tableView_->addSubview(pullDownRefreshView_);
    }
    pullDownRefreshView_->refreshLastUpdatedDate();
}

// The placement is chosen when the strip is created. Callers should keep to the same asFooter
// value until dropPullUpView has run, because a later call with true changes nothing and one with
// false moves the existing strip.
void CommentPagedListController::makePullUpView(bool asFooter) {
    if (!tableView_) return;
    if (!pullUpRefreshView_) {
        const double width = tableView_->frame().size.width;
        pullUpRefreshView_ =
            ZorRefreshTableHeaderView::initWithFrame_acurimage(Rect(0, 0, width, kStripHeight), false);
        pullUpRefreshView_->setDelegate(
            std::dynamic_pointer_cast<CommentPagedListController>(shared_from_this()));
        pullUpRefreshView_->setIsPullDownRefreshView(false);
        if (asFooter) {
            tableView_->setTableFooterView(pullUpRefreshView_);
            return;
        }
        tableView_->addSubview(pullUpRefreshView_);
    }
    if (asFooter) return;
    // Below the last row, where a pull up reveals it.
    tableView_->layoutIfNeeded();
    // The layout pass above brings contentSize up to date with rows just loaded. Without it the
    // strip could land at the old end, over the new rows. With content 900 high it is placed at y
    // = 900, so the page calls this again whenever the row total changes.
    Rect f = pullUpRefreshView_->frame();
    f.origin.y = tableView_->contentSize().height;
    pullUpRefreshView_->setFrame(f);
}

// The list keeps its own reference to a footer, so that slot is emptied first; the next call deals
// with a strip added as a subview. After the reset, makePullUpView can build a new one in either
// placement.
void CommentPagedListController::dropPullUpView() {
    if (!pullUpRefreshView_) return;
    if (tableView_ && tableView_->tableFooterView() == pullUpRefreshView_)
        tableView_->setTableFooterView(nullptr);
    pullUpRefreshView_->removeFromSuperview();
    pullUpRefreshView_.reset();
}

// Sets one flag and leaves the other as it was; endLoad is what clears both. A load begun with the
// list resting at offset 0 counts as pull-down.
void CommentPagedListController::reloadTableViewDataSource() {
    if (tableView_ && tableView_->contentOffset().y > 0)
        isPullUpRefresh_ = true;
    else
        isPullDownRefresh_ = true;
}

// The flags are cleared before the list is checked and before a strip is told, so they do not stay
// set on a page without a list, and a strip that asks while finishing hears that nothing is
// loading.
void CommentPagedListController::endLoad(bool noMore) {
    isPullDownRefresh_ = false;
    isPullUpRefresh_ = false;
    if (!tableView_) return;
    if (pullDownRefreshView_) pullDownRefreshView_->setIsPullDownRefreshView(true);
    if (tableView_->contentOffset().y < 0) {
        if (pullDownRefreshView_)
            pullDownRefreshView_->zorRefreshScrollViewDataSourceDidFinishedLoading_showState(*tableView_, 0);
    } else if (pullUpRefreshView_) {
        // Reached at offset 0 as well as further down, so a load that ends with the list at rest
        // reports to the pull-up strip. State 2 stands for "no more", 0 for done.
        pullUpRefreshView_->zorRefreshScrollViewDataSourceDidFinishedLoading_showState(*tableView_,
                                                                                       noMore ? 2 : 0);
    }
}

// Takes the number of the page that was asked for, and records the failure before endLoad frees
// the strip for another pull.
void CommentPagedListController::failLoad(int64_t page) {
    loadMore_.pageFailed(page);
    LoadMore::showFailure();
    endLoad(false);
}

std::shared_ptr<ZorRefreshTableHeaderView> CommentPagedListController::stripForOffset() const {
    // The leading :: is needed: inside the class the member of the same name hides the free
    // function, and the call would not compile.
    return tableView_ ? ::stripForOffset(*tableView_, pullDownRefreshView_, pullUpRefreshView_) : nullptr;
}

void CommentPagedListController::scrollViewDidScroll(platform::ScrollView& scrollView) {
    forwardScrollToStrip(stripForOffset(), scrollView);
}

void CommentPagedListController::scrollViewDidEndDragging_willDecelerate(platform::ScrollView& scrollView,
                                                                         bool) {
    forwardDragEndToStrip(stripForOffset(), scrollView);
}

void CommentPagedListController::zorRefreshTableHeaderDidTriggerRefresh(ZorRefreshTableHeaderView&) {
    if (!tableView_) return;
    // The direction is fixed now, because the offset can change during the 0.5 s before the load
    // runs.
    const bool pulledDown = tableView_->contentOffset().y < 0;
    // Flagged before the delay, not after it, so a strip that asks in the meantime already hears
    // that a load is under way.
    reloadTableViewDataSource();
    // Runs only while the page lives: the target is held weakly.
    if (pulledDown)
        platform::performAfterDelay(shared_from_this(), "beginRequestData", "", kTriggerDelay,
                                    [this] { beginRequestData(); });
    else
        platform::performAfterDelay(shared_from_this(), "requestNextPageData", "", kTriggerDelay,
                                    [this] { requestNextPageData(); });
}

// The answer follows the list's offset, not the strip that asks. Each direction has its own flag,
// so a pull-up load does not make a pull-down look busy.
bool CommentPagedListController::zorRefreshTableHeaderDataSourceIsLoading(ZorRefreshTableHeaderView&) {
    if (tableView_ && tableView_->contentOffset().y < 0) return isPullDownRefresh_;
    return isPullUpRefresh_;
}

void CommentPagedListController::makeTopBar(const Rect& frame, const std::string& title, bool swipeBack) {
    auto self = std::dynamic_pointer_cast<CommentPagedListController>(shared_from_this());
    topBarView_ = TopBarView::initWithFrame(frame);
    topBarView_->setDelegate(self);
    setTopBarTitle(title);
    if (topBarView_->optionBtn()) topBarView_->optionBtn()->setHidden(true);
    view()->addSubview(topBarView_);
    if (!swipeBack) return;

    // The page owns its view and the view holds the recognizer, so a strong capture would close a
    // cycle and the page would never be destroyed.
    std::weak_ptr<CommentPagedListController> weak = self;
    auto swipe = platform::SwipeGestureRecognizer::create([weak](platform::GestureRecognizer&) {
        if (auto page = weak.lock()) page->backLastPage();
    });
    swipe->setDirection(platform::kSwipeDirectionRight);
    view()->addGestureRecognizer(swipe);
}

// Does nothing before makeTopBar has run; a title given that early is not kept.
void CommentPagedListController::setTopBarTitle(const std::string& title) {
    if (topBarView_ && topBarView_->title()) topBarView_->title()->setText(title);
}

// Both the bar's back button and the right swipe end here. A page outside a navigation controller
// stays where it is.
void CommentPagedListController::backLastPage() {
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}
