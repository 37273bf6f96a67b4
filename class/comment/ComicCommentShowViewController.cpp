/*
 * Shows one comment and the replies to it, loaded page by page. Each appearance starts again at
 * the first page: beginRequestData empties the list and sendPage sends the request, with the page
 * number kept on the service. The finish callback reads that number back, appends the replies that
 * came and redraws, and doneWithRequest settles whether more can follow. The header and the rows
 * are both drawn by layOutWords, and the height calculations repeat its fonts, widths and gaps, so
 * a change to one has to be carried into the others.
 */
#include "class/comment/ComicCommentShowViewController.h"

#include <algorithm>
#include "class/store/ShelfSession.h"

#include "class/comment/ComicInputViewController.h"
#include "class/comment/CommentInfo1.h"
#include "class/comment/CommentServices.h"
#include "class/common/Utility.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/WebImage.h"

using platform::Color;
using platform::Rect;
using platform::Size;
using platform::Value;

namespace {

double screenWidth() {
    return platform::Screen::mainScreen().bounds().size.width;
}
double screenHeight() {
    return platform::Screen::mainScreen().bounds().size.height;
}
double right(const Rect& r) {
    return r.origin.x + r.size.width;
}
double bottom(const Rect& r) {
    return r.origin.y + r.size.height;
}

const Color kGreen = Color::rgb255(102, 140, 1);
const Color kGrey = Color::white(148.0 / 255);

using Page = ComicCommentShowViewController;

// The tag is what layOutWords uses to find the label again when it refills the same parent.
std::shared_ptr<platform::Label> addLabel(platform::View& parent, long tag, double size, const Color& color,
                                          int lines) {
    auto l = platform::Label::create();
    l->setTag(tag);
    l->setFont(comment::boldFont(size));
    l->setTextColor(color);
    l->setNumberOfLines(lines);
    l->setBackgroundColor(Color::clear());
    parent.addSubview(l);
    return l;
}

// The width the header's comment and each reply's text are laid out in; their heights are measured in it too.
constexpr double kTextWidth = 260;

// The avatar, nickname, badge, time and text of one person's words: the header's comment or a reply
// row's reply. `textGap` is the space between the avatar and the text; answers the text's frame.
struct Words {
    std::string face, nickname, text, time;
    int64_t group = 0, level = 0;
};

// The first call for a parent creates the subviews; later calls find them by tag and only refill
// them, so a reused cell keeps a single set. The avatar stands for the whole set: if it is there,
// the others are taken to be there too. Its frame is set only at creation, so a parent has to be
// given the same avatarFrame each time. The other frames are worked out anew on each call.
Rect layOutWords(platform::View& parent, const Words& w, const Rect& avatarFrame, double nickGap,
                 double textGap, bool timeBesideWithoutBadge) {
    auto avatar = parent.viewWithTagAs<platform::ImageView>(Page::kAvatarTag);
    if (!avatar) {
        avatar = platform::ImageView::create(avatarFrame);
        avatar->setTag(Page::kAvatarTag);
        parent.addSubview(avatar);
        addLabel(parent, Page::kNicknameTag, 13, kGreen, 1);
        addLabel(parent, Page::kTextTag, 13, kGrey, 0);
        auto badge = platform::ImageView::create();
        badge->setTag(Page::kBadgeTag);
        parent.addSubview(badge);
        addLabel(parent, Page::kTimeTag, 11, kGrey, 1);
    }
    platform::setImageWithURL(avatar, w.face, platform::Image::named("defaultcover.jpg"));
    const Size n = comment::measure(w.nickname, comment::boldFont(13), 150);
    // The text below shares this x. In a row the avatar spans 10 to 42 and the gap is 10, so both
    // start at 52.
    const Rect nick(right(avatarFrame) + nickGap, avatarFrame.origin.y, n.width, n.height);
    auto nickname = parent.viewWithTagAs<platform::Label>(Page::kNicknameTag);
    nickname->setFrame(nick);
    nickname->setText(w.nickname);
    const Size t = comment::measure(w.text, comment::boldFont(13), kTextWidth);
    // In a row the avatar ends at 42 and the gap is 10, so the text starts at 52, which the row
    // height relies on. In the header it is 40 + 5 = 45.
    const Rect text(nick.origin.x, bottom(avatarFrame) + textGap, t.width, t.height);
    auto textLabel = parent.viewWithTagAs<platform::Label>(Page::kTextTag);
    textLabel->setFrame(text);
    textLabel->setText(w.text);
    auto badge = parent.viewWithTagAs<platform::ImageView>(Page::kBadgeTag);
    badge->setFrame(Rect(right(nick) + 5, nick.origin.y + 2, 17, 14));
    // Has to come before the time is placed, as the branch below asks whether the badge is hidden.
    comment::showBadge(*badge, w.group, w.level);
    auto time = parent.viewWithTagAs<platform::Label>(Page::kTimeTag);
    time->setText(w.time);
    // In the header a missing badge gives its place beside the nickname to the time. With a badge,
    // and in reply rows either way, the time goes 17 points below the nickname's top.
    if (timeBesideWithoutBadge && badge->isHidden())
        time->setFrame(Rect(right(nick) + 5, nick.origin.y, 100, nick.size.height));
    else
        time->setFrame(Rect(nick.origin.x, nick.origin.y + 17, 100, nick.size.height));
    return text;
}

// Created once per parent but moved on each call, because a reused row may get a text of another
// height.
void addStrip(platform::View& parent, const Rect& frame) {
    auto strip = parent.viewWithTag(Page::kStripTag);
    if (!strip) {
        strip = platform::View::create();
        strip->setTag(Page::kStripTag);
        strip->setBackgroundColor(Utility::colorWithHexString("f2f2f2"));
        parent.addSubview(strip);
    }
    strip->setFrame(frame);
}

}  // namespace

