/*
 * Builds the personal centre page in code and fills it from the current user. Views that do not
 * depend on the user's latest data are made once in viewDidLoad and tagged; viewWillAppear finds
 * them again by tag, writes the texts, lays them out from the saved avatar frame and reloads the
 * table, so each appearance shows current values. The table reads its rows from two parallel
 * arrays kept in the same order. Leaving goes through close(), which the back button calls
 * directly and the logout path calls after its alert is confirmed.
 */
#include "class/account/UserDetailViewController.h"

#include <cmath>

#include "class/common/AppGlobalData.h"
#include "class/common/Utility.h"
#include "class/model/User.h"
#include "class/pay/RecordPageController.h"
#include "class/common/AppServices.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/TableViewCell.h"
#include "platform/uikit/WebImage.h"

using platform::Color;
using platform::Font;
using platform::Rect;

namespace {
// Looked up anew on each call rather than kept in a member, so a user object replaced between two
// appearances is picked up.
std::shared_ptr<User> currentUser() { return AppGlobalData::shareAppGlobalData()->user(); }
double nowSeconds() { return platform::DateFormat::now(); }
}  // namespace

// Both names are ignored, since viewDidLoad builds the whole view. The object has to be owned by a
// shared_ptr because the methods below call shared_from_this().
std::shared_ptr<UserDetailViewController> UserDetailViewController::initWithNibName_bundle(const std::string&,
                                                                                           const std::string&) {
    return std::make_shared<UserDetailViewController>();
}

// Counts a started day as a whole one: an end 2.5 days ahead gives trunc(3.5) = 3, and an end
// exactly at now gives 1. trunc rounds towards zero, so an end 12 hours past (0.5) and one 36
// hours past (-0.5) both give 0; the result turns negative from two full days past, where it is
// -1.
long UserDetailViewController::vipDaysLeft(double endTime, double now) {
    return static_cast<long>(std::trunc((endTime - now) / 86400.0 + 1.0));
}

