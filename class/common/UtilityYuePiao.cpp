// Utility: the monthly-ticket help dialog's content, shown by the ticket page and the ticket ranking list.
#include <algorithm>
#include <cmath>
#include <vector>

#include "class/common/Utility.h"
#include "class/common/WikiDialog.h"
#include "class/common/UserConfig.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"

using platform::Color;
using platform::Font;
using platform::ImageView;
using platform::Label;
using platform::Rect;
using platform::TextAlignment;

namespace {

std::shared_ptr<Label> textLabel(const Rect& frame, double fontSize, const Color& color, const std::string& text) {
    auto l = Label::create(frame);
    l->setTextAlignment(TextAlignment::Left);
    l->setFont(Font::systemFont(fontSize));
    l->setNumberOfLines(0);
    l->setTextColor(color);
    l->setBackgroundColor(Color::clear());
    l->setText(text);
    return l;
}

std::shared_ptr<ImageView> questionIcon(double y) {
    auto icon = ImageView::create(Rect(50, y, 14, 15));
    icon->setImage(platform::Image::named("alertQuestion"));
    return icon;
}

}  // namespace

std::shared_ptr<platform::View> Utility::createYuePiaoAlertViewWithTarget_withAction(
    const std::shared_ptr<void>& target, std::function<void(platform::Control&)> action) {
    // Each heading with its icon, then its text under it at the height the text takes, so that no
    // heading is drawn over the text above or below it whatever the font's line height; the dialog is
    // as tall as what it holds, at least its usual 250 points.
    struct Part {
        const char* heading;
        const char* text;
    };
    const Part parts[] = {
        {"什么是月票",
         "\t月票是用来投给自己喜欢的作品，表示了对作品的支持和鼓励。对于作者来说，"
         "月票是作品受到大众欢迎的一种肯定。\n\t针对签约作品而言，蓝蛟阁会根据其月票排名而增加稿费奖励。"},
        {"如何获得月票", "\t成为VIP用户后，每月都会获得系统发放的月票，并且级别越高，月票就越多。"}};
    constexpr double kHeadingHeight = 32, kTextWidth = 240, kGap = 6;
    std::vector<std::shared_ptr<platform::View>> views;
    double y = 40;
    for (const Part& part : parts) {
        auto icon = questionIcon(y + (kHeadingHeight - 15) / 2);
        auto heading = textLabel(Rect(70, y, 100, kHeadingHeight), 16, Color::black(), part.heading);
        y += kHeadingHeight;
        auto text = textLabel(Rect(20, y, kTextWidth, 0), 13, Color::gray(), part.text);
        const double h = std::ceil(text->sizeThatFits({kTextWidth, 1e4}).height);
        text->setFrame(Rect(20, y, kTextWidth, h));
        y += h + kGap;
        views.insert(views.end(), {icon, heading, text});
    }
    auto dialog = makeWikiDialog(
        std::max(250.0, std::ceil(y)),
        UserConfig::shareUserConfigInstance()->isNightModel() ? Color(0, 0, 0, 0.6) : Color::white(), target,
        std::move(action));
    for (const auto& v : views) dialog->addSubview(v);
    return dialog;
}
