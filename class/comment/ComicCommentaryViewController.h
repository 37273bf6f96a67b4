#pragma once
// The comment thread of one comic, page by page: pulling up appends the next page, pulling down and
// every appearance reload the first. Each comment is a row with its first replies; a comment with
// replies opens its detail page. The bar at the bottom writes a new comment, a row's reply button a
// reply to that comment (both only when logged in), in an input bar that rises with the keyboard.
//
// The thread is addressed by the comic's thread id and comic id. The page owns its three requests and
// cancels them when it goes away. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/comment/CommentPages.h"
#include "class/common/Drafts.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/TextView.h"

class ComicInfoDTO;
class CommentDetail1;
class CommentInfo1;
class ComicCommentListService;
class ComicCommentReplySerVice;
class ComicCommentSerVice;
namespace platform {
class Button;
class Control;
class ImageView;
class View;
}  // namespace platform

class ComicCommentaryViewController : public CommentPagedListController, public platform::TextViewDelegate {
  public:
    static constexpr const char* kNibName = "ComicCommentaryViewController";
    static constexpr const char* kPageName = "评论页";
    static constexpr const char* kTitle = "评论";
    static constexpr const char* kLoadingText = "正在加载...";
    static constexpr const char* kNoNetworkText = LoadMore::kNoNetworkText;
    static constexpr const char* kLoginText = "亲，您貌似还没有登录哦^_^";
    static constexpr const char* kEmptyText = "请输入文字哦~";
    static constexpr const char* kPostedText = "评论发表成功";
    static constexpr const char* kInputPrompt = "写评论...";
    static constexpr const char* kSendTitle = "发送";
    static constexpr long kLoginAlertTag = 8888;
    static constexpr long kInputViewTag = 1000;
    static constexpr long kInputTextViewTag = 2000;
    static constexpr long kHeaderViewTag = 3333;
    static constexpr double kNextPageDelay = 1.3;
    static constexpr double kInputBarHeight = 61;
    static constexpr double kBottomBarHeight = 45;
    static constexpr const char* kCellIdentifier = "commentCell";
    // Views of a row, by tag.
    enum RowTag : long {
        kAvatarTag = 3334,
        kBadgeTag = 3335,
        kNicknameTag = 3336,
        kTimeTag = 3337,
        kTextTag = 3338,
        kReplyCountTag = 3339,
        kReplyButtonTag = 3340,
        kReplyPanelTag = 3341,
        kFirstNicknameTag = 3342,
        kFirstBadgeTag = 3343,
        kFirstTimeTag = 3344,
        kFirstTextTag = 3345,
        kBottomStripTag = 3346,
        kSecondNicknameTag = 3347,
        kSecondBadgeTag = 3348,
        kSecondTimeTag = 3349,
        kSecondTextTag = 3350,
        kBetweenRepliesLineTag = 3351,
        kFirstAvatarTag = 3353,
        kSecondAvatarTag = 3354,
        kRepliesSeparatorTag = 3358,
        kSecondAvatarLineTag = 3359,
        kTicketBadgeTag = 3360,
        kTicketCountTag = 3361,
    };

    static std::shared_ptr<ComicCommentaryViewController> initWithNibName_bundle(
        const std::string& nibName, const std::string& bundle = "");
    ~ComicCommentaryViewController() override;

    void setComicInfoDTO(std::shared_ptr<ComicInfoDTO> dto) { comicInfoDTO_ = std::move(dto); }
    const std::shared_ptr<ComicInfoDTO>& comicInfoDTO() const { return comicInfoDTO_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Loading.
    void beginRequestData() override;
    void requestNextPageData() override;
    void doneWithRequest();
    void refreshData();
    // The list reply's "returnData" as the thread record with its comments; none for anything but a map.
    std::shared_ptr<CommentInfo1> parseData(const platform::Value& returnData) const;
    // The "共N条评论" header above the list; also titles the top bar with the count.
    void tableviewHeaderView();

    // Writing.
    void inputBtnClick();
    // The comic has no comment thread (known from its detail): no box is offered, the bar says so.
    bool takesNoComments() const;
    void inputReplyBtnClick(platform::Control& button);
    void sendMessage();
    void pushToSignIn();
    void alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) override;
    void keyboardWillShow(const platform::Notification& note);
    void keyboardWillHide(const platform::Notification& note);
    // Each change is kept as the login's draft for what the bar writes to (the thread, or the comment
    // answered), so text typed and left unsent is there again when the bar opens for the same one.
    void textViewDidChange(platform::TextView& tv) override;

