/*
 * Loads a comic's comments into a table and sends new comments and replies. An appearance, a pull
 * or an accepted post leads to sendListRequest; the answer returns through
 * requestDidFinishWithService_andError, and handleListReply fills commentList_, from which the
 * table methods draw. requestDataInt_ holds the page last asked for and is what doneWithRequest
 * compares with the thread's page count. Writing goes from either button through writeTo, which
 * sets isReply_ and cd1_, to sendMessage and then handlePostReply. viewDidLoad has to run before a
 * list request can go out, since it makes the list service.
 */
#include "class/comment/ComicCommentaryViewController.h"

#include "class/account/SignInController.h"
#include "class/store/ShelfSession.h"
#include "class/comment/ComicCommentShowViewController.h"
#include "class/comment/CommentInfo1.h"
#include "class/comment/CommentServices.h"
#include "class/common/AppServices.h"
#include "class/common/Utility.h"
#include "class/model/ComicInfoDTO.h"
#include "class/service/ServiceWords.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/Responder.h"
#include "platform/uikit/Screen.h"

using platform::Color;
using platform::Rect;
using platform::Value;

namespace {

double commentaryScreenWidth() {
    return platform::Screen::mainScreen().bounds().size.width;
}
double commentaryScreenHeight() {
    return platform::Screen::mainScreen().bounds().size.height;
}

// Puts the number in place of the first "%ld" by text replacement, not printf, so the width of
// int64_t does not matter: "评论(%ld)" with 12 gives "评论(12)". A format without the mark comes back
// unchanged.
std::string commentaryWithCount(const char* format, int64_t n) {
    std::string out = format;
    const auto at = out.find("%ld");
    if (at != std::string::npos) out.replace(at, 3, std::to_string(n));
    return out;
}

}  // namespace

// Both arguments are ignored; the views are built in code. The two posting services exist from
// here on, the list service only from viewDidLoad.
std::shared_ptr<ComicCommentaryViewController> ComicCommentaryViewController::initWithNibName_bundle(
    const std::string&, const std::string&) {
    auto page = std::make_shared<ComicCommentaryViewController>();
    page->comicCommentReplyService_ = ComicCommentReplySerVice::init();
    page->comicCommentService_ = ComicCommentSerVice::init();
    page->requestDataInt_ = 1;
    auto& center = platform::NotificationCenter::defaultCenter();
    // The observer blocks hold the page weakly. A strong pointer kept by the center would keep the
    // page alive, and the destructor that removes the observers would never run.
    std::weak_ptr<ComicCommentaryViewController> weak = page;
    center.addObserver(page, platform::kKeyboardWillShowNotification,
                       [weak](const platform::Notification& n) {
                           if (auto p = weak.lock()) p->keyboardWillShow(n);
                       });
    center.addObserver(page, platform::kKeyboardWillHideNotification,
                       [weak](const platform::Notification& n) {
                           if (auto p = weak.lock()) p->keyboardWillHide(n);
                       });
    return page;
}

// The list service is still null if the view was never loaded, hence the null check before each
// cancel.
ComicCommentaryViewController::~ComicCommentaryViewController() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    for (const std::shared_ptr<HttpBaseService>& r : std::initializer_list<std::shared_ptr<HttpBaseService>>{
             comicCommentListService_, comicCommentReplyService_, comicCommentService_})
        if (r) r->cancelRequest();
}

// ===================== Views =====================

void ComicCommentaryViewController::loadView() {
    auto root = platform::View::create(Rect(0, 0, commentaryScreenWidth(), commentaryScreenHeight()));
    root->setBackgroundColor(Color::white(245.0 / 255));
    setView(root);
}

