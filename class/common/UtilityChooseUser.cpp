// The dialog that lets a reader whose partner account and own account both answered a login choose
// which one to use. The screen that shows it tells the rows apart by their tags.
#include <string>

#include "class/common/Utility.h"
#include "platform/foundation/Value.h"
#include "platform/media/Image.h"
#include "platform/net/HttpClient.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"

using platform::Button;
using platform::Color;
using platform::Font;
using platform::ImageView;
using platform::Label;
using platform::Rect;
using platform::Value;

namespace {

// Both rows fit these sizes: the second row's touch area starts at 50 + 100 = 150 and is 80 high,
// so it ends at 230 of 234.
constexpr double kWidth = 255;
constexpr double kHeight = 234;
constexpr double kTitleHeight = 40;

// The avatar at the address, fetched on this thread; none when the address is empty, the fetch fails or
// the bytes are no picture.
platform::ImagePtr loadAvatar(const Value& address) {
    // An address that is not text, such as a missing one, stops here, so no request is made for
    // it.
    if (!address.isText() || address.text().empty()) return nullptr;
    const auto result = platform::HttpClient::sendSync(platform::HttpRequest::get(address.text()));
    // Only status 200 counts; another success status, such as 204, also gives no picture.
    if (!result.ok() || result.response.status != 200) return nullptr;
    return platform::Image::decode(result.response.body);
}

// What differs between the two rows; the account's own data is passed to addRow separately.
struct Row {
    const char* icon;
    const char* label;
    const char* radio;
    long radioTag;
    // When false, the radio still gets its picture and tag but no target, so a choice is reported
    // through the row's wide button alone.
    bool radioSendsAction;
    long buttonTag;
    double offset;  // below the partner row
};

// Lays out one account's row from fixed positions shifted by the row's offset, with the nickname
// and badge placed from views made before them. It blocks while the avatar is fetched.
void addRow(platform::View& dialog, const Row& row, const Value& account, const std::shared_ptr<void>& target,
            const std::function<void(platform::Control&)>& action) {
    const double top = kTitleHeight + row.offset;

    auto icon = ImageView::create(Rect(15, top + 35, 16, 17));
    icon->setImage(platform::Image::named(row.icon));
    dialog.addSubview(icon);

    auto label = Label::create(Rect(15 + 16 + 5, top + 35, 80, 17));
    label->setFont(Font::systemFont(13));
    label->setText(row.label);
    label->setBackgroundColor(Color::clear());
    dialog.addSubview(label);

    auto avatar = ImageView::create(Rect(129, top + 20, 37, 37));
    // Without a picture the view keeps its frame, which the nickname is placed from.
    avatar->setImage(loadAvatar(account["face"]));
    dialog.addSubview(avatar);

    auto nickname = Label::create();
    nickname->setFont(Font::systemFont(13));
    nickname->setTextAlignment(platform::TextAlignment::Center);
    nickname->setText(account["nickname"].isText() ? account["nickname"].text() : std::string());
    nickname->setBackgroundColor(Color::clear());
    // The size must be known before centring, so font and text are set first; a longer name then
    // grows evenly to both sides of the avatar's centre.
    nickname->sizeToFit();
    const auto avatarCentre = avatar->center();
    nickname->setCenter(platform::Point(avatarCentre.x, avatarCentre.y + 30));
    dialog.addSubview(nickname);

    // The flag must be the text "1"; a number 1 shows no badge.
    if (account["group_user"].isText() && account["group_user"].text() == "1") {
        const Rect n = nickname->frame();
        // Read after centring, so the badge follows the name's real right edge, overlapping it by
        // 5 points.
        auto badge = ImageView::create(Rect(n.x() + n.width() - 5, n.y() + 3, 17, 14));
        badge->setImage(platform::Image::named("user_vip_" + std::to_string(account["vip_level"].intValue())));
        dialog.addSubview(badge);
    }

    // Taken from the label's frame: in the first row the label is at 40 + 35 = 75, so the radio is
    // at 73.5.
    auto radio = Button::create(Rect(225, label->frame().y() - 1.5, 14, 14));
    radio->setImage(platform::Image::named(row.radio));
    radio->setTag(row.radioTag);
    if (row.radioSendsAction) radio->addTarget(target, action, platform::kControlEventTouchUpInside);
    dialog.addSubview(radio);

    // Added last, so it lies over the row's other views; for the first row it spans 50 to 130,
    // radio included.
    auto whole = Button::create(Rect(0, 50 + row.offset, kWidth, 80));
    whole->setBackgroundColor(Color::clear());
    whole->setTag(row.buttonTag);
    whole->addTarget(target, action, platform::kControlEventTouchUpInside);
    dialog.addSubview(whole);
}

}  // namespace

// Builds the dialog and returns it without showing it. The avatars are fetched one after the
// other, so the caller's thread waits for both. One action serves every control, which is why the
// tags must differ.
std::shared_ptr<platform::View> Utility::createChooseUserAlertViewWithTarget_withAction_withDict(
    const std::shared_ptr<void>& target, std::function<void(platform::Control&)> action, const Value& dict) {
    auto dialog = platform::View::create(Rect(0, 0, kWidth, kHeight));
    dialog->setBackgroundColor(Color::white());

    auto header = ImageView::create(Rect(0, 0, kWidth, kTitleHeight));
    header->setImage(platform::Image::named("headerViewDetail"));
    header->setUserInteractionEnabled(true);
    dialog->addSubview(header);

    // Covers the header's last two points, 38 to 40, so it has to be added after the header.
    auto line = platform::View::create(Rect(0, 38, kWidth, 2));
    line->setBackgroundColor(Color::rgb255(81, 122, 5));
    dialog->addSubview(line);

    auto title = Label::create(Rect(0, 0, kWidth, kTitleHeight));
    title->setTextAlignment(platform::TextAlignment::Center);
    title->setText("请选择登录账号");
    title->setTextColor(Color::rgb255(93, 131, 36));
    title->setBackgroundColor(Color::clear());
    dialog->addSubview(title);

    addRow(*dialog, {"login_1", "云途账号:", "xuanzhong", 1001, false, 1005, 0}, dict["repeate"], target, action);

    // Sits in the gap between the rows' touch areas, which end at 130 and start again at 150.
    auto separator = ImageView::create(Rect(15, 138, 225, 1));
    separator->setImage(platform::Image::named("ChooseAlertline"));
    dialog->addSubview(separator);

    addRow(*dialog, {"login_2", "蓝蛟阁账号:", "weixuanzhong", 1002, true, 1006, 100}, dict["user"], target, action);
    return dialog;
}
