/*
 * Runs the screen on which a comment or reply is typed, counted, kept as a draft and posted.
 * Appearing puts the target's draft in the box, and each edit passes through textViewDidChange,
 * which updates the counter and keeps the draft. Publishing goes to the login screen or to
 * beginRequestData, and the result arrives in requestDidFinishWithService_andError, which leaves
 * the page only on success. The reply mode, comment and comic should be set before the page
 * appears, because they choose the draft.
 */
#include "class/comment/ComicInputViewController.h"

#include "class/account/SignInController.h"
#include "class/comment/CommentInfo1.h"
#include "class/comment/CommentPages.h"
#include "class/comment/CommentServices.h"
#include "class/common/Drafts.h"
#include "class/common/ModalNavigationController.h"
#include "class/common/Utility.h"
#include "platform/foundation/Text.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"

using platform::Color;
using platform::Rect;
using platform::Value;

// Both arguments are ignored. The two services are created here and not in a constructor, so a
// page made another way has none, and beginRequestData dereferences them unchecked.
std::shared_ptr<ComicInputViewController> ComicInputViewController::initWithNibName_bundle(
    const std::string&, const std::string&) {
    auto page = std::make_shared<ComicInputViewController>();
    page->comicCommentReplyService_ = ComicCommentReplySerVice::init();
    page->comicCommentService_ = ComicCommentSerVice::init();
    return page;
}

ComicInputViewController::~ComicInputViewController() {
    if (comicCommentReplyService_) comicCommentReplyService_->cancelRequest();
    if (comicCommentService_) comicCommentService_->cancelRequest();
}

void ComicInputViewController::loadView() {
    const Rect screen = platform::Screen::mainScreen().bounds();
    auto root = platform::View::create(Rect(0, 0, screen.size.width, screen.size.height));
    root->setBackgroundColor(Color::white(245.0 / 255));
    setView(root);
}

void ComicInputViewController::viewDidLoad() {
    const double w = platform::Screen::mainScreen().bounds().size.width;
    topBarView = TopBarView::initWithFrame(Rect(0, 0, w, 45));
    topBarView->setTag(kTopBarTag);
    // self() relies on shared_from_this, so a shared_ptr must already own the page when its view
    // loads.
    topBarView->setDelegate(self());
    if (topBarView->title()) topBarView->title()->setText(kCommentTitle);
    if (const auto& option = topBarView->optionBtn()) {
        option->setTitle(kPublishTitle);
        option->setHidden(false);
    }
    view()->addSubview(topBarView);

    inputTextView = platform::TextView::create(Rect(20, 75, 280, 150));
    inputTextView->setBackgroundColor(Color::white());
    inputTextView->layer().cornerRadius = 10;
    inputTextView->setClipsToBounds(true);
    inputTextView->setFont(platform::Font::systemFont(14));
    inputTextView->setDelegate(self());
    view()->addSubview(inputTextView);

    // Lies over the lower right corner of the text box, which spans 20 to 300 across and 75 to 225
    // down, so it has to be added after the box to be seen.
    countLabel = platform::Label::create(Rect(220, 200, 80, 20));
    countLabel->setTextAlignment(platform::TextAlignment::Center);
    countLabel->setBackgroundColor(Color::clear());
    countLabel->setTextColor(Color::white(148.0 / 255));
    countLabel->setText("500/500");
    view()->addSubview(countLabel);
}

void ComicInputViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    comment::hideTabBar(true);
    // What was typed here for the same comment or thread earlier in this login and not sent; a text
    // typed in another login leaves the box, unless the person logged in from here to publish it.
    const DraftTarget target = draftTarget();
    if (inputTextView && shown_.needsShowing(target)) {
        if (!loggingInToPublish_) inputTextView->setText(Drafts::text(target));
        // Must come before textViewDidChange, which keeps the box's text under shown_.current().
        // In the other order the text would be kept for the target shown earlier.
        shown_.shown(target);
        textViewDidChange(*inputTextView);
    }
    // Cleared at every appearance, so the exception covers a single return from the login screen,
    // whether or not the person logged in.
    loggingInToPublish_ = false;
}

// A missing comment or comic gives a target with an empty id instead of failing.
DraftTarget ComicInputViewController::draftTarget() const {
    if (isReply_) return DraftTarget::reply(commentDetail_ ? commentDetail_->comment_id : std::string());
    return DraftTarget::comment(comicID_.value_or(std::string()));
}

// Replaces the title viewDidLoad set, which is always the one for a comment.
void ComicInputViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (topBarView && topBarView->title())
        topBarView->title()->setText(isReply_ ? kReplyTitle : kCommentTitle);
}

void ComicInputViewController::textViewDidChange(platform::TextView& tv) {
    // Counts UTF-16 units, so an emoji outside the basic plane takes two: one in an empty box
    // leaves 498. A text of 503 units gives -3.
    residual_WordCount_ = kMaxLength - int64_t(platform::text::utf16Length(tv.text()));
    if (auto target = shown_.current()) Drafts::keep(*target, tv.text());
    if (countLabel) countLabel->setText(std::to_string(residual_WordCount_) + "/500");
}

void ComicInputViewController::optionExecute() {
    if (!comment::loggedIn()) {
        auto signIn = SignInController::init();
        auto nav = ModalNavigationController::initWithRootViewController(signIn);
        nav->setNavigationBarHidden(true);
        signIn->setSignInControllerState(1);
        // Set before presenting, so that viewWillAppear finds it on the way back and leaves the
        // typed text in place. Nothing is posted on return; the person presses the button again.
        loggingInToPublish_ = true;
        presentViewController(nav, true, [] {});
        return;
    }
    beginRequestData();
}

void ComicInputViewController::beginRequestData() {
    comment::Post post;
    post.isReply = isReply_;
    if (commentDetail_) post.commentId = commentDetail_->comment_id;
    post.threadId = commentInfo_ ? commentInfo_->commentThread_id : std::string();
    post.comicId = comicID_.value_or(std::string());
    post.text = inputTextView ? inputTextView->text() : std::string();
    // Remembers what was sent, since the box can still be edited while the request runs.
    sentText_ = post.text;
    if (!comment::sendPost(post, *comicCommentReplyService_, *comicCommentService_, self()))
        comment::notice(comment::cannotPostText(post), "提示");
}

void ComicInputViewController::requestDidFinishWithService_andError(
    const std::shared_ptr<HttpBaseService>& service, const std::optional<platform::HttpError>& error) {
    // The service that answers, not isReply_, tells which kind of post finished.
    const bool reply = service == comicCommentReplyService_;
    if (!reply && service != comicCommentService_) return;
    // The page stays with its text.
    if (error) return comment::postFailed({});
    const Value& data = reply ? comicCommentReplyService_->data() : comicCommentService_->data();
    const std::string text = comment::replyText(data["msg"]);
    // Only code 1 counts as success; anything else is reported as a failure with the server's
    // message.
    if (data["code"].integerValue() != 1) return comment::postFailed(text);
    comment::posted(reply, text);
    Drafts::sent(draftTarget(), sentText_);
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void ComicInputViewController::backLastPage() {
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

// One touch in the text box is enough to keep the keyboard. A touch whose view is gone counts as
// outside it.
void ComicInputViewController::touchesEnded_withEvent(const platform::Touches& touches) {
    for (const auto& t : touches) {
        auto v = t.view.lock();
        if (std::dynamic_pointer_cast<platform::TextView>(v)) return;
    }
    if (inputTextView) inputTextView->resignFirstResponder();
}