void UserDetailViewController::viewDidLoad() {
    auto v = view();
    auto self = std::static_pointer_cast<UserDetailViewController>(shared_from_this());
    const double width = v->bounds().size.width;
    v->setBackgroundColor(Color::rgb255(245, 245, 245));
    topBar_ = TopBarView::initWithFrame(Rect(0, 0, platform::Screen::mainScreen().bounds().size.width, 45));
    topBar_->setDelegate(self);
    if (topBar_->title()) topBar_->title()->setText("个人中心");
    if (auto option = topBar_->optionBtn()) {
        option->setTitle("注销");
        option->setTitleColor(Color::rgb255(83, 83, 83));
        option->setHidden(false);
    }
    v->addSubview(topBar_);

    // The white square lies 5 points outside the avatar on each side (10 to 70 against 15 to 65)
    // and so forms its border.
    auto square = platform::View::create(Rect(10, 83, 60, 60));
    square->setBackgroundColor(Color::white());
    auto avatar = platform::ImageView::create(Rect(15, 88, 50, 50));
    avatar->setTag(kAvatarTag);
    // Kept because viewWillAppear places the account and nickname lines relative to the avatar's
    // top, 88.
    avatarFrame_ = avatar->frame();
    platform::setImageWithURL(avatar, currentUser()->faceImage().value_or(""), platform::Image::named("userface.png"));

    // The table starts 10 points below the white square, which ends at 143. Its three rows of 40
    // points take 120 of the 150 points of height, so scrolling is switched off below.
    table_ = platform::TableView::initWithFrame_style(Rect(10, 143 + 10, width - 20, 150), platform::TableViewStyle::Grouped);
    table_->setBackgroundColor(Color::clear());
    auto back = platform::View::create(table_->bounds());
    back->setBackgroundColor(Color::rgb255(245, 245, 245));
    table_->setBackgroundView(back);
    table_->setScrollEnabled(false);
    table_->setDataSource(self);
    table_->setDelegate(self);
    v->addSubview(table_);
    // The square has to be added before the avatar, or it would cover the picture.
    v->addSubview(square);
    v->addSubview(avatar);

    const Color ink = Color::rgb255(33, 33, 33);
    // The labels and the icon get no frame here: their places depend on the user's texts and VIP
    // state, which viewWillAppear reads. The tags are how it finds them, so a tag changed in one
    // place breaks the other.
    auto account = platform::Label::create();
    account->setTag(kAccountTag);
    auto nickname = platform::Label::create();
    nickname->setTag(kNicknameTag);
    for (const auto& l : {account, nickname}) {
        l->setFont(Font::named("Helvetica", 15));
        l->setTextColor(ink);
        l->setTextAlignment(platform::TextAlignment::Left);
        l->setBackgroundColor(Color::clear());
        v->addSubview(l);
    }
    auto days = platform::Label::create();
    days->setTag(kVipDaysTag);
    days->setFont(Font::named("Helvetica", 13));
    days->setTextColor(Color::rgb255(255, 0, 0));
    days->setBackgroundColor(Color::clear());
    // Stays hidden until viewWillAppear finds a user whose vipUser is "1".
    days->setHidden(true);
    v->addSubview(days);
    auto icon = platform::ImageView::create();
    icon->setTag(kVipIconTag);
    icon->setBackgroundColor(Color::clear());
    v->addSubview(icon);

    // A missing vipUser also differs from "1", so such a reader sees the privileges too. The
    // choice is made once, when the view loads, and not on later appearances.
    if (currentUser()->vipUser() != "1") {
        const double top = table_->frame().maxY() + 62;
        auto title = platform::Label::create(Rect(15, top, 150, 12));
        title->setText("VIP可以享受如下特权哦~");
        title->setFont(Font::systemFont(12));
        title->setTextColor(Color::rgb255(151, 152, 151));
        v->addSubview(title);
        struct Item {
            const char* picture;
            const char* caption;
        } items[] = {{"vip_biaoshi", "VIP尊贵身份体验"},
                     {"vip_zhangjie", "立即阅读最新章节"},
                     {"yuepiao", "给喜爱的作品投票"},
                     {"discount", "享受付费章节折扣"}};
        for (int i = 0; i < 4; ++i) {
            // Two columns and two rows: i % 2 picks the column, 147 points apart (icon 36, gap 6,
            // caption 90, gap 15), and i / 2 the row, 52 points apart. Item 3 therefore stands at
            // x = 167 and y = top + 79.
            const double x = 20 + (i % 2) * (36 + 6 + 90 + 15), y = top + 12 + 15 + (i / 2) * (36 + 16);
            auto iconView = platform::ImageView::create(Rect(x, y, 36, 36));
            iconView->setImage(platform::Image::named(items[i].picture));
            v->addSubview(iconView);
            auto caption = platform::Label::create(Rect(x + 36 + 6, y + 12, 90, 12));
            caption->setText(items[i].caption);
            caption->setFont(Font::systemFont(10));
            caption->setTextColor(Color::rgb255(183, 184, 184));
            v->addSubview(caption);
        }
    }
}

void UserDetailViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    auto user = currentUser();
    auto v = view();
    // The order must match cellNameArray_, as a row takes its title and its value by the same
    // index.
    cellDataArray_ = {std::to_string(user->ticket()), std::to_string(user->userCoin()), std::to_string(user->vipLevel())};
    cellNameArray_ = {"我的月票", "我的蓝蛟币", "我的等级"};
    auto account = v->viewWithTagAs<platform::Label>(kAccountTag);
    auto nickname = v->viewWithTagAs<platform::Label>(kNicknameTag);
    auto icon = v->viewWithTagAs<platform::ImageView>(kVipIconTag);
    auto days = v->viewWithTagAs<platform::Label>(kVipDaysTag);
    const std::string name = user->name().value_or("");
    const std::string vip = user->vipUser().value_or("");
    const long level = static_cast<long>(user->vipLevel());
    const bool vipLook = vip == "1";
    // Three cases: "0" is an ordinary member with a suffix on the nickname and no icon, "1" gets
    // the coloured icon, and any other value, a missing one included, gets the grey icon. In that
    // last case bMember_ keeps its previous value.
    if (vip == "0") {
        nickname->setText("昵称: " + name + " [普通会员]");
        bMember_ = false;
    } else {
        nickname->setText("昵称: " + name);
        if (vipLook) bMember_ = true;
        const std::string prefix = vipLook ? "vip" : "grayvip";
        // Levels 1 to 5 have their own picture and everything else uses number 6: level 3 of a VIP
        // gives "vip3.png", while level 0 or 9 gives "vip6.png".
        const std::string iconName = prefix + std::to_string(level >= 1 && level <= 5 ? level : 6) + ".png";
        icon->setImage(platform::Image::named(iconName));
    }
    const double width = v->bounds().size.width;
    // With the avatar's top at 88, a VIP's account, nickname and days lines start at 83, 103 and
    // 123 and fill the white square's height exactly. Without the days line the account starts at
    // 88 and the nickname at 115.
    account->setFrame(Rect(85, avatarFrame_.origin.y - (vipLook ? 5 : 0), width - 100, 20));
    account->setText("账号: " + user->userName().value_or(""));
    // The nickname label is made as wide as its measured text, so that the icon placed at its
    // right edge follows directly after the name.
    const platform::Size text = Utility::heightForText_withFont_lineBreakMode_withWidth(
        nickname->text(), Font::named("Helvetica", 15), platform::LineBreakMode::TruncatingTail, 230);
    nickname->setFrame(Rect(85, account->frame().maxY() + (vipLook ? 0 : 7), text.width, 20));
    // With no account name the nickname moves to y = 103, where its 20 points are centred on the
    // avatar (middle at 113). This must come before the icon and the days label are placed,
    // because both take their position from the nickname's frame.
    if (user->userName().value_or("").empty()) {
        account->setHidden(true);
        Rect f = nickname->frame();
        f.origin.y = avatarFrame_.origin.y + 15;
        nickname->setFrame(f);
    } else {
        account->setHidden(false);
    }
    // The icon scales with the text and keeps a 36 to 15 shape: a text height of 20 gives an icon
    // 13 high and 31.2 wide.
    const double iconHeight = 0.65 * text.height;
    icon->setFrame(Rect(nickname->frame().maxX(), nickname->frame().origin.y + 5, iconHeight * 36 / 15, iconHeight));
    icon->setHidden(vip == "0");
    days->setFrame(Rect(85, nickname->frame().maxY(), account->frame().size.width, 20));
    // For vip_type 1 a fixed monthly-plan text replaces the count of days. The text is set in
    // every case, even while the label is hidden.
    days->setText(user->vip_type() == 1 ? std::string("你是手机包月用户")
                                        : "距VIP服务终止还剩余" + std::to_string(vipDaysLeft(user->vip_end_time().value_or(0), nowSeconds())) + "天");
    if (vipLook) days->setHidden(false);
    // Comes after the arrays are refilled, since the cells copy their texts from them when they
    // are made.
    table_->reloadData();
}

void UserDetailViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (auto app = AppServices::shared(); app && app->taviTabBarController())
        app->taviTabBarController()->hideTabBar(true, true);
}

// Has to equal the length of cellNameArray_, which the cell method indexes without a check.
long UserDetailViewController::tableView_numberOfRowsInSection(platform::TableView&, long) { return 3; }

std::shared_ptr<platform::TableViewCell> UserDetailViewController::tableView_cellForRowAtIndexPath(
    platform::TableView& tableView, const platform::IndexPath& ip) {
    // Each request makes a new cell instead of reusing one, so the two labels added below never
    // pile up on an old cell.
    auto cell = platform::TableViewCell::initWithStyle_reuseIdentifier(platform::TableViewCellStyle::Default,
                                                                      "UserDetailCell");
    cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
    cell->setBackgroundColor(Color::white());
    cell->contentView()->setBackgroundColor(Color::clear());
    auto title = platform::Label::create(Rect(10, 0, 100, 40));
    title->setTag(kRowTitleTag);
    title->setFont(Font::named("Helvetica", 15));
    title->setTextColor(Color::black());
    title->setText(cellNameArray_[static_cast<size_t>(ip.row)]);
    // Ends 50 points before the table's right edge, which leaves room for the arrow: in a table
    // 300 wide the label is 140 wide.
    auto value = platform::Label::create(Rect(110, 0, tableView.frame().size.width - 50 - 110, 40));
    value->setTag(kRowValueTag);
    value->setFont(Font::named("Helvetica", 15));
    value->setTextColor(Color::rgb255(148, 148, 148));
    value->setTextAlignment(platform::TextAlignment::Right);
    // cellDataArray_ is empty until the first viewWillAppear, so a cell made before that shows its
    // title alone.
    if (static_cast<size_t>(ip.row) < cellDataArray_.size()) value->setText(cellDataArray_[static_cast<size_t>(ip.row)]);
    cell->contentView()->addSubview(title);
    cell->contentView()->addSubview(value);
    // The arrow marks the rows that open a page, so this limit has to agree with
    // tableView_didSelectRowAtIndexPath.
    cell->setAccessoryType(ip.row < 2 ? platform::TableViewCellAccessoryType::DisclosureIndicator
                                      : platform::TableViewCellAccessoryType::None);
    return cell;
}

