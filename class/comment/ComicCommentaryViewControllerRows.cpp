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

using Page = ComicCommentaryViewController;

const Color kGreen = Color::rgb255(102, 140, 1);

std::shared_ptr<ImageView> picture(const std::shared_ptr<platform::View>& parent, const char* name,
                                   const Rect& frame, long tag = 0) {
    auto v = ImageView::create(frame);
    if (name) v->setImage(platform::Image::named(name));
    if (tag) v->setTag(tag);
    parent->addSubview(v);
    return v;
}

std::shared_ptr<Label> label(const std::shared_ptr<platform::View>& parent, long tag,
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

double right(const Rect& r) {
    return r.origin.x + r.size.width;
}
double bottom(const Rect& r) {
    return r.origin.y + r.size.height;
}

template <typename T>
std::shared_ptr<T> at(platform::View& parent, long tag) {
    return parent.viewWithTagAs<T>(tag);
}

void loadAvatar(const std::shared_ptr<ImageView>& view, const std::string& url) {
    if (view) platform::setImageWithURL(view, url, platform::Image::named("defaultcover.jpg"));
}

// The line under a reply's avatar and time: under the time's text (which ends below the avatar), and
// ending inside the bubble (300 points wide) instead of past its edge.
constexpr double kAvatarLineWidth = 300 - 52 - 6;
constexpr double kAvatarLineBelow = 35;

// Where one reply's views go in the panel: avatar, nickname, badge, time and text.
struct ReplyFrames {
    Rect avatar, nickname, badge, time, text;
};

ReplyFrames replyFrames(const CommentReplyInfo1& reply, double avatarTop, double textWidth) {
    ReplyFrames f;
    f.avatar = Rect(10, avatarTop, 32, 32);
    const Size n = comment::measure(reply.replyNickname, comment::boldFont(13), 150);
    f.nickname = Rect(right(f.avatar) + 10, f.avatar.origin.y, n.width, n.height);
    f.badge = Rect(right(f.nickname) + 5, f.nickname.origin.y + 2, 17, 14);
    // Under the nickname's own height, beside the avatar (a taller name is not drawn over), as tall as
    // its text: given 14 points, its Chinese line overflowed them into the line under the avatar.
    const double h = std::max(14.0, comment::measure(reply.replyCreate_time_str, comment::boldFont(11), 150).height);
    f.time = Rect(f.nickname.origin.x, f.nickname.origin.y + std::max(13.0, n.height - 1), 150, h);
    const Size t = comment::measure(reply.replyContent, comment::boldFont(13), textWidth);
    f.text = Rect(52, bottom(f.avatar) + 5, t.width, t.height);
    return f;
}

struct ReplyTags {
    long avatar, nickname, badge, time, text;
};

void fillReply(platform::View& panel, const ReplyTags& tags, const CommentReplyInfo1& reply, const ReplyFrames& f) {
    if (auto avatar = at<ImageView>(panel, tags.avatar)) {
        avatar->setFrame(f.avatar);
        loadAvatar(avatar, reply.replyFace);
    }
    if (auto l = at<Label>(panel, tags.nickname)) {
        l->setFrame(f.nickname);
        l->setText(reply.replyNickname);
    }
    if (auto b = at<ImageView>(panel, tags.badge)) {
        b->setFrame(f.badge);
        comment::showBadge(*b, reply.replyGroup_user, reply.replyLevel);
    }
    if (auto l = at<Label>(panel, tags.time)) {
        l->setFrame(f.time);
        l->setText(reply.replyCreate_time_str);
    }
    if (auto l = at<Label>(panel, tags.text)) {
        l->setFrame(f.text);
        l->setText(reply.replyContent);
    }
}

std::string replyCountText(int64_t n) {
    return "回复（" + std::to_string(n) + "）";
}

// Where every view of a comment's row goes. The row's height is its bottom strip's bottom, so the
// height the table asks for and the row laid out come from this one computation and cannot differ.
struct RowFrames {
    Rect nickname, time, badge, text, replyCount;
    // With replies: the separator above them, the bubble, and inside it each reply (the second with the
    // line above it and the line under its avatar).
    size_t replies = 0;
    Rect separator, panel, betweenLine, secondAvatarLine;
    ReplyFrames first, second;
    Rect strip;
    double height = 0;
};

constexpr double kBubbleBottomPadding = 8;  // below the last reply's text, inside the bubble
constexpr double kGapAboveStrip = 10;       // between the row's last content and its grey strip
constexpr double kStripHeight = 10;

RowFrames rowFrames(const CommentDetail1& comment) {
    RowFrames f;
    const Rect avatar(10, 10, 40, 40);
    const Size n = comment::measure(comment.nickname, comment::boldFont(14), 150);
    f.nickname = Rect(right(avatar) + 9, avatar.origin.y, n.width, n.height);
    f.time = Rect(f.nickname.origin.x, f.nickname.origin.y + 20, 150, n.height);
    f.badge = Rect(right(f.nickname) + 5, f.nickname.origin.y + 2, 17, 14);
    const Size t = comment::measure(comment.content_filter, comment::boldFont(13), 300);
    f.text = Rect(10, bottom(avatar) + 10, t.width, t.height);
    const Size r = comment::measure(replyCountText(comment.total_reply), comment::boldFont(12), 100);
    f.replyCount = Rect(10, std::max(bottom(avatar), bottom(f.text)) + 5, r.width, r.height);
    // The line under the avatar ends at 55; the text starts below it.
    double contentBottom = std::max(55.0, bottom(f.text));
    f.replies = std::min<size_t>(comment.reply.size(), 2);
    if (f.replies > 0) {
        f.separator = Rect(10, bottom(f.text) + 7, 300, 2);
        f.first = replyFrames(*comment.reply[0], 10, 260);
        double inside = bottom(f.first.text);
        if (f.replies == 2) {
            f.betweenLine = Rect(0, bottom(f.first.text) + 5, 300, 1);
            f.second = replyFrames(*comment.reply[1], bottom(f.first.text) + 10, 250);
            f.secondAvatarLine = Rect(52, f.second.avatar.origin.y + kAvatarLineBelow, kAvatarLineWidth, 1);
            inside = bottom(f.second.text);
        }
        // The bubble starts under the separator and holds every reply it shows.
        f.panel = Rect(9, bottom(f.separator) + 1, 300, inside + kBubbleBottomPadding);
        contentBottom = bottom(f.panel);
    }
    f.strip = Rect(0, contentBottom + kGapAboveStrip, 320, kStripHeight);
    f.height = bottom(f.strip);
    return f;
}

constexpr ReplyTags kFirst{Page::kFirstAvatarTag, Page::kFirstNicknameTag, Page::kFirstBadgeTag,
                           Page::kFirstTimeTag, Page::kFirstTextTag};
constexpr ReplyTags kSecond{Page::kSecondAvatarTag, Page::kSecondNicknameTag, Page::kSecondBadgeTag,
                            Page::kSecondTimeTag, Page::kSecondTextTag};

}  // namespace