void ComicCommentaryViewController::viewDidLoad() {
    const double w = commentaryScreenWidth(), h = commentaryScreenHeight();
    // The list ends where the bottom bar begins (the bar would lie over its last 8 points), so the last
    // comment and its reply button scroll into sight whole. Not by a content inset: the pull views
    // reset the inset at the end of each load.
    makeTableView(Rect(0, 66, w, h - 66 - kBottomBarHeight));
    // Kept as the resting frame: keyboardWillShow shortens the list, and keyboardWillHide puts
    // this frame back.
    normalTableViewRect = tableView_->frame();
    view()->addSubview(tableView_);
    makeTopBar(Rect(0, 0, w, 46), kTitle, true);

    // Made before the first appearance, whose viewDidAppear sends the first request;
    // sendListRequest does nothing while this is null.
    comicCommentListService_ = ComicCommentListService::init();
    commentList_.clear();
    buildInputViews();
}

void ComicCommentaryViewController::buildInputViews() {
    const double w = commentaryScreenWidth(), h = commentaryScreenHeight();
    // The buttons belong to the page and keep these closures, so a strong pointer inside them
    // would form a cycle and the page would never be destroyed.
    std::weak_ptr<ComicCommentaryViewController> weak = self();

    // The bottom bar: the prompt that starts a new comment.
    auto back = platform::ImageView::create(Rect(0, h - kBottomBarHeight, w, kBottomBarHeight));
    back->setImage(platform::Image::named("commentinputback"));
    view()->addSubview(back);
    auto prompt = platform::ImageView::create(Rect(10, h - 32, 300, 27));
    prompt->setImage(platform::Image::named("commentinputnew"));
    view()->addSubview(prompt);
    // The button lies exactly over the prompt picture, with a clear background so that the picture
    // shows through; only its title is drawn on top.
    inputButton = platform::Button::create(Rect(10, h - 32, 300, 27));
    inputButton->setBackgroundColor(Color::clear());
    inputButton->setTitle(kInputPrompt);
    inputButton->setTitleColor(Color::white(0.6));
    inputButton->titleLabel()->setFont(platform::Font::systemFont(13));
    inputButton->setContentHorizontalAlignment(platform::ControlContentHorizontalAlignment::Left);
    inputButton->setContentEdgeInsets(platform::EdgeInsets(0, 10, 0, 0));
    inputButton->addTarget(
        self(),
        [weak](platform::Control&) {
            if (auto page = weak.lock()) page->inputBtnClick();
        },
        platform::kControlEventTouchDown);
    view()->addSubview(inputButton);
    // A comic without a thread offers no box to write in: the bar says so instead of its prompt.
    if (takesNoComments()) inputButton->setTitle(comment::kNoThreadText);

    // The input bar, below the screen until a keyboard shows.
    inputView = platform::ImageView::create(Rect(0, h + kInputBarHeight, w, kInputBarHeight));
    inputView->setImage(platform::Image::named("shurukuang"));
    inputView->setTag(kInputViewTag);
    inputView->setUserInteractionEnabled(true);
    // The resting place keyboardWillHide returns the bar to. On a screen 568 high its top is at
    // 568 + 61 = 629, a full bar height below the edge.
    normalInputViewRect = inputView->frame();
    inputView->setHidden(true);  // out of sight below the screen until a keyboard shows
    inputTextView = platform::TextView::create(Rect(10, 10, 258, 45));
    inputTextView->setFont(platform::Font::systemFont(14));
    inputTextView->setTag(kInputTextViewTag);
    inputTextView->layer().borderColor = Color::gray();
    inputTextView->layer().borderWidth = 1;
    inputTextView->layer().cornerRadius = 3;
    // Makes textViewDidChange receive each edit, which is how drafts are kept.
    inputTextView->setDelegate(self());
    inputView->addSubview(inputTextView);
    sendButton = platform::Button::create(Rect(279, 25, 30, 15));
    sendButton->setBackgroundImage(platform::Image::named("zi"));
    sendButton->setTitle(kSendTitle);
    sendButton->setTitleColor(Color::white());
    sendButton->titleLabel()->setFont(platform::Font::systemFont(10));
    sendButton->addTarget(
        self(),
        [weak](platform::Control&) {
            if (auto page = weak.lock()) page->sendMessage();
        },
        platform::kControlEventTouchUpInside);
    inputView->addSubview(sendButton);
    view()->addSubview(inputView);
}

void ComicCommentaryViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    comment::hideTabBar(true);
    platform::AnalyticsSdk::beginLogPageView(kPageName);
}

// Runs on coming back from the detail or sign-in page too, so the list is then fetched again with
// the login in use at that moment.
void ComicCommentaryViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    beginRequestData();
}

void ComicCommentaryViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    platform::AnalyticsSdk::endLogPageView(kPageName);
}

// The header is built once and recognised later by its tag; further calls only rewrite the count
// in its label and in the top bar. Without a thread record the count shown is 0.
void ComicCommentaryViewController::tableviewHeaderView() {
    const int64_t total = commentInfo_ ? commentInfo_->commentTotal : 0;
    auto header = tableView_->tableHeaderView();
    if (!header || header->tag() != kHeaderViewTag) {
        header = platform::View::create(Rect(0, 0, 320, 30));
        header->setBackgroundColor(Color::clear());
        header->setTag(kHeaderViewTag);
        auto label = platform::Label::create(Rect(10, 5, 200, 20));
        label->setFont(comment::boldFont(13));
        label->setTextColor(Color::rgb255(255, 0, 0));
        label->setTextAlignment(platform::TextAlignment::Left);
        label->setTag(1);
        header->addSubview(label);
        auto line = platform::ImageView::create(Rect(0, 29, 320, 1));
        line->setImage(platform::Image::named("compartimage.png"));
        header->addSubview(line);
        tableView_->setTableHeaderView(header);
    }
    if (auto label = header->viewWithTagAs<platform::Label>(1))
        label->setText(commentaryWithCount("共%ld条评论", total));
    setTopBarTitle(commentaryWithCount("评论(%ld)", total));
}

// ===================== Loading =====================

void ComicCommentaryViewController::sendListRequest(int64_t page) {
    if (!comicCommentListService_) return;
    // One page at a time: a reply still due would be read as the page asked for now.
    comicCommentListService_->cancelRequest();
    // The ids and the login are set again for each request, so a changed comic or login takes
    // effect with the next page asked for. The page goes out as text, and handleListReply compares
    // it as text.
    comicCommentListService_->thread_id = comicInfoDTO_ ? comicInfoDTO_->thread_id() : std::nullopt;
    comicCommentListService_->object_id = comicInfoDTO_ ? comicInfoDTO_->comicId() : std::nullopt;
    comicCommentListService_->page = std::to_string(page);
    comicCommentListService_->setLogin(loginInUse());
    comicCommentListService_->asynchronousRequestWithDelegate(self());
}

// Restarts paging whatever was going on: sendListRequest cancels a page still due. The rows shown
// stay until the reply arrives, as the list is cleared only there.
void ComicCommentaryViewController::beginRequestData() {
    requestDataInt_ = loadMore_.startFirstPage();
    sendListRequest(requestDataInt_);
}

// Shows the loading HUD, waits kNextPageDelay seconds and only then takes the next page number.
// Taking it after the wait matters: a first page may have been requested meanwhile, and a number
// taken earlier would then be out of step with the list.
void ComicCommentaryViewController::requestNextPageData() {
    if (!loadMore_.mayLoadNext()) {
        doneWithRequest();  // nothing goes out: the strip can be pulled again
        return;
    }
    auto hud = platform::ProgressHUD::showHUDAddedTo_animated(view(), true);
    hud->setDimBackground(false);
    hud->setLabelText(kLoadingText);
    std::weak_ptr<ComicCommentaryViewController> weak = self();
    platform::dispatchAfter(kNextPageDelay, [weak] {
        auto page = weak.lock();
        if (!page) return;  // gone: nothing to send, and its HUD went with its view
        // A first page sent meanwhile (a pull-down, a post) has the list: its reply comes first.
        if (!page->loadMore_.isLoading()) {
            page->requestDataInt_ = page->loadMore_.startNextPage();
            page->sendListRequest(page->requestDataInt_);
        }
        // Outside the condition, so the HUD goes away even when no request was sent.
        platform::ProgressHUD::hideHUDForView_animated(page->view(), true);
    });
}

