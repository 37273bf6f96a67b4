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

// One reply in the panel: avatar at its place, nickname, badge, time and text; answers the text's frame.
struct ReplyTags {
    long avatar, nickname, badge, time, text;
};

Rect fillReply(platform::View& panel, const ReplyTags& tags, const CommentReplyInfo1& reply, double avatarTop,
               double textWidth) {
    auto avatar = at<ImageView>(panel, tags.avatar);
    const Rect a(10, avatarTop, 32, 32);
    if (avatar) {
        avatar->setFrame(a);
        loadAvatar(avatar, reply.replyFace);
    }
    const Size n = comment::measure(reply.replyNickname, comment::boldFont(13), 150);
    const Rect nick(right(a) + 10, a.origin.y, n.width, n.height);
    if (auto l = at<Label>(panel, tags.nickname)) {
        l->setFrame(nick);
        l->setText(reply.replyNickname);
    }
    if (auto b = at<ImageView>(panel, tags.badge)) {
        b->setFrame(Rect(right(nick) + 5, nick.origin.y + 2, 17, 14));
        comment::showBadge(*b, reply.replyGroup_user, reply.replyLevel);
    }
    if (auto l = at<Label>(panel, tags.time)) {
        // Under the nickname's own height, beside the avatar (a taller name is not drawn over), as tall as
        // its text: given 14 points, its Chinese line overflowed them into the line under the avatar.
        const double h = std::max(14.0, comment::measure(reply.replyCreate_time_str, comment::boldFont(11), 150).height);
        l->setFrame(Rect(nick.origin.x, nick.origin.y + std::max(13.0, n.height - 1), 150, h));
        l->setText(reply.replyCreate_time_str);
    }
    const Size t = comment::measure(reply.replyContent, comment::boldFont(13), textWidth);
    const Rect text(52, bottom(a) + 5, t.width, t.height);
    if (auto l = at<Label>(panel, tags.text)) {
        l->setFrame(text);
        l->setText(reply.replyContent);
    }
    return text;
}

constexpr ReplyTags kFirst{Page::kFirstAvatarTag, Page::kFirstNicknameTag, Page::kFirstBadgeTag,
                           Page::kFirstTimeTag, Page::kFirstTextTag};
constexpr ReplyTags kSecond{Page::kSecondAvatarTag, Page::kSecondNicknameTag, Page::kSecondBadgeTag,
                            Page::kSecondTimeTag, Page::kSecondTextTag};

