// Utility: the monthly-ticket help dialog's content, shown by the ticket page and the ticket ranking list.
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
    auto dialog = makeWikiDialog(
        250, UserConfig::shareUserConfigInstance()->isNightModel() ? Color(0, 0, 0, 0.6) : Color::white(), target,
        std::move(action));


    dialog->addSubview(questionIcon(52));
    dialog->addSubview(textLabel(Rect(70, 40, 100, 40), 16, Color::black(), "什么是月票"));
    dialog->addSubview(textLabel(Rect(20, 45, 240, 150), 13, Color::gray(),
                                 "\t月票是用来投给自己喜欢的作品，表示了对作品的支持和鼓励。对于作者来说，"
                                 "月票是作品受到大众欢迎的一种肯定。\n\t针对签约作品而言，蓝蛟阁会根据其月票排名而增加稿费奖励。"));
    dialog->addSubview(questionIcon(175));
    dialog->addSubview(textLabel(Rect(70, 163, 100, 40), 16, Color::black(), "如何获得月票"));
    dialog->addSubview(textLabel(Rect(20, 190, 240, 60), 13, Color::gray(),
                                 "\t成为VIP用户后，每月都会获得系统发放的月票，并且级别越高，月票就越多。"));
    return dialog;
}