std::shared_ptr<platform::TableViewCell> ComicCommentaryViewController::makeCell() {
    auto cell = platform::TableViewCell::initWithStyle_reuseIdentifier(platform::TableViewCellStyle::Default,
                                                                       kCellIdentifier);
    cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
    cell->setClipsToBounds(true);
    const auto& c = cell->contentView();
    c->setClipsToBounds(true);
    const auto bold = comment::boldFont;

    picture(c, nullptr, Rect(10, 10, 40, 40), kAvatarTag);
    picture(c, "comment_line_zhutouxiang.png", Rect(10, 54, 300, 1));
    picture(c, "vip1.png", Rect(), kBadgeTag);
    label(c, kNicknameTag, bold(14), "333333", 1);
    label(c, kTimeTag, bold(11), "999999", 1);
    label(c, kTextTag, bold(13), "333333", 0)->setTextAlignment(platform::TextAlignment::Left);
    auto count = label(c, kReplyCountTag, bold(12), "333333", 1);
    count->setTextColor(kGreen);
    count->setHidden(true);

    auto reply = platform::Button::create(Rect(255, 10, 50, 25));
    reply->setTag(kReplyButtonTag);
    reply->setTitle("回复");
    reply->titleLabel()->setFont(bold(13));
    reply->setTitleColor(Utility::colorWithHexString("333333"));
    reply->setTitleColor(Utility::colorWithHexString("333333"), platform::kControlStateHighlighted);
    c->addSubview(reply);
    picture(c, "comment_icon_huifu.png", Rect(248, 17, 13, 12));

    auto ticket = picture(c, "comment_icon_ticketcount.png", Rect(252, 32, 29, 10), kTicketBadgeTag);
    auto ticketText = Label::create(Rect(0, 0, 29, 10));
    ticketText->setText("月票");
    ticketText->setFont(platform::Font::systemFont(9));
    ticketText->setTextColor(Color::white());
    ticketText->setTextAlignment(platform::TextAlignment::Center);
    ticketText->setBackgroundColor(Color::clear());
    ticket->addSubview(ticketText);
    auto ticketCount = label(c, kTicketCountTag, platform::Font::systemFont(12), "648901", 1);
    ticketCount->setFrame(Rect(285, 30, 30, 15));

    picture(c, "commnet_line_zhutie.png", Rect(), kRepliesSeparatorTag);
    auto panel = picture(c, nullptr, Rect(), kReplyPanelTag);
    panel->setHidden(true);
    picture(panel, nullptr, Rect(10, 10, 32, 32), kFirstAvatarTag);
    picture(panel, "comment_line_huifutouxiang.png", Rect(52, 10 + kAvatarLineBelow, kAvatarLineWidth, 1));
    label(panel, kFirstNicknameTag, bold(13), "333333", 1);
    picture(panel, "vip1.png", Rect(), kFirstBadgeTag);
    label(panel, kFirstTimeTag, bold(11), "999999", 1);
    label(panel, kFirstTextTag, bold(12), "333333", 0);
    picture(panel, "comment_line_zhutouxiang.png", Rect(), kBetweenRepliesLineTag);
    picture(panel, nullptr, Rect(10, 10, 32, 32), kSecondAvatarTag);
    picture(panel, "comment_line_huifutouxiang.png", Rect(52, 10 + kAvatarLineBelow, kAvatarLineWidth, 1),
            kSecondAvatarLineTag);
    label(panel, kSecondNicknameTag, bold(13), "333333", 1);
    picture(panel, "vip1.png", Rect(), kSecondBadgeTag);
    label(panel, kSecondTimeTag, bold(11), "999999", 1);
    label(panel, kSecondTextTag, bold(12), "333333", 0);

    auto strip = platform::View::create();
    strip->setTag(kBottomStripTag);
    strip->setBackgroundColor(Utility::colorWithHexString("f2f2f2"));
    c->addSubview(strip);
    return cell;
}