void ComicCommentaryViewController::doneWithRequest() {
    // The thread ends when the page just asked for lies beyond its page count: the page after the last
    // is still asked for once.
    const int64_t pages = commentInfo_ ? commentInfo_->commentTotal_page : 0;
    // With 3 pages, after page 3 the test 3 < 3 is false and paging goes on; after page 4, 3 < 4
    // ends it. Without a thread record the count is 0, so the first page already ends it.
    endLoad(pages < requestDataInt_);
}

void ComicCommentaryViewController::refreshData() {
    if (tableView_) tableView_->reloadData();
}

std::shared_ptr<CommentInfo1> ComicCommentaryViewController::parseData(const Value& returnData) const {
    // The comic's own thread id is handed along with the reply, as an empty string when there is
    // no comic or the id is unknown.
    return CommentInfo1::fromReply(returnData,
                                   comicInfoDTO_ ? comicInfoDTO_->thread_id().value_or(std::string()) : "");
}

// Replies are told apart by which service object delivers them, so each of the three requests
// needs its own service. A failed post leaves the input field and its text as they are.
void ComicCommentaryViewController::requestDidFinishWithService_andError(
    const std::shared_ptr<HttpBaseService>& service, const std::optional<platform::HttpError>& error) {
    if (service == comicCommentListService_) {
        // A failed transfer ends the load too: the strip would otherwise spin until the next reply.
        if (error)
            failLoad(requestDataInt_);
        else
            handleListReply();
    } else if (service == comicCommentService_ || service == comicCommentReplyService_) {
        if (error)
            comment::postFailed({});
        else
            handlePostReply(service == comicCommentReplyService_);
    }
}

// Handles three outcomes: data that is not a map ends the load and keeps the rows; state code 1
// adds a page; any other code shows the service's message and removes the pull-up strip.
void ComicCommentaryViewController::handleListReply() {
    const Value& reply = comicCommentListService_->data();
    const Value& data = reply["data"];
    // Without an answer the load ends and the rows shown stay.
    if (!data.isMap()) {
        failLoad(requestDataInt_);
        return;
    }
    // Page 1 replaces the list, later pages are appended. This happens before the state code is
    // read, so a refused first page leaves the list empty. Until the next reload the table may
    // still ask for old rows, which is why the row methods check their range.
    if (comicCommentListService_->page == std::optional<std::string>("1")) commentList_.clear();
    if (data["stateCode"].integerValue() == 1) {
        loadMore_.pageArrived(requestDataInt_);
        commentInfo_ = parseData(data["returnData"]);
        // Title from the reply's own count. If a record could be parsed, tableviewHeaderView sets
        // it again from commentTotal; if not, this one stays.
        setTopBarTitle(commentaryWithCount("评论(%ld)", data["returnData"]["commentCount"].intValue()));
        if (commentInfo_) {
            tableviewHeaderView();
            const auto& page = commentInfo_->commentData;
            commentList_.insert(commentList_.end(), page.begin(), page.end());
            refreshData();  // the strip goes below the rows now shown
            // The strip is offered only when this page brought comments and the list is longer
            // than kPagingMinEntries, so a short thread gets none.
            if (!page.empty() && commentList_.size() > kPagingMinEntries) {
                // Read before makePullUpView, because afterwards a strip that was already there
                // could not be told from one just made. Only an old strip needs the reset below.
                const bool made = pullUpRefreshView_ != nullptr;
                makePullUpView(false);
                // A fresh first page offers paging again, whatever the strip showed before.
                if (made && requestDataInt_ == 1) {
                    pullUpRefreshView_->set_showState(0);
                    pullUpRefreshView_->setHidden(false);
                }
            }
        }
        // Also covers a reply without a thread record: on page 1 the list has just been emptied,
        // and the table would otherwise go on showing the old rows.
        refreshData();
        doneWithRequest();
        return;
    }
    // The service's refusal is shown; the same page is asked again once paging is offered again.
    loadMore_.pageFailed(requestDataInt_);
    Utility::requestAlertMessage_withTtle_withDelegate(
        serviceWords::orElse(comment::replyText(data["message"]), serviceWords::kRefusedText),
        std::string("友情提示"), {});
    doneWithRequest();
    dropPullUpView();
    refreshData();
}