// Both arguments are ignored, as loadView and viewDidLoad build the views in code. sendPage uses
// the service made here without a check, so a page meant to load has to come from this method.
std::shared_ptr<ComicCommentShowViewController> ComicCommentShowViewController::initWithNibName_bundle(
    const std::string&, const std::string&) {
    auto page = std::make_shared<ComicCommentShowViewController>();
    page->comicRepleService_ = ComicRepleService::init();
    page->replyCount_ = 0;
    return page;
}

// The check covers a page constructed without initWithNibName_bundle, which has no service to
// cancel.
ComicCommentShowViewController::~ComicCommentShowViewController() {
    if (comicRepleService_) comicRepleService_->cancelRequest();
}

void ComicCommentShowViewController::loadView() {
    auto root = platform::View::create(Rect(0, 0, screenWidth(), screenHeight()));
    root->setBackgroundColor(Color::white(245.0 / 255));
    setView(root);
}

void ComicCommentShowViewController::viewDidLoad() {
    const double w = screenWidth(), h = screenHeight();
    // The table takes everything below 66 points: on a screen 568 high it gets 502.
    makeTableView(Rect(0, 66, w, h - 66));
    view()->addSubview(tableView_);
    makeTopBar(Rect(0, 0, w, 45), kTitle, false);
    // The option button writes a reply to the comment shown.
    if (const auto& option = topBarView_->optionBtn()) {
        option->setTitle(kReplyTitle);
        option->setHidden(false);
    }
}

void ComicCommentShowViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    comment::hideTabBar(true);
}

void ComicCommentShowViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // This also runs when the reply input page is popped, so the list is then fetched again from
    // its first page.
    beginRequestData();
}

// First and later pages all go out through here on the one service object. Its fields have to be
// filled before the request starts, and page must stay as it is until the answer, because the
// finish callback reads from it which page was asked for. Without a comment or thread model the
// matching id is left unset.
void ComicCommentShowViewController::sendPage(int64_t page) {
    // One page at a time: a reply still due would be read as the page asked for now.
    comicRepleService_->cancelRequest();
    comicRepleService_->commend_id =
        commentDetail_ ? std::optional<std::string>(commentDetail_->comment_id) : std::nullopt;
    comicRepleService_->thread_id =
        commentInfo_ ? std::optional<std::string>(commentInfo_->commentThread_id) : std::nullopt;
    comicRepleService_->page = page;
    comicRepleService_->setLogin(loginInUse());
    comicRepleService_->asynchronousRequestWithDelegate(self());
}