void UserDetailViewController::tableView_didSelectRowAtIndexPath(platform::TableView& tableView,
                                                                 const platform::IndexPath& ip) {
    // The ticket row opens the ticket record page, the coin row the recharge record page; the level
    // row opens nothing.
    std::shared_ptr<platform::ViewController> records;
    if (ip.row == 0) records = UserCoinLogViewController::init();
    else if (ip.row == 1) records = UserRechargeLogViewController::init();
    if (auto nav = navigationController(); nav && records) nav->pushViewController(records, true);
    // The timer holds the table weakly: if the page goes within the 0.2 seconds, the callback does
    // nothing and does not prolong the table's life.
    std::weak_ptr<platform::TableView> weak = std::static_pointer_cast<platform::TableView>(tableView.shared_from_this());
    platform::Timer::scheduled(0.2, false, [weak, ip](platform::Timer&) {
        if (auto t = weak.lock()) t->deselectRowAtIndexPath(ip, false);
    });
}

long UserDetailViewController::popoverListView_numberOfRowsInSection(ChoosePayTypeView&, long) { return 2; }

std::shared_ptr<platform::TableViewCell> UserDetailViewController::popoverListView_cellForIndexPath(
    ChoosePayTypeView&, const platform::IndexPath& ip) {
    auto cell = platform::TableViewCell::initWithStyle_reuseIdentifier(platform::TableViewCellStyle::Default,
                                                                      "ChoosePaycell");
    cell->setSelectionStyle(platform::TableViewCellSelectionStyle::Gray);
    cell->setBackgroundColor(Color::clear());
    cell->contentView()->setBackgroundColor(Color::clear());
    auto label = cell->textLabel();
    label->setBackgroundColor(Color::clear());
    label->setTextAlignment(platform::TextAlignment::Center);
    label->setFont(Font::named("Helvetica", 16));
    label->setTextColor(Color::black());
    label->setText(ip.row == 0 ? "苹果内部支付" : "蓝蛟币支付");
    return cell;
}

void UserDetailViewController::backLastPage() { close(false); }

void UserDetailViewController::optionExecute() {
    // Marks the open alert as the logout question; alertView_clickedButtonAtIndex acts only while
    // this is 1.
    alterViewType_ = 1;
    Utility::requestAlertMessage_withTtle_withDelegate(std::string("您真的要注销么，真的么？雅蠛蝶！"),
                                                       std::string("友情提示"),
                                                       std::static_pointer_cast<UserDetailViewController>(shared_from_this()));
}

void UserDetailViewController::alertView_clickedButtonAtIndex(TqAlertView&, long buttonIndex) {
    // Here button 0 is the one that confirms; any other index leaves the user logged in.
    if (buttonIndex != 0 || alterViewType_ != 1) return;
    // Holds the page until close() has run, even if the logout makes others drop their references
    // to it.
    auto keepAlive = shared_from_this();
    Utility::logoutCurrentUser();
    close(true);
}

// A page pushed onto a stack pops: one step after a logout, all the way to the root on a plain
// back. When it is itself the root there is nothing to pop, so the presented navigation controller
// is dismissed, or the page itself if it was presented without one.
void UserDetailViewController::close(bool afterLogout) {
    auto nav = navigationController();
    if (nav && nav->viewControllers().front().get() != this) {
        if (afterLogout) nav->popViewControllerAnimated(true);
        else nav->popToRootViewControllerAnimated(true);
        return;
    }
    if (nav && nav->presentingViewController()) nav->dismissViewControllerAnimated(true);
    else if (presentingViewController()) dismissViewControllerAnimated(true);
}
