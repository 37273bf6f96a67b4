// The rows of the comment list: a comment with its author, badge, time, ticket mark, reply button and
// text, and a panel with its first one or two replies.
#include "class/comment/ComicCommentaryViewController.h"

#include <algorithm>

#include "class/comment/CommentInfo1.h"
#include "class/common/Utility.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/WebImage.h"

using platform::Color;
using platform::ImageView;
using platform::Label;
using platform::Rect;
using platform::Size;

namespace {

using CommentaryRowsPage = ComicCommentaryViewController;

const Color kCommentaryRowsGreen = Color::rgb255(102, 140, 1);

// Adds a picture to the parent and returns it. A null name leaves the view without an image, as
// for the avatars, whose pictures come later from a URL. A tag of 0 means the view is not looked
// up again, which suits pictures that stay where they are put.
std::shared_ptr<ImageView> commentaryRowsPicture(const std::shared_ptr<platform::View>& parent,
                                                 const char* name, const Rect& frame, long tag = 0) {
    auto v = ImageView::create(frame);
    if (name) v->setImage(platform::Image::named(name));
    if (tag) v->setTag(tag);
    parent->addSubview(v);
    return v;
}

// The label starts without a frame or text; fillCell or the caller gives it both. A line count of
// 0 lets the text wrap over as many lines as it needs, while 1 keeps names and times on a single
// line.
std::shared_ptr<Label> commentaryRowsLabel(const std::shared_ptr<platform::View>& parent, long tag,
                                           const platform::Font& font, const char* hex, int lines) {
    auto l = Label::create();
    l->setTag(tag);
    l->setFont(font);
    l->setTextColor(Utility::colorWithHexString(hex));
    l->setNumberOfLines(lines);
    l->setBackgroundColor(Color::clear());
    parent->addSubview(l);
    return l;
}

double commentaryRowsRight(const Rect& r) {
    return r.origin.x + r.size.width;
}
double commentaryRowsBottom(const Rect& r) {
    return r.origin.y + r.size.height;
}

// Finds a view that makeCell tagged. Callers test the result before using it, so a view that is
// not found is skipped and the rest of the row is still filled.
template <typename T>
std::shared_ptr<T> commentaryRowsAt(platform::View& parent, long tag) {
    return parent.viewWithTagAs<T>(tag);
}

// The default cover stands in as the placeholder while the picture at the URL is fetched. A null
// view is accepted, so a lookup by tag can be passed straight in.
void commentaryRowsLoadAvatar(const std::shared_ptr<ImageView>& view, const std::string& url) {
    if (view) platform::setImageWithURL(view, url, platform::Image::named("defaultcover.jpg"));
}

// The line under a reply's avatar and time: under the time's text (which ends below the avatar), and
// ending inside the bubble (300 points wide) instead of past its edge.
constexpr double kCommentaryRowsAvatarLineWidth = 300 - 52 - 6;
// Measured from the avatar's top. An avatar at 10 is 32 tall and ends at 42, the line is drawn at
// 45 and the reply's text starts at 47, so the line lies between the two.
constexpr double kCommentaryRowsAvatarLineBelow = 35;

// Where one reply's views go in the panel: avatar, nickname, badge, time and text.
struct CommentaryRowsReplyFrames {
    Rect avatar, nickname, badge, time, text;
};

// Computes one reply's frames in the panel's coordinates, not the row's. Only avatarTop sets the
// vertical position: with a top of 10 the avatar ends at 42 and the text starts at 47. The bottom
// of the text frame is what the caller uses to place the next reply or to end the bubble.
CommentaryRowsReplyFrames commentaryRowsReplyFrames(const CommentReplyInfo1& reply, double avatarTop,
                                                    double textWidth) {
    CommentaryRowsReplyFrames f;
    f.avatar = Rect(10, avatarTop, 32, 32);
    const Size n = comment::measure(reply.replyNickname, comment::boldFont(13), 150);
    f.nickname = Rect(commentaryRowsRight(f.avatar) + 10, f.avatar.origin.y, n.width, n.height);
    f.badge = Rect(commentaryRowsRight(f.nickname) + 5, f.nickname.origin.y + 2, 17, 14);
    // Under the nickname's own height, beside the avatar (a taller name is not drawn over), as tall as
    // its text: given 14 points, its Chinese line overflowed them into the line under the avatar.
    const double h = std::max(14.0, comment::measure(reply.replyCreate_time_str, comment::boldFont(11), 150).height);
    // Starts at least 13 points below the nickname's top and moves down with a taller name: a name
    // 16 high puts the time 15 below, a name 10 high still puts it 13 below.
    f.time = Rect(f.nickname.origin.x, f.nickname.origin.y + std::max(13.0, n.height - 1), 150, h);
    const Size t = comment::measure(reply.replyContent, comment::boldFont(13), textWidth);
    f.text = Rect(52, commentaryRowsBottom(f.avatar) + 5, t.width, t.height);
    return f;
}

struct CommentaryRowsReplyTags {
    long avatar, nickname, badge, time, text;
};

// Serves both replies; the tags choose whose views are filled. The frames must have been computed
// from the same reply, since the labels are sized for exactly its texts. Whether the badge is seen
// is left to showBadge, which gets the reply's group and level.
void commentaryRowsFillReply(platform::View& panel, const CommentaryRowsReplyTags& tags,
                             const CommentReplyInfo1& reply, const CommentaryRowsReplyFrames& f) {
    if (auto avatar = commentaryRowsAt<ImageView>(panel, tags.avatar)) {
        avatar->setFrame(f.avatar);
        commentaryRowsLoadAvatar(avatar, reply.replyFace);
    }
    if (auto l = commentaryRowsAt<Label>(panel, tags.nickname)) {
        l->setFrame(f.nickname);
        l->setText(reply.replyNickname);
    }
    if (auto b = commentaryRowsAt<ImageView>(panel, tags.badge)) {
        b->setFrame(f.badge);
        comment::showBadge(*b, reply.replyGroup_user, reply.replyLevel);
    }
    if (auto l = commentaryRowsAt<Label>(panel, tags.time)) {
        l->setFrame(f.time);
        l->setText(reply.replyCreate_time_str);
    }
    if (auto l = commentaryRowsAt<Label>(panel, tags.text)) {
        l->setFrame(f.text);
        l->setText(reply.replyContent);
    }
}

// Used both to measure the label and to fill it, so the frame fits the text shown. A count of 3
// gives 回复（3）.
std::string commentaryRowsReplyCountText(int64_t n) {
    return "回复（" + std::to_string(n) + "）";
}

// Where every view of a comment's row goes. The row's height is its bottom strip's bottom, so the
// height the table asks for and the row laid out come from this one computation and cannot differ.
struct CommentaryRowsRowFrames {
    Rect nickname, time, badge, text, replyCount;
    // With replies: the separator above them, the bubble, and inside it each reply (the second with the
    // line above it and the line under its avatar).
    size_t replies = 0;
    // The separator and the panel are in the row's coordinates; the two lines after them and the
    // reply frames are relative to the panel. Whatever belongs to a reply that is not there stays
    // an empty Rect, and fillCell hides its view.
    Rect separator, panel, betweenLine, secondAvatarLine;
    CommentaryRowsReplyFrames first, second;
    Rect strip;
    double height = 0;
};

constexpr double kCommentaryRowsBubbleBottomPadding = 8;  // below the last reply's text, inside the bubble
constexpr double kCommentaryRowsGapAboveStrip = 10;       // between the row's last content and its grey strip
constexpr double kCommentaryRowsStripHeight = 10;

// Works from top to bottom, each frame starting from the one above, so a change in one height
// moves everything below it. It touches no views, which lets rowHeightForComment call it before a
// cell exists. The reply pointers it uses are dereferenced unchecked, so the first two entries of
// the list must not be null.
CommentaryRowsRowFrames commentaryRowsRowFrames(const CommentDetail1& comment) {
    CommentaryRowsRowFrames f;
    const Rect avatar(10, 10, 40, 40);
    // The name starts at 59. If it measures the full 150 wide, the badge starts at 214 and ends at
    // 231, still left of the reply icon that makeCell puts at 248.
    const Size n = comment::measure(comment.nickname, comment::boldFont(14), 150);
    f.nickname = Rect(commentaryRowsRight(avatar) + 9, avatar.origin.y, n.width, n.height);
    f.time = Rect(f.nickname.origin.x, f.nickname.origin.y + 20, 150, n.height);
    f.badge = Rect(commentaryRowsRight(f.nickname) + 5, f.nickname.origin.y + 2, 17, 14);
    const Size t = comment::measure(comment.content_filter, comment::boldFont(13), 300);
    f.text = Rect(10, commentaryRowsBottom(avatar) + 10, t.width, t.height);
    const Size r =
        comment::measure(commentaryRowsReplyCountText(comment.total_reply), comment::boldFont(12), 100);
    f.replyCount =
        Rect(10, std::max(commentaryRowsBottom(avatar), commentaryRowsBottom(f.text)) + 5, r.width, r.height);
    // The line under the avatar ends at 55; the text starts below it.
    double contentBottom = std::max(55.0, commentaryRowsBottom(f.text));
    // Counts the replies actually in the list, not total_reply, which may be a different number.
    // The cap of 2 matches the two sets of reply views makeCell builds and keeps the indexing
    // below within the list.
    f.replies = std::min<size_t>(comment.reply.size(), 2);
    if (f.replies > 0) {
        f.separator = Rect(10, commentaryRowsBottom(f.text) + 7, 300, 2);
        // The top of 10 must stay in step with makeCell, which draws the line under the first
        // avatar at a fixed 10 + 35 and gives it no tag, so fillCell cannot move it.
        f.first = commentaryRowsReplyFrames(*comment.reply[0], 10, 260);
        double inside = commentaryRowsBottom(f.first.text);
        if (f.replies == 2) {
            // If the first reply's text ends at 63, this line is at 68, the second avatar starts
            // at 73, the line under that avatar is at 108 and the second text starts at 110.
            f.betweenLine = Rect(0, commentaryRowsBottom(f.first.text) + 5, 300, 1);
            f.second =
                commentaryRowsReplyFrames(*comment.reply[1], commentaryRowsBottom(f.first.text) + 10, 250);
            f.secondAvatarLine = Rect(52, f.second.avatar.origin.y + kCommentaryRowsAvatarLineBelow,
                                      kCommentaryRowsAvatarLineWidth, 1);
            inside = commentaryRowsBottom(f.second.text);
        }
        // The bubble starts under the separator and holds every reply it shows.
        f.panel =
            Rect(9, commentaryRowsBottom(f.separator) + 1, 300, inside + kCommentaryRowsBubbleBottomPadding);
        // The bubble now ends the row's content in place of the comment's own text, so the strip
        // is placed below it.
        contentBottom = commentaryRowsBottom(f.panel);
    }
    // For a comment text 16 high, which ends at 76, a row without replies has its strip at 86 and
    // is 96 high. With one reply whose text is also 16 high, the panel starts at 86, is 71 high
    // and ends at 157, so the strip is at 167 and the row is 177 high.
    f.strip = Rect(0, contentBottom + kCommentaryRowsGapAboveStrip, 320, kCommentaryRowsStripHeight);
    f.height = commentaryRowsBottom(f.strip);
    return f;
}

// The two tag sets let commentaryRowsFillReply do the same work for either reply. The initialisers
// follow the field order avatar, nickname, badge, time, text; a swapped pair would still compile,
// as the fields are all long.
constexpr CommentaryRowsReplyTags kCommentaryRowsFirst{
    CommentaryRowsPage::kFirstAvatarTag, CommentaryRowsPage::kFirstNicknameTag,
    CommentaryRowsPage::kFirstBadgeTag, CommentaryRowsPage::kFirstTimeTag, CommentaryRowsPage::kFirstTextTag};
constexpr CommentaryRowsReplyTags kCommentaryRowsSecond{
    CommentaryRowsPage::kSecondAvatarTag, CommentaryRowsPage::kSecondNicknameTag,
    CommentaryRowsPage::kSecondBadgeTag, CommentaryRowsPage::kSecondTimeTag,
    CommentaryRowsPage::kSecondTextTag};

}  // namespace