    // Table.
    long tableView_numberOfRowsInSection(platform::TableView& tableView, long section) override;
    std::shared_ptr<platform::TableViewCell> tableView_cellForRowAtIndexPath(
        platform::TableView& tableView, const platform::IndexPath& ip) override;
    bool answersHeightForRow() const override { return true; }
    double tableView_heightForRowAtIndexPath(platform::TableView& tableView,
                                             const platform::IndexPath& ip) override;
    void tableView_didSelectRowAtIndexPath(platform::TableView& tableView,
                                           const platform::IndexPath& ip) override;
    // The height of a comment's row.
    static double rowHeightForComment(const CommentDetail1* comment);

    // HttpBaseServiceDelegate
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;

    // State, for the tests and the opener.
    const std::shared_ptr<platform::TableView>& commmentTableView() const { return tableView_; }
    const std::shared_ptr<CommentInfo1>& commentInfo() const { return commentInfo_; }
    const std::vector<std::shared_ptr<CommentDetail1>>& commentList() const { return commentList_; }
    int64_t requestDataInt() const { return requestDataInt_; }
    bool isReply() const { return isReply_; }
    bool textFirstResponder() const { return TextFirstResponder_; }
    const std::shared_ptr<CommentDetail1>& cd1() const { return cd1_; }
    const std::shared_ptr<ComicCommentListService>& comicCommentListService() const {
        return comicCommentListService_;
    }
    const std::shared_ptr<ComicCommentSerVice>& comicCommentService() const { return comicCommentService_; }
    const std::shared_ptr<ComicCommentReplySerVice>& comicCommentReplyService() const {
        return comicCommentReplyService_;
    }

    std::shared_ptr<platform::ImageView> inputView;
    std::shared_ptr<platform::TextView> inputTextView;
    std::shared_ptr<platform::Button> inputButton;  // the bottom bar's prompt
    std::shared_ptr<platform::Button> sendButton;
    platform::Rect normalTableViewRect, normalInputViewRect;

  private:
    std::shared_ptr<ComicCommentaryViewController> self() {
        return std::static_pointer_cast<ComicCommentaryViewController>(shared_from_this());
    }
    void sendListRequest(int64_t page);
    void handleListReply();
    void handlePostReply(bool isReplyPost);
    void buildInputViews();
    // The bar now writes a new comment (no comment) or a reply to the comment: it shows that one's draft.
    void writeTo(const std::shared_ptr<CommentDetail1>& answered);
    DraftTarget draftTarget() const;
    static std::shared_ptr<platform::TableViewCell> makeCell();
    static void fillCell(platform::TableViewCell& cell, const CommentDetail1& comment);

    std::shared_ptr<ComicInfoDTO> comicInfoDTO_;
    std::shared_ptr<ComicCommentListService> comicCommentListService_;
    std::shared_ptr<ComicCommentReplySerVice> comicCommentReplyService_;
    std::shared_ptr<ComicCommentSerVice> comicCommentService_;
    std::shared_ptr<CommentInfo1> commentInfo_;
    std::vector<std::shared_ptr<CommentDetail1>> commentList_;
    std::shared_ptr<CommentDetail1> cd1_;
    int64_t requestDataInt_ = 1;
    bool isReply_ = false;
    bool TextFirstResponder_ = false;
    std::string sentText_;  // the text of the post out: its answer clears the field only while it holds it
    std::optional<DraftTarget> sentTo_;  // what that post writes to
    DraftShown writing_;  // what the bar's text is written to, once it was opened
};
