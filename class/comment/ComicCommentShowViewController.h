#pragma once
// One comment of a comic's thread with its replies, page by page: the comment is the list's header,
// each reply a row. Pulling down and every appearance reload the first page, pulling up appends the
// next; the replies end on an empty page or once the comment's reply count is shown. The top bar's
// option button writes a reply on the input page.
//
// The page owns its one request and cancels it when it goes away. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/comment/CommentPages.h"

class CommentDetail1;
class CommentInfo1;
class CommentReplyInfo1;
class ComicRepleService;

class ComicCommentShowViewController : public CommentPagedListController {
  public:
    static constexpr const char* kTitle = "评论详情";
    static constexpr const char* kReplyTitle = "回复";
    static constexpr const char* kCellIdentifier = "replyCell";
    static constexpr long kHeaderTag = 46667;
    // Views of the header and of a reply row, by tag.
    enum ViewTag : long { kAvatarTag = 1, kNicknameTag, kTextTag, kBadgeTag, kTimeTag, kStripTag };

    static std::shared_ptr<ComicCommentShowViewController> initWithNibName_bundle(
        const std::string& nibName, const std::string& bundle = "");
    ~ComicCommentShowViewController() override;

    void setCommentDetail(std::shared_ptr<CommentDetail1> c) { commentDetail_ = std::move(c); }
    void setCommentInfo(std::shared_ptr<CommentInfo1> c) { commentInfo_ = std::move(c); }
    // The comic the thread belongs to; replies written from here are sent with it.
    void setComicID(std::optional<std::string> id) { comicID_ = std::move(id); }
    const std::shared_ptr<CommentDetail1>& commentDetail() const { return commentDetail_; }
    const std::shared_ptr<CommentInfo1>& commentInfo() const { return commentInfo_; }
    const std::optional<std::string>& comicID() const { return comicID_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    void beginRequestData() override;
    void requestNextPageData() override;
    // The end of a load; `pageWasEmpty` tells whether the page just received held no reply.
    void doneWithRequest(bool pageWasEmpty = false);
    void refresh();
    // The reply-list reply's "replyList" as reply records (texts as sent); empty for anything but a list.
    static std::vector<std::shared_ptr<CommentReplyInfo1>> paserData(const platform::Value& replyList);
    void TableviewHeadView();

    // TopBarViewDelegate: the option button writes a reply.
    void optionExecute() override;

    long tableView_numberOfRowsInSection(platform::TableView& tableView, long section) override;
    std::shared_ptr<platform::TableViewCell> tableView_cellForRowAtIndexPath(
        platform::TableView& tableView, const platform::IndexPath& ip) override;
    bool answersHeightForRow() const override { return true; }
    double tableView_heightForRowAtIndexPath(platform::TableView& tableView,
                                             const platform::IndexPath& ip) override;
    bool tableView_shouldHighlightRowAtIndexPath(platform::TableView&, const platform::IndexPath&) override {
        return false;
    }

    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;

    const std::shared_ptr<platform::TableView>& showReplyTableView() const { return tableView_; }
    const std::vector<std::shared_ptr<CommentReplyInfo1>>& showReplyList() const { return showReplyList_; }
    int64_t replyCount() const { return replyCount_; }
    const std::shared_ptr<ComicRepleService>& comicRepleService() const { return comicRepleService_; }

  private:
    std::shared_ptr<ComicCommentShowViewController> self() {
        return std::static_pointer_cast<ComicCommentShowViewController>(shared_from_this());
    }
    void sendPage(int64_t page);

    std::shared_ptr<ComicRepleService> comicRepleService_;
    std::vector<std::shared_ptr<CommentReplyInfo1>> showReplyList_;
    int64_t replyCount_ = 0;
    std::shared_ptr<CommentInfo1> commentInfo_;
    std::shared_ptr<CommentDetail1> commentDetail_;
    std::optional<std::string> comicID_;
};