// ===================== Writing =====================

bool ComicCommentaryViewController::takesNoComments() const {
    // The answer can be unknown, and an unknown value does not equal false. Only a definite "no
    // thread" blocks writing; with no comic set or nothing known, the box is offered.
    return comicInfoDTO_ && comicInfoDTO_->hasCommentThread() == false;
}

// The missing thread is checked before the login, so nobody is sent to log in for a comic that
// takes no comments.
void ComicCommentaryViewController::inputBtnClick() {
    if (takesNoComments()) {
        comment::notice(comment::kNoThreadText, "提示");
        return;
    }
    if (!comment::loggedIn()) {
        Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
            std::string(kLoginText), std::string("提示"), kLoginAlertTag, std::string("取消"),
            std::string("前往登录"), self());
        return;
    }
    // The target and its draft are set before the field takes focus, so the bar already holds the
    // right text when the keyboard brings it up.
    writeTo(nullptr);
    // While this is set, a tap on a row closes the keyboard instead of opening the detail page.
    TextFirstResponder_ = true;
    inputTextView->becomeFirstResponder();
}

// Names what the bar writes to from isReply_ and cd1_: the answered comment's id for a reply, the
// comic's id for a new comment. An absent id becomes an empty string.
DraftTarget ComicCommentaryViewController::draftTarget() const {
    if (isReply_) return DraftTarget::reply(cd1_ ? cd1_->comment_id : std::string());
    return DraftTarget::comment(comicInfoDTO_ ? comicInfoDTO_->comicId().value_or(std::string()) : std::string());
}

// Passing null selects a new comment but leaves cd1_ on the comment answered last, so isReply_
// alone tells which kind is being written. Both are set before draftTarget() is called, since it
// reads them.
void ComicCommentaryViewController::writeTo(const std::shared_ptr<CommentDetail1>& answered) {
    isReply_ = answered != nullptr;
    if (answered) cd1_ = answered;
    const DraftTarget target = draftTarget();
    // The text of the one written to before stays its draft (kept as it was typed); a text typed in
    // another login leaves the bar.
    if (!writing_.needsShowing(target)) return;
    // Recorded before the text is replaced: should the field report that change, textViewDidChange
    // files it under the new target and not over the previous one's draft.
    writing_.shown(target);
    inputTextView->setText(Drafts::text(target));
}

void ComicCommentaryViewController::textViewDidChange(platform::TextView& tv) {
    // Until the bar has been opened once there is no target, and nothing is kept.
    if (auto target = writing_.current()) Drafts::keep(*target, tv.text());
}

void ComicCommentaryViewController::inputReplyBtnClick(platform::Control& button) {
    // In both of these cases inputBtnClick shows its notice or its login question and returns
    // before it reaches writeTo, so the bar's target does not change.
    if (takesNoComments() || !comment::loggedIn()) {
        inputBtnClick();  // the same login question
        return;
    }
    // The row holding the button names the comment.
    std::shared_ptr<platform::View> v = button.superview();
    std::shared_ptr<platform::TableViewCell> cell;
    while (v && !(cell = std::dynamic_pointer_cast<platform::TableViewCell>(v))) v = v->superview();
    const auto ip = cell && tableView_ ? tableView_->indexPathForCell(cell.get()) : std::nullopt;
    if (!ip || ip->row < 0 || size_t(ip->row) >= commentList_.size()) return;
    writeTo(commentList_[size_t(ip->row)]);
    TextFirstResponder_ = true;
    inputTextView->becomeFirstResponder();
}