void ComicCommentShowViewController::beginRequestData() {
    // The rows go at once but the table is not reloaded here, so the table methods have to cope
    // with a row past the end of the list.
    showReplyList_.clear();
    sendPage(loadMore_.startFirstPage());
}

void ComicCommentShowViewController::requestNextPageData() {
    if (!loadMore_.mayLoadNext()) {
        doneWithRequest();  // nothing goes out: the strip can be pulled again
        return;
    }
    sendPage(loadMore_.startNextPage());
}

// With a replyCount_ of 45, loading can go on at 40 replies shown and ends at 45. An empty page
// ends it even at 40; otherwise a count higher than what the service delivers would keep the
// pull-up asking for more.
void ComicCommentShowViewController::doneWithRequest(bool pageWasEmpty) {
    // No page count comes with the replies: they end on an empty page or once all are shown.
    endLoad(pageWasEmpty || int64_t(showReplyList_.size()) >= replyCount_);
}

void ComicCommentShowViewController::refresh() {
    if (tableView_) tableView_->reloadData();
}

// Anything but a list gives no replies, and an entry fromReply makes nothing of is dropped, so the
// result can be shorter than the list received. The caller treats an empty result as the end of
// the replies.
std::vector<std::shared_ptr<CommentReplyInfo1>> ComicCommentShowViewController::paserData(
    const Value& replyList) {
    std::vector<std::shared_ptr<CommentReplyInfo1>> out;
    if (!replyList.isList()) return out;
    for (const Value& r : replyList.items())
        if (auto reply = CommentReplyInfo1::fromReply(r)) out.push_back(std::move(reply));
    return out;
}

// An answer passes three checks: no transfer error, an outer code of 1, and a stateCode of 1
// inside data. After them the order matters: the count and the list are updated first, because the
// table, the title and doneWithRequest read them.
void ComicCommentShowViewController::requestDidFinishWithService_andError(
    const std::shared_ptr<HttpBaseService>& service, const std::optional<platform::HttpError>& error) {
    if (service != comicRepleService_) return;
    const int64_t asked = comicRepleService_->page;
    if (error) {
        failLoad(asked);
        return;
    }
    const Value& reply = comicRepleService_->data();
    if (reply["code"].integerValue() != 1) {
        const std::string text = comment::replyText(reply["msg"]);
        // Without the service's words (an answer that is no reply) it fails as a lost transfer does.
        if (text.empty()) return failLoad(asked);
        // The failure is recorded and the load ended before the alert goes up, so the page is out
        // of its loading state while the message shows.
        loadMore_.pageFailed(asked);
        doneWithRequest();
        Utility::requestAlertMessage_withTtle_withDelegate(text, std::string("友情提示"), {});
        return;
    }
    const Value& data = reply["data"];
    // An answer without the replies (a refusal, an unreadable reply) is a failure the reader sees.
    if (!data.isMap() || data["stateCode"].integerValue() != 1) {
        failLoad(asked);
        return;
    }
    loadMore_.pageArrived(asked);
    const Value& returnData = data["returnData"];
    // This is the total over all pages, not the size of this one, and each good answer replaces
    // it.
    replyCount_ = returnData["replyCount"].integerValue();
    const auto page = paserData(returnData["replyList"]);
    showReplyList_.insert(showReplyList_.end(), page.begin(), page.end());
    TableviewHeadView();
    refresh();
    // The pull-up strip is asked for only when this page brought replies and the list has grown
    // past kPagingMinEntries.
    if (!page.empty() && showReplyList_.size() > kPagingMinEntries) makePullUpView(true);
    setTopBarTitle("评论(" + std::to_string(replyCount_) + ")");
    doneWithRequest(page.empty());
}