void ComicCommentaryViewController::fillCell(platform::TableViewCell& cell, const CommentDetail1& comment) {
    auto& c = *cell.contentView();
    const RowFrames f = rowFrames(comment);
    loadAvatar(at<ImageView>(c, kAvatarTag), comment.face);
    if (auto l = at<Label>(c, kNicknameTag)) {
        l->setFrame(f.nickname);
        l->setText(comment.nickname);
    }
    if (auto l = at<Label>(c, kTimeTag)) {
        l->setFrame(f.time);
        l->setText(comment.create_time_str);
    }
    const bool tickets = comment.castTicket >= 1;
    if (auto v = at<ImageView>(c, kTicketBadgeTag)) v->setHidden(!tickets);
    if (auto l = at<Label>(c, kTicketCountTag)) {
        l->setHidden(!tickets);
        l->setText(std::to_string(comment.castTicket));
    }
    if (auto b = at<ImageView>(c, kBadgeTag)) {
        b->setFrame(f.badge);
        comment::showBadge(*b, comment.group_user, comment.level);
    }
    if (auto l = at<Label>(c, kTextTag)) {
        l->setFrame(f.text);
        l->setText(comment.content_filter);
    }
    if (auto l = at<Label>(c, kReplyCountTag)) {
        l->setFrame(f.replyCount);
        l->setText(replyCountText(comment.total_reply));
        l->setHidden(true);
    }

    auto panel = at<ImageView>(c, kReplyPanelTag);
    if (auto separator = at<ImageView>(c, kRepliesSeparatorTag)) {
        separator->setHidden(f.replies == 0);
        separator->setFrame(f.separator);
    }
    if (panel) {
        panel->setHidden(f.replies == 0);
        if (f.replies > 0) {
            panel->setImage(platform::Image::named("replyqipao1.png"));
            panel->setFrame(f.panel);
            fillReply(*panel, kFirst, *comment.reply[0], f.first);
        }
        const bool second = f.replies == 2;
        for (long tag : {kBetweenRepliesLineTag, kSecondAvatarTag, kSecondAvatarLineTag, kSecondNicknameTag,
                         kSecondTimeTag, kSecondTextTag})
            if (auto v = panel->viewWithTag(tag)) v->setHidden(!second);
        if (auto v = panel->viewWithTag(kSecondBadgeTag); v && !second) v->setHidden(true);
        if (second) {
            if (auto line = panel->viewWithTag(kBetweenRepliesLineTag)) line->setFrame(f.betweenLine);
            if (auto line = panel->viewWithTag(kSecondAvatarLineTag)) line->setFrame(f.secondAvatarLine);
            fillReply(*panel, kSecond, *comment.reply[1], f.second);
        }
    }
    if (auto strip = c.viewWithTag(kBottomStripTag)) strip->setFrame(f.strip);
}

double ComicCommentaryViewController::rowHeightForComment(const CommentDetail1* comment) {
    return comment ? rowFrames(*comment).height : 45;
}