std::string replyCountText(int64_t n) {
    return "回复（" + std::to_string(n) + "）";
}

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
    const Rect avatar(10, 10, 40, 40);
    loadAvatar(at<ImageView>(c, kAvatarTag), comment.face);

    const Size n = comment::measure(comment.nickname, comment::boldFont(14), 150);
    const Rect nick(right(avatar) + 9, avatar.origin.y, n.width, n.height);
    if (auto l = at<Label>(c, kNicknameTag)) {
        l->setFrame(nick);
        l->setText(comment.nickname);
    }
    if (auto l = at<Label>(c, kTimeTag)) {
        l->setFrame(Rect(nick.origin.x, nick.origin.y + 20, 150, nick.size.height));
        l->setText(comment.create_time_str);
    }
    const bool tickets = comment.castTicket >= 1;
    if (auto v = at<ImageView>(c, kTicketBadgeTag)) v->setHidden(!tickets);
    if (auto l = at<Label>(c, kTicketCountTag)) {
        l->setHidden(!tickets);
        l->setText(std::to_string(comment.castTicket));
    }
    if (auto b = at<ImageView>(c, kBadgeTag)) {
        b->setFrame(Rect(right(nick) + 5, nick.origin.y + 2, 17, 14));
        comment::showBadge(*b, comment.group_user, comment.level);
    }

    const Size t = comment::measure(comment.content_filter, comment::boldFont(13), 300);
    const Rect text(10, bottom(avatar) + 10, t.width, t.height);
    if (auto l = at<Label>(c, kTextTag)) {
        l->setFrame(text);
        l->setText(comment.content_filter);
    }
    const std::string countText = replyCountText(comment.total_reply);
    const Size r = comment::measure(countText, comment::boldFont(12), 100);
    if (auto l = at<Label>(c, kReplyCountTag)) {
        l->setFrame(Rect(10, std::max(bottom(avatar), bottom(text)) + 5, r.width, r.height));
        l->setText(countText);
        l->setHidden(true);
    }

    auto panel = at<ImageView>(c, kReplyPanelTag);
    auto separator = at<ImageView>(c, kRepliesSeparatorTag);
    double panelHeight = 0;
    if (comment.reply.empty()) {
        if (panel) panel->setHidden(true);
        if (separator) separator->setHidden(true);
    } else if (panel) {
        if (separator) {
            separator->setHidden(false);
            separator->setFrame(Rect(10, bottom(text) + 7, 300, 2));
        }
        panel->setHidden(false);
        panel->setImage(platform::Image::named("replyqipao1.png"));
        for (long tag : {kBetweenRepliesLineTag, kSecondAvatarTag, kSecondAvatarLineTag, kSecondNicknameTag,
                         kSecondBadgeTag, kSecondTimeTag, kSecondTextTag})
            if (auto v = panel->viewWithTag(tag)) v->setHidden(true);
        const CommentReplyInfo1& first = *comment.reply[0];
        const Rect firstText = fillReply(*panel, kFirst, first, 10, 260);
        const double firstNick = comment::measure(first.replyNickname, comment::boldFont(13), 150).height;
        panelHeight = firstNick + firstText.size.height + 25;
        double contentBottom = bottom(firstText);
        Rect panelFrame(9, bottom(text), 300, panelHeight);
        if (comment.reply.size() >= 2) {
            for (long tag : {kBetweenRepliesLineTag, kSecondAvatarTag, kSecondAvatarLineTag,
                             kSecondNicknameTag, kSecondTimeTag, kSecondTextTag})
                if (auto v = panel->viewWithTag(tag)) v->setHidden(false);
            if (auto line = panel->viewWithTag(kBetweenRepliesLineTag))
                line->setFrame(Rect(0, bottom(firstText) + 5, 300, 1));
            const CommentReplyInfo1& second = *comment.reply[1];
            const Rect secondText = fillReply(*panel, kSecond, second, bottom(firstText) + 10, 250);
            if (auto line = panel->viewWithTag(kSecondAvatarLineTag))
                line->setFrame(Rect(52, bottom(firstText) + 10 + kAvatarLineBelow, kAvatarLineWidth, 1));
            const double secondNick =
                comment::measure(second.replyNickname, comment::boldFont(13), 150).height;
            panelHeight = firstNick + firstText.size.height + secondNick + secondText.size.height + 40;
            contentBottom = bottom(secondText);
            panelFrame = Rect(9, bottom(text) + 10, 300, panelHeight);
        }
        // The bubble is drawn around every reply it holds; the row's height leaves room for it.
        panelFrame.size.height = std::max(panelFrame.size.height, contentBottom + 6);
        panel->setFrame(panelFrame);
    }

    const double b = std::max(n.height + 30 + t.height + 5, 60.0);
    double e = r.height + b + 15;
    e += comment.reply.empty() ? -2 : panelHeight + 28;
    if (auto strip = c.viewWithTag(kBottomStripTag)) strip->setFrame(Rect(0, e, 320, 10));
}

double ComicCommentaryViewController::rowHeightForComment(const CommentDetail1* comment) {
    if (!comment) return 45;
    const auto font13 = comment::boldFont(13);
    const double n = comment::measure(comment->nickname, comment::boldFont(14), 150).height;
    const double c = comment::measure(comment->content_filter, font13, 300).height;
    const double r =
        comment::measure(replyCountText(comment->total_reply), comment::boldFont(12), 100).height;
    const double a = std::max(n + c + 35, 74.0);
    const auto& replies = comment->reply;
    auto replyHeights = [&](size_t i) {
        return comment::measure(replies[i]->replyNickname, font13, 150).height +
               comment::measure(replies[i]->replyContent, font13, 280).height;
    };
    if (replies.empty()) return r + a + 15;
    if (replies.size() == 1) return r + a + replyHeights(0) + 70;
    return r + a + replyHeights(0) + replyHeights(1) + 96;
}