void ComicCommentaryViewController::alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) {
    // Button 1 is "前往登录"; the tag keeps other alerts that report here from opening the sign-in
    // page.
    if (alert.tag() == kLoginAlertTag && buttonIndex == 1) pushToSignIn();
}

void ComicCommentaryViewController::pushToSignIn() {
    auto signIn = SignInController::init();
    signIn->setSignInControllerState(1);
    signIn->setPreviousPageType(7);
    if (auto nav = navigationController()) nav->pushViewController(signIn, true);
}

void ComicCommentaryViewController::sendMessage() {
    const std::string text = inputTextView ? inputTextView->text() : std::string();
    // Only a completely empty text is stopped here; one made of spaces goes on to sendPost.
    if (text.empty()) {
        comment::notice(kEmptyText, "提示");
        return;
    }
    // The comic's own ids address the thread, known or not from a list reply.
    comment::Post post;
    // The comment id is filled in even for a new comment once some comment has been answered;
    // isReply tells which kind of post this is.
    post.isReply = isReply_;
    if (cd1_) post.commentId = cd1_->comment_id;
    post.threadId = comicInfoDTO_ ? comicInfoDTO_->thread_id().value_or(std::string()) : "";
    post.comicId = comicInfoDTO_ ? comicInfoDTO_->comicId().value_or(std::string()) : "";
    post.text = text;
    post.hasThread = comicInfoDTO_ ? comicInfoDTO_->hasCommentThread() : std::nullopt;
    // Read before sendPost, because afterwards the new post itself would count as running. If one
    // was already out, sentText_ and sentTo_ must go on describing that one, since its answer is
    // compared with them.
    const bool out = comicCommentReplyService_->runningTransferCount() > 0 ||
                     comicCommentService_->runningTransferCount() > 0;
    if (!comment::sendPost(post, *comicCommentReplyService_, *comicCommentService_, self()))
        comment::notice(comment::cannotPostText(post), "提示");
    else if (!out) {
        sentText_ = text;
        sentTo_ = draftTarget();
    }
}

// Both kinds of post report success as code 1 at the top level, but their message sits in
// different places: under "data" for a reply, in "msg" for a new comment. A refusal returns early,
// leaving the typed text and the list alone.
void ComicCommentaryViewController::handlePostReply(bool isReplyPost) {
    const Value& reply = isReplyPost ? comicCommentReplyService_->data() : comicCommentService_->data();
    const std::string text = comment::replyText(isReplyPost ? reply["data"]["message"] : reply["msg"]);
    if (reply["code"].integerValue() != 1) {
        comment::postFailed(text);
        return;
    }
    comment::posted(isReplyPost, text);
    if (sentTo_) Drafts::sent(*sentTo_, sentText_);
    // What the person wrote while the post was out is theirs to send: only the text sent goes.
    if (writing_.current() == sentTo_ && inputTextView->text() == sentText_) {
        inputTextView->resignFirstResponder();
        inputTextView->setText("");
        TextFirstResponder_ = false;
    }
    // From the first page: the new post shows at once, and no page is appended twice.
    beginRequestData();
}

void ComicCommentaryViewController::keyboardWillShow(const platform::Notification& note) {
    // Only the keyboard of this page's input moves the bar: pages above it have their own.
    if (!inputView || !tableView_ || !inputTextView->isFirstResponder()) return;
    const Rect* end = note.info<Rect>(platform::kKeyboardFrameEndUserInfoKey);
    // Falls back to a standard height when the notification carries no end frame.
    const double keyboard = end ? end->size.height : platform::kKeyboardHeight;
    const double h = commentaryScreenHeight();
    const Rect bar = inputView->frame();
    // Rests the bar on the keyboard. With a screen of 568, a keyboard of 216 and the bar's 61, its
    // top is at 568 - 61 - 216 = 291.
    inputView->setFrame(Rect(0, h - bar.size.height - keyboard, bar.size.width, bar.size.height));
    inputView->setHidden(false);
    view()->bringSubviewToFront(inputView);
    Rect list = tableView_->frame();
    // Shortens the list to end where the bar begins: from 66 its height is 568 - 66 - 61 - 216 =
    // 225, so it ends at 291. Computed from the screen and not from the old height, so a second
    // notification with another keyboard height does not add up.
    list.size.height = h - list.origin.y - bar.size.height - keyboard;
    tableView_->setFrame(list);
}

