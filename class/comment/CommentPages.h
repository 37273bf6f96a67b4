#pragma once
// What the comment pages share: the paged list with its pull-down and pull-up strips, the top bar
// with a right swipe back, the text measuring and the membership badge of a comment or reply row.
//
// Paging: a strip's drag, released far enough, marks the load and 0.5 s later asks the page for its
// first page (pulled down) or its next page (pulled up). The pages follow the shared load-more rules:
// a page that fails is told to the reader and asked again by the next pull-up. Scroll events go to the strip of the
// offset's direction while that strip does not show "no more". Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "class/common/LoadMore.h"
#include "class/common/TopBarView.h"
#include "class/common/TqAlertView.h"
#include "class/common/ZorRefreshTableHeaderView.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Geometry.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/ViewController.h"

namespace platform {
class ImageView;
}
class ComicCommentReplySerVice;
class ComicCommentSerVice;

namespace comment {

// Bold Helvetica, the comment pages' font.
platform::Font boldFont(double size);
// The size of a text in the font within the width (0 × 0 for an empty text).
platform::Size measure(const std::string& text, const platform::Font& font, double width);
// Shows the badge picture of the group and level, or hides the badge for group 0.
void showBadge(platform::ImageView& badge, int64_t groupUser, int64_t level);
// Whether the current user is logged in.
bool loggedIn();
// Hides or shows the application's tab bar, without animation.
void hideTabBar(bool hidden);
// A one-button notice titled `title` that reports to nobody.
void notice(const std::string& message, const std::string& title);
// A post that did not go through, told under "友情提示": the service's words, or what failed when it
// sent none (a lost transfer, an answer that is no reply). The text stays for another try.
void postFailed(const std::string& serviceText);
// A post taken, told on the status bar: a reply in the service's words, a new comment (or a reply the
// service took without a word) as kPostedText, never as an empty notice.
inline constexpr const char* kPostedText = "评论发表成功";
void posted(bool isReply, const std::string& serviceText);

// What a post says and where it goes: a reply to `commentId` when `isReply`, else a new comment.
// `hasThread` is whether the comic has a comment thread at all, when known (ComicInfoDTO).
struct Post {
    bool isReply = false;
    std::optional<std::string> commentId;
    std::string threadId, comicId, text;
    std::optional<bool> hasThread;
};
// Sends the post on the matching request with the delegate; answers false, sending nothing, while the
// thread or the comic is unknown (a post would otherwise land on thread 0 of object 0). The pages then
// tell the reader cannotPostText(post), and the words typed stay. While a post of the page is still
// out it sends nothing more and answers true: that post is under way.
inline constexpr const char* kCannotPostText = "暂时无法评论，请稍后再试";
// A comic without a comment thread takes no comments, now or later: "later" is never promised then.
inline constexpr const char* kNoThreadText = "这部漫画没有评论区，不能评论";
const char* cannotPostText(const Post& post);
bool sendPost(const Post& post, ComicCommentReplySerVice& replyService, ComicCommentSerVice& commentService,
              const std::weak_ptr<HttpBaseServiceDelegate>& delegate);

}  // namespace comment

class CommentPagedListController : public platform::ViewController,
                                   public platform::TableViewDataSource,
                                   public platform::TableViewDelegate,
                                   public ZorRefreshTableHeaderDelegate,
                                   public HttpBaseServiceDelegate,
                                   public TopBarViewDelegate,
                                   public TqAlertViewDelegate {
  public:
    static constexpr double kTriggerDelay = 0.5;
    // Paging is offered once the list shows more than this many entries.
    static constexpr size_t kPagingMinEntries = 5;
    static constexpr double kStripHeight = 65;

    ~CommentPagedListController() override;

    virtual void beginRequestData() = 0;
    virtual void requestNextPageData() = 0;

    // Marks a load as under way: pull-up while the list is scrolled below its top, else pull-down.
    void reloadTableViewDataSource();
    bool isPullDownRefresh() const { return isPullDownRefresh_; }
    bool isPullUpRefresh() const { return isPullUpRefresh_; }
    const std::shared_ptr<ZorRefreshTableHeaderView>& pullDownRefreshView() const {
        return pullDownRefreshView_;
    }
    const std::shared_ptr<ZorRefreshTableHeaderView>& pullUpRefreshView() const { return pullUpRefreshView_; }
    const std::shared_ptr<TopBarView>& topBarView() const { return topBarView_; }
    const LoadMore& loadMore() const { return loadMore_; }

    // Scrolling and the strips.
    void scrollViewDidScroll(platform::ScrollView& scrollView) override;
    void scrollViewDidEndDragging_willDecelerate(platform::ScrollView& scrollView, bool decelerate) override;
    void zorRefreshTableHeaderDidTriggerRefresh(ZorRefreshTableHeaderView& view) override;
    bool zorRefreshTableHeaderDataSourceIsLoading(ZorRefreshTableHeaderView& view) override;

    // TopBarViewDelegate: back pops the page.
    void backLastPage() override;

  protected:
    // The list view with the page as its data source and delegate, and the pull-down strip in it.
    void makeTableView(const platform::Rect& frame);
    void makePullDownView();
    // The pull-up strip (once), as the list's footer view or as a subview at the end of the content.
    void makePullUpView(bool asFooter);
    void dropPullUpView();
    // The end of a load: flags cleared, the pull-down strip told it is done when the list is pulled
    // down, else the pull-up strip told "no more" or done.
    void endLoad(bool noMore);
    // A page that did not come (lost transfer, unreadable reply): the reader is told, the load ends
    // with paging still offered, and the next pull-up asks for the same page.
    void failLoad(int64_t page);
    // The shared top bar with its option button hidden; with `swipeBack` a right swipe leaves too.
    void makeTopBar(const platform::Rect& frame, const std::string& title, bool swipeBack);
    void setTopBarTitle(const std::string& title);

    std::shared_ptr<platform::TableView> tableView_;
    std::shared_ptr<ZorRefreshTableHeaderView> pullDownRefreshView_;
    std::shared_ptr<ZorRefreshTableHeaderView> pullUpRefreshView_;
    std::shared_ptr<TopBarView> topBarView_;
    bool isPullDownRefresh_ = false;
    bool isPullUpRefresh_ = false;
    LoadMore loadMore_;

  private:
    std::shared_ptr<ZorRefreshTableHeaderView> stripForOffset() const;
};