// Builds every view a row can need, once, including those for two replies. Views that depend on
// the comment get a tag and mostly an empty frame, and fillCell moves, fills, shows or hides them.
// A new view that varies by comment needs a tag here and handling there.
std::shared_ptr<platform::TableViewCell> ComicCommentaryViewController::makeCell() {
    auto cell = platform::TableViewCell::initWithStyle_reuseIdentifier(platform::TableViewCellStyle::Default,
                                                                       kCellIdentifier);
    cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
    cell->setClipsToBounds(true);
    const auto& c = cell->contentView();
    c->setClipsToBounds(true);
    const auto bold = comment::boldFont;

    commentaryRowsPicture(c, nullptr, Rect(10, 10, 40, 40), kAvatarTag);
    commentaryRowsPicture(c, "comment_line_zhutouxiang.png", Rect(10, 54, 300, 1));
    commentaryRowsPicture(c, "vip1.png", Rect(), kBadgeTag);
    commentaryRowsLabel(c, kNicknameTag, bold(14), "333333", 1);
    commentaryRowsLabel(c, kTimeTag, bold(11), "999999", 1);
    commentaryRowsLabel(c, kTextTag, bold(13), "333333", 0)->setTextAlignment(platform::TextAlignment::Left);
    auto count = commentaryRowsLabel(c, kReplyCountTag, bold(12), "333333", 1);
    // Replaces the 333333 the helper has just set. The label starts hidden, and fillCell hides it
    // again after giving it its frame and text.
    count->setTextColor(kCommentaryRowsGreen);
    count->setHidden(true);

    auto reply = platform::Button::create(Rect(255, 10, 50, 25));
    reply->setTag(kReplyButtonTag);
    reply->setTitle("回复");
    reply->titleLabel()->setFont(bold(13));
    reply->setTitleColor(Utility::colorWithHexString("333333"));
    reply->setTitleColor(Utility::colorWithHexString("333333"), platform::kControlStateHighlighted);
    c->addSubview(reply);
    commentaryRowsPicture(c, "comment_icon_huifu.png", Rect(248, 17, 13, 12));

    // As tall as a line of its text, so the characters are not cut at the badge's foot.
    auto ticket =
        commentaryRowsPicture(c, "comment_icon_ticketcount.png", Rect(252, 30, 29, 14), kTicketBadgeTag);
    auto ticketText = Label::create(Rect(0, 0, 29, 14));
    ticketText->setText("月票");
    ticketText->setFont(platform::Font::systemFont(9));
    ticketText->setTextColor(Color::white());
    ticketText->setTextAlignment(platform::TextAlignment::Center);
    ticketText->setBackgroundColor(Color::clear());
    // Being inside the badge picture, this text is hidden together with it. The count beside the
    // badge is a separate view of the row, so fillCell has to hide it on its own.
    ticket->addSubview(ticketText);
    auto ticketCount = commentaryRowsLabel(c, kTicketCountTag, platform::Font::systemFont(12), "648901", 1);
    ticketCount->setFrame(Rect(285, 30, 30, 15));

    commentaryRowsPicture(c, "commnet_line_zhutie.png", Rect(), kRepliesSeparatorTag);
    // The bubble is an image view that also holds the reply views, so hiding it hides them all and
    // moving it moves them along. Its picture is set in fillCell once there is a reply to show.
    auto panel = commentaryRowsPicture(c, nullptr, Rect(), kReplyPanelTag);
    panel->setHidden(true);
    commentaryRowsPicture(panel, nullptr, Rect(10, 10, 32, 32), kFirstAvatarTag);
    commentaryRowsPicture(panel, "comment_line_huifutouxiang.png",
                          Rect(52, 10 + kCommentaryRowsAvatarLineBelow, kCommentaryRowsAvatarLineWidth, 1));
    commentaryRowsLabel(panel, kFirstNicknameTag, bold(13), "333333", 1);
    commentaryRowsPicture(panel, "vip1.png", Rect(), kFirstBadgeTag);
    commentaryRowsLabel(panel, kFirstTimeTag, bold(11), "999999", 1);
    commentaryRowsLabel(panel, kFirstTextTag, bold(12), "333333", 0);
    commentaryRowsPicture(panel, "comment_line_zhutouxiang.png", Rect(), kBetweenRepliesLineTag);
    // This frame and that of the line below are placeholders: the second reply's position depends
    // on the height of the first, so fillCell replaces both.
    commentaryRowsPicture(panel, nullptr, Rect(10, 10, 32, 32), kSecondAvatarTag);
    commentaryRowsPicture(panel, "comment_line_huifutouxiang.png",
                          Rect(52, 10 + kCommentaryRowsAvatarLineBelow, kCommentaryRowsAvatarLineWidth, 1),
                          kSecondAvatarLineTag);
    commentaryRowsLabel(panel, kSecondNicknameTag, bold(13), "333333", 1);
    commentaryRowsPicture(panel, "vip1.png", Rect(), kSecondBadgeTag);
    commentaryRowsLabel(panel, kSecondTimeTag, bold(11), "999999", 1);
    commentaryRowsLabel(panel, kSecondTextTag, bold(12), "333333", 0);

    auto strip = platform::View::create();
    strip->setTag(kBottomStripTag);
    strip->setBackgroundColor(Utility::colorWithHexString("f2f2f2"));
    c->addSubview(strip);
    return cell;
}

