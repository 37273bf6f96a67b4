#pragma once
// A full screen for writing one comment on a comic's thread, or one reply to a comment: a text box
// with a counter of the characters left of 500 (it may go below 0; nothing is cut or refused) and
// "发表" in the top bar. Publishing needs a logged-in user; without one the login screen is presented.
// A post that succeeds leaves the page; one that fails keeps the text. What is typed is kept as the
// login's draft for the comment answered (or the thread): left unsent, it is there when the page opens
// again for the same one.
//
// The page owns its two requests and cancels them when it goes away. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "class/common/Drafts.h"
#include "class/common/TopBarView.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "platform/uikit/TextView.h"
#include "platform/uikit/ViewController.h"

class CommentDetail1;
class CommentInfo1;
class ComicCommentReplySerVice;
class ComicCommentSerVice;
namespace platform {
class Label;
}

class ComicInputViewController : public platform::ViewController,
                                 public TopBarViewDelegate,
                                 public HttpBaseServiceDelegate,
                                 public platform::TextViewDelegate {
  public:
    static constexpr const char* kNibName = "ComicInputViewController";
    static constexpr const char* kCommentTitle = "写评论";
    static constexpr const char* kReplyTitle = "写回复";
    static constexpr const char* kPublishTitle = "发表";
    static constexpr const char* kPostedText = "评论发表成功";
    static constexpr long kTopBarTag = 55556;
    static constexpr int64_t kMaxLength = 500;

    static std::shared_ptr<ComicInputViewController> initWithNibName_bundle(const std::string& nibName,
                                                                            const std::string& bundle = "");
    ~ComicInputViewController() override;

    void setIsReply(bool r) { isReply_ = r; }
    void setCommentInfo(std::shared_ptr<CommentInfo1> c) { commentInfo_ = std::move(c); }
    void setCommentDetail(std::shared_ptr<CommentDetail1> c) { commentDetail_ = std::move(c); }
    void setComicID(std::optional<std::string> id) { comicID_ = std::move(id); }
    bool isReply() const { return isReply_; }
    const std::optional<std::string>& comicID() const { return comicID_; }
    int64_t residual_WordCount() const { return residual_WordCount_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    void textViewDidChange(platform::TextView& tv) override;
    void optionExecute() override;
    void backLastPage() override;
    void beginRequestData();
    // A touch that ends outside the text box puts the keyboard away.
    void touchesEnded_withEvent(const platform::Touches& touches);
    void touchesEnded(const platform::Touches& touches) override { touchesEnded_withEvent(touches); }

    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;

    const std::shared_ptr<ComicCommentSerVice>& comicCommentService() const { return comicCommentService_; }
    const std::shared_ptr<ComicCommentReplySerVice>& comicCommentReplyService() const {
        return comicCommentReplyService_;
    }

    std::shared_ptr<TopBarView> topBarView;
    std::shared_ptr<platform::TextView> inputTextView;
    std::shared_ptr<platform::Label> countLabel;

  private:
    std::shared_ptr<ComicInputViewController> self() {
        return std::static_pointer_cast<ComicInputViewController>(shared_from_this());
    }

    // The comment answered, or the comic's thread: what the text typed here is kept for.
    DraftTarget draftTarget() const;
    DraftShown shown_;
    bool loggingInToPublish_ = false;  // the login screen was presented by "发表": the text goes with the login
    std::string sentText_;
    bool isReply_ = false;
    std::shared_ptr<ComicCommentReplySerVice> comicCommentReplyService_;
    std::shared_ptr<ComicCommentSerVice> comicCommentService_;
    int64_t residual_WordCount_ = kMaxLength;
    std::shared_ptr<CommentInfo1> commentInfo_;
    std::shared_ptr<CommentDetail1> commentDetail_;
    std::optional<std::string> comicID_;
};

// A screen of this area without behaviour of its own.
class WriteCommentAndReplyViewController : public platform::ViewController {
  public:
    static std::shared_ptr<WriteCommentAndReplyViewController> init() {
        return std::make_shared<WriteCommentAndReplyViewController>();
    }
};