// Called after each good page but builds the header once: a header already in place ends it early.
// Until the first good answer the table has no header from here.
void ComicCommentShowViewController::TableviewHeadView() {
    if (!tableView_ || !commentDetail_ || tableView_->tableHeaderView()) return;
    const CommentDetail1& c = *commentDetail_;
    const double t = comment::measure(c.content_filter, comment::boldFont(13), kTextWidth).height;
    const double n = comment::measure(c.nickname, comment::boldFont(13), 150).height;
    // The text starts at 45, yet only 40 is added, because the nickname's height supplies the
    // rest. With t = 32 and n = 16 the header is 88 high: the text runs from 45 to 77 and the
    // strip from 83 to 88.
    const double height = t + n + 40;
    auto header = platform::View::create(Rect(0, 0, screenWidth(), height));
    header->setTag(kHeaderTag);
    header->setBackgroundColor(Color::white());
    layOutWords(*header, {c.face, c.nickname, c.content_filter, c.create_time_str, c.group_user, c.level},
                Rect(10, 10, 30, 30), 5, 5, true);
    addStrip(*header, Rect(0, height - 5, 320, 5));
    tableView_->setTableHeaderView(header);
}

void ComicCommentShowViewController::optionExecute() {
    auto input = ComicInputViewController::initWithNibName_bundle(ComicInputViewController::kNibName, "");
    input->setIsReply(true);
    input->setCommentInfo(commentInfo_);
    input->setCommentDetail(commentDetail_);
    // The page's own comic id wins; without it the thread's commentObject_id is used, and with
    // neither the input page gets no id.
    input->setComicID(comicID_ ? comicID_
                               : (commentInfo_ ? std::optional<std::string>(commentInfo_->commentObject_id)
                                               : std::nullopt));
    if (auto nav = navigationController()) nav->pushViewController(input, true);
}

long ComicCommentShowViewController::tableView_numberOfRowsInSection(platform::TableView&, long) {
    return long(showReplyList_.size());
}

double ComicCommentShowViewController::tableView_heightForRowAtIndexPath(platform::TableView&,
                                                                         const platform::IndexPath& ip) {
    // A row the list no longer holds gets the height of a row with no text.
    if (ip.row < 0 || size_t(ip.row) >= showReplyList_.size()) return 62;
    // The text starts 52 points down and the row's strip ends 5 below it (as the row lays them out).
    return comment::measure(showReplyList_[size_t(ip.row)]->replyContent, comment::boldFont(13), kTextWidth).height +
           62;
}

std::shared_ptr<platform::TableViewCell> ComicCommentShowViewController::tableView_cellForRowAtIndexPath(
    platform::TableView& tableView, const platform::IndexPath& ip) {
    // The look shared by all rows is set once, when a cell is created; a reused cell keeps it and
    // only its contents are filled again.
    auto cell = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) {
        cell = platform::TableViewCell::initWithStyle_reuseIdentifier(platform::TableViewCellStyle::Default,
                                                                      kCellIdentifier);
        cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
        cell->setBackgroundColor(Color::white());
        cell->contentView()->setBackgroundColor(Color::white());
        cell->setClipsToBounds(true);
    }
    // For a row the list no longer holds, the cell goes back unfilled instead of reading past the
    // end.
    if (ip.row < 0 || size_t(ip.row) >= showReplyList_.size()) return cell;
    const CommentReplyInfo1& r = *showReplyList_[size_t(ip.row)];
    auto& content = *cell->contentView();
    const Rect text = layOutWords(content,
                                  {r.replyFace, r.replyNickname, r.replyContent, r.replyCreate_time_str,
                                   r.replyGroup_user, r.replyLevel},
                                  Rect(10, 10, 32, 32), 10, 10, false);
    // The text starts at 52, so 57 leaves 5 points below it. A text 16 high ends at 68 and the
    // strip runs from 73 to 78, the same 16 + 62 that the row height gives.
    addStrip(content, Rect(0, text.size.height + 57, 320, 5));
    return cell;
}