void ComicCommentaryViewController::keyboardWillHide(const platform::Notification&) {
    if (!inputView || !tableView_) return;
    // However the writing ended (Escape included), the next tap on a row opens it again.
    if (!inputTextView->isFirstResponder()) TextFirstResponder_ = false;
    // Unlike showing, hiding does not ask whose keyboard it was: it returns to fixed frames, so
    // running it with the bar already down changes nothing.
    inputView->setFrame(normalInputViewRect);
    inputView->setHidden(true);
    tableView_->setFrame(normalTableViewRect);
}

// ===================== Rows =====================

long ComicCommentaryViewController::tableView_numberOfRowsInSection(platform::TableView&, long) {
    return long(commentList_.size());
}

double ComicCommentaryViewController::tableView_heightForRowAtIndexPath(platform::TableView&,
                                                                        const platform::IndexPath& ip) {
    const bool inRange = ip.row >= 0 && size_t(ip.row) < commentList_.size();
    // A row outside the list is measured as no comment, by passing null.
    return rowHeightForComment(inRange ? commentList_[size_t(ip.row)].get() : nullptr);
}

std::shared_ptr<platform::TableViewCell> ComicCommentaryViewController::tableView_cellForRowAtIndexPath(
    platform::TableView& tableView, const platform::IndexPath& ip) {
    auto cell = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) {
        cell = makeCell();
        // The target is added only when a cell is made. Adding it on each reuse would let one tap
        // call the handler several times.
        if (auto button = cell->contentView()->viewWithTagAs<platform::Button>(kReplyButtonTag)) {
            std::weak_ptr<ComicCommentaryViewController> weak = self();
            button->addTarget(
                self(),
                [weak](platform::Control& sender) {
                    if (auto page = weak.lock()) page->inputReplyBtnClick(sender);
                },
                platform::kControlEventTouchUpInside);
        }
    }
    // Reused cells still show an earlier comment, so they are filled each time. For a row outside
    // the list the cell is returned unfilled, as a cell must be returned in any case.
    if (ip.row >= 0 && size_t(ip.row) < commentList_.size()) fillCell(*cell, *commentList_[size_t(ip.row)]);
    return cell;
}

void ComicCommentaryViewController::tableView_didSelectRowAtIndexPath(platform::TableView& tableView,
                                                                      const platform::IndexPath& ip) {
    tableView.deselectRowAtIndexPath(ip, false);
    // With the keyboard up, the first tap only ends the writing; a second one opens the comment.
    if (TextFirstResponder_) {
        inputTextView->resignFirstResponder();
        TextFirstResponder_ = false;
        return;
    }
    if (ip.row < 0 || size_t(ip.row) >= commentList_.size()) return;
    const auto& comment = commentList_[size_t(ip.row)];
    // A comment without replies has nothing to page through, so the tap opens nothing.
    if (comment->total_reply == 0) return;
    auto detail = ComicCommentShowViewController::initWithNibName_bundle("", "");
    // The detail page shares these records instead of copying them. Its pointers keep them alive
    // when a reload clears commentList_ or replaces commentInfo_ here.
    detail->setCommentDetail(comment);
    detail->setCommentInfo(commentInfo_);
    detail->setComicID(comicInfoDTO_ ? comicInfoDTO_->comicId() : std::nullopt);
    if (auto nav = navigationController()) nav->pushViewController(detail, true);
}