// Expects a cell made by makeCell. The cell may have shown another comment before, so views are
// set for both outcomes, hidden as well as shown; setting only one would let the previous
// comment's tickets or replies remain.
void ComicCommentaryViewController::fillCell(platform::TableViewCell& cell, const CommentDetail1& comment) {
    auto& c = *cell.contentView();
    const CommentaryRowsRowFrames f = commentaryRowsRowFrames(comment);
    commentaryRowsLoadAvatar(commentaryRowsAt<ImageView>(c, kAvatarTag), comment.face);
    if (auto l = commentaryRowsAt<Label>(c, kNicknameTag)) {
        l->setFrame(f.nickname);
        l->setText(comment.nickname);
    }
    if (auto l = commentaryRowsAt<Label>(c, kTimeTag)) {
        l->setFrame(f.time);
        l->setText(comment.create_time_str);
    }
    // With 0 tickets both the badge and the count are hidden; from 1 on both are shown.
    const bool tickets = comment.castTicket >= 1;
    if (auto v = commentaryRowsAt<ImageView>(c, kTicketBadgeTag)) v->setHidden(!tickets);
    if (auto l = commentaryRowsAt<Label>(c, kTicketCountTag)) {
        l->setHidden(!tickets);
        l->setText(std::to_string(comment.castTicket));
    }
    if (auto b = commentaryRowsAt<ImageView>(c, kBadgeTag)) {
        b->setFrame(f.badge);
        comment::showBadge(*b, comment.group_user, comment.level);
    }
    if (auto l = commentaryRowsAt<Label>(c, kTextTag)) {
        l->setFrame(f.text);
        l->setText(comment.content_filter);
    }
    if (auto l = commentaryRowsAt<Label>(c, kReplyCountTag)) {
        l->setFrame(f.replyCount);
        l->setText(commentaryRowsReplyCountText(comment.total_reply));
        l->setHidden(true);
    }

    auto panel = commentaryRowsAt<ImageView>(c, kReplyPanelTag);
    if (auto separator = commentaryRowsAt<ImageView>(c, kRepliesSeparatorTag)) {
        separator->setHidden(f.replies == 0);
        separator->setFrame(f.separator);
    }
    if (panel) {
        panel->setHidden(f.replies == 0);
        // Without replies the panel keeps its old frame and contents, which do not matter while it
        // is hidden. This test also guards the access to the first reply.
        if (f.replies > 0) {
            panel->setImage(platform::Image::named("replyqipao1.png"));
            panel->setFrame(f.panel);
            commentaryRowsFillReply(*panel, kCommentaryRowsFirst, *comment.reply[0], f.first);
        }
        const bool second = f.replies == 2;
        // These views are shown again as well as hidden, because a reused cell may have had one
        // reply before and have two now.
        for (long tag : {kBetweenRepliesLineTag, kSecondAvatarTag, kSecondAvatarLineTag, kSecondNicknameTag,
                         kSecondTimeTag, kSecondTextTag})
            if (auto v = panel->viewWithTag(tag)) v->setHidden(!second);
        // The badge is kept out of the loop above because a second reply alone does not mean it
        // should be seen. Here it is only hidden when there is no second reply; otherwise
        // showBadge handles it.
        if (auto v = panel->viewWithTag(kSecondBadgeTag); v && !second) v->setHidden(true);
        if (second) {
            if (auto line = panel->viewWithTag(kBetweenRepliesLineTag)) line->setFrame(f.betweenLine);
            if (auto line = panel->viewWithTag(kSecondAvatarLineTag)) line->setFrame(f.secondAvatarLine);
            commentaryRowsFillReply(*panel, kCommentaryRowsSecond, *comment.reply[1], f.second);
        }
    }
    if (auto strip = c.viewWithTag(kBottomStripTag)) strip->setFrame(f.strip);
}

// Measures the comment's texts anew at each call. A null comment gets a plain height of 45, as
// there is nothing to lay out.
double ComicCommentaryViewController::rowHeightForComment(const CommentDetail1* comment) {
    return comment ? commentaryRowsRowFrames(*comment).height : 45;
}
