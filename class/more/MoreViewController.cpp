/*
 * Runs the account page: a header with the reader's picture, name and badges, a strip of counts
 * and pay buttons, and a grouped table of settings and help rows. What it draws about the account
 * comes from the user held by AppGlobalData, so a change is made there first and the views are
 * then redrawn from it. Loading builds the views; appearing fills the row lists, reloads the table
 * and, the first time, sends a silent account refresh. Both request services answer in one
 * callback, which tells them apart by pointer. Confirmation alerts share one callback too, so
 * alertType_ must be set before an alert opens.
 */
#include "class/more/MoreViewController.h"

#include "class/common/Notices.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "class/common/AppGlobalData.h"
#include "class/common/LoadMore.h"
#include "class/common/Routes.h"
#include "class/model/AppStatus.h"
#include "class/service/SystemConfig.h"
#include "class/common/Utility.h"
#include "class/model/User.h"
#include "class/more/AboutOurController.h"
#include "class/more/CacheClearing.h"
#include "class/more/PostQuestionViewController.h"
#include "class/more/UserSetingController.h"
#include "class/pay/LirraCoinChargeViewController.h"
#include "class/pay/RecordPageController.h"
#include "class/pay/ValidatePayStateService.h"
#include "class/pay/VipPayViewController2.h"
#include "class/service/AutoLoginService.h"
#include "class/service/UpdateVersionService.h"
#include "class/common/AppServices.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Image.h"
#include "platform/media/ImageDownloader.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/TableViewCell.h"
#include "platform/uikit/WebImage.h"

using platform::Color;
using platform::Rect;
using platform::Value;

namespace {
Color hex(const char* text) { return Utility::colorWithHexString(text); }
// Reads the flag afresh at each call, so the rows, the strip and the picture tap follow its value
// at that moment rather than the one at load.
bool inReview() { return AppGlobalData::shareAppGlobalData()->appStatus()->fromAppStore() == 1; }
std::string countText(int64_t n) { return "x " + std::to_string(n); }
// Where the ticket and coin counts must end: just before the separator after each.
constexpr double kTicketRoomEnd = 68, kCoinRoomEnd = 139;
// The counts come from the service and may run to many digits: each label takes the room up to the
// separator after it, and its font shrinks where even that is too narrow.
void fitCount(platform::Label& label, double right) {
    // The width is counted from the label's present x, so a label must be moved before it is
    // fitted. A ticket label at x 36 gets 68 - 36 = 32 points, and one at x 45 gets 23. The floor
    // of 0 keeps a label that starts past the limit from getting a negative width.
    Rect f = label.frame();
    f.size.width = std::max(0.0, right - f.origin.x);
    label.setFrame(f);
    label.setNumberOfLines(1);
    label.setAdjustsFontSizeToFitWidth(true);
    label.setMinimumScaleFactor(0.5);
}
// These tags find the icon and the title again inside a reused cell, whose subviews were added
// when it was first built.
constexpr long kRowIconTag = 40001;
constexpr long kRowTitleTag = 40002;
// Indexed by section, then row, so the order must match getAllCellContent and getMoreCellContent
// as well as the row tests in the selection handler. The shorter sections are padded with null
// pointers, which the cell code turns into an empty picture.
constexpr const char* kRowIcons[3][4] = {{"softwareSeeting"},
                                         {"clearCacheImg", "updateImg"},
                                         {"userFeedBack", "giveScore", "contactUs", "qnlIPad"}};
}  // namespace

// Pages must be made here and not by the constructor alone: the refresh and version methods use
// the two services without a null test. The shared pointer matters as well, since self() works
// only on an object that one already owns.
std::shared_ptr<MoreViewController> MoreViewController::init() {
    auto c = std::make_shared<MoreViewController>();
    c->updateVersionService_ = UpdateVersionService::init();
    c->autoLoginService_ = AutoLoginService::init();
    return c;
}

// Outstanding requests are cancelled because this page is the delegate that would take their
// answers. By the time this runs the weak pointers held by taps, timers and observers have
// expired, so their lock() gives null and they do nothing. self() can't be used here for the same
// reason.
MoreViewController::~MoreViewController() {
    if (autoLoginService_) autoLoginService_->cancelRequest();
    if (updateVersionService_) updateVersionService_->cancelRequest();
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// Needs a shared_ptr that already owns the page, so it is out of reach in a constructor or
// destructor.
std::shared_ptr<MoreViewController> MoreViewController::self() {
    return std::static_pointer_cast<MoreViewController>(shared_from_this());
}

// The upgrade row is left out while the review flag is set. Clearing the cache stays at row 0 in
// both cases, so the row numbers tested on selection hold for either list.
std::vector<std::string> MoreViewController::getAllCellContent() {
    if (inReview()) return {"清空缓存"};
    return {"清空缓存", "软件升级"};
}

// The positions carry meaning: selection acts on the row number and the icon table is read by it.
// A title added or moved here needs the same change in both places.
std::vector<std::string> MoreViewController::getMoreCellContent() { return {"用户反馈", "给我评分", "联系我们", kMaker}; }

// The order counts: the header and strip are built first, then the table, and the logout footer
// last, because initTableFooterView returns at once when there is no table. The observers capture
// the page weakly, so a registered notice doesn't keep it alive.
void MoreViewController::viewDidLoad() {
    auto v = view();
    v->setBackgroundColor(Color::rgb255(245, 245, 245));
    user_ = AppGlobalData::shareAppGlobalData()->user();
    std::weak_ptr<MoreViewController> weak = self();
    kAppNotInReview.observe(self(), [weak] {
        if (auto s = weak.lock()) s->showHiddenView();
    });
    initTopBarView();
    // The first refresh goes out when the page first shows: the tab bar may load the page at launch,
    // when the launch's own auto-login is already renewing the account.
    firstRefreshPending_ = true;
    const auto screen = platform::Screen::mainScreen().bounds().size;
    // The list ends where the tab bar begins, and its groups are spaced so that every row and the
    // logout button below them show above the bar without a scroll: a button half under the bar
    // looks like nothing a person can press.
    const double bar = platform::TabBarController::kTabBarHeight;
    // The table starts at 151, which is the 108 points of the header plus the 43 of the strip. A
    // change to either height has to be carried into both numbers in this frame.
    table_ = platform::TableView::initWithFrame_style(Rect(0, 151, screen.width, screen.height - 151 - bar),
                                                      platform::TableViewStyle::Grouped);
    table_->setSectionFooterHeight(5);
    table_->setBackgroundColor(Color::rgb255(245, 245, 245));
    table_->setShowsVerticalScrollIndicator(false);
    table_->setDataSource(self());
    table_->setDelegate(self());
    v->addSubview(table_);
    kChangeUserFace.observe(self(), [weak] {
        if (auto s = weak.lock()) s->refreshTopBarView();
    });
    kRefreshUserMessage.observe(self(), [weak] {
        if (auto s = weak.lock()) s->refurbishUser();
    });
    // Adds nothing when nobody is logged in; viewWillAppear tries again, so the logout button
    // turns up after a login made on another page.
    initTableFooterView();
}

// Builds the header and the strip once, with placeholder texts and zero counts; refreshTopBarView
// later fills in the account. Views that depend on the login start hidden or are switched there.
void MoreViewController::initTopBarView() {
    auto v = view();
    const double width = platform::Screen::mainScreen().bounds().size.width;
    auto self = this->self();
    // Turns a member function into a button handler that holds the page weakly. A strong pointer
    // in the handler would make a ring, from page to view to button and back to the page, and the
    // page would never be freed. The strong copy inside act itself ends with this method.
    auto act = [self](void (MoreViewController::*op)()) {
        std::weak_ptr<MoreViewController> weak = self;
        return [weak, op](platform::Control&) {
            if (auto s = weak.lock()) ((*s).*op)();
        };
    };
    auto header = Utility::createImageView_frame_parent_tag(std::string("more_top_background.png"), Rect(0, 0, width, 108), v, 0);
    userPhoto_bg_ = Utility::createImageView_frame_parent_tag(std::nullopt, Rect(20, 31, 62, 62), header, 0);
    userPhoto_ = Utility::createImageView_frame_parent_tag(std::nullopt, Rect(23, 34, 56, 56), header, 0);
    // The picture is 56 points square and sits 3 points inside its 62-point backing on each side.
    // A radius of 27, one short of half the side, makes it nearly round, and clipping is what
    // makes the picture itself follow that edge.
    userPhoto_->layer().cornerRadius = 27;
    userPhoto_->setClipsToBounds(true);
    std::weak_ptr<MoreViewController> weak = self;
    userPhoto_->addGestureRecognizer(platform::TapGestureRecognizer::create([weak](platform::GestureRecognizer&) {
        if (auto s = weak.lock()) s->userPhotoTap();
    }));
    // Starts at the same point as the login button, 102 by 40. refreshTopBarView shows one and
    // hides the other, so the two must be switched together.
    userNameLabel_ = Utility::createLabel_frame_parent_center_fontSize_tag_textColor(std::nullopt, Rect(102, 40, 200, 20),
                                                                                      header, false, 17, 0, hex("ffffff"));
    userNameLabel_->addGestureRecognizer(platform::TapGestureRecognizer::create([weak](platform::GestureRecognizer&) {
        if (auto s = weak.lock()) s->userNameTap();
    }));
    userLevelLabel_ = Utility::createLabel_frame_parent_center_fontSize_tag_textColor(
        std::string("登录数据更安全呦"), Rect(102, 65, 200, 20), header, false, 14, 0, hex("b2ffb8"));
    vipEndTimeLabel_ = Utility::createLabel_frame_parent_center_fontSize_tag_textColor(
        std::string(), Rect(102, 83, 200, 20), header, false, 12, 0, Color::white());
    vipEndTimeLabel_->setHidden(true);
    vipImageView_ = Utility::createImageView_frame_parent_tag(std::string("user_vip_15.png"), Rect(180, 44, 17, 14), header, 0);
    vipImageView_->setHidden(true);
    userLevelImage_ = Utility::createImageView_frame_parent_tag(std::string("user_level_1.png"), Rect(134, 65, 40, 18), header, 0);
    userLevelImage_->setHidden(true);
    // Decided once, when the view is built: a sign value that changes later neither adds nor
    // removes the button on this page. A missing value reads as "0", and text without leading
    // digits also gives 0, so both leave the button out.
    if (std::atoi(AppGlobalData::shareAppGlobalData()->appStatus()->sign().value_or("0").c_str()) == 1) {
        calendarBtn_ = Utility::createButton_frame_parent_fontSize_tag_bg_downbg_textColor_action_target(
            std::nullopt, Rect(265, 44, 36, 48), header, 13, 0, std::string("SignCalendar"), std::nullopt, Color::white(),
            act(&MoreViewController::tapCalendar), self);
    }
    loginButton_ = Utility::createButton_frame_parent_fontSize_tag_bg_downbg_textColor_action_target(
        std::string("点此登录"), Rect(102, 40, 62, 20), header, 13, 0, std::string("more_login_button.png"), std::nullopt,
        hex("666666"), act(&MoreViewController::loginButtonPressed), self);

    strip_ = platform::View::create(Rect(0, 108, width, 43));
    strip_->setBackgroundColor(Color::white());
    strip_->setTag(kStripTag);
    v->addSubview(strip_);
    Utility::createImageView_frame_parent_tag(std::string("more_separatorline.png"), Rect(0, 42, width, 1), strip_, 0);
    for (double x : {70.0, 140.0, 210.0, 275.0})
        Utility::createImageView_frame_parent_tag(std::string("more_separatorline2.png"), Rect(x, 8, 1, 26), strip_, 0);
    // The two icons are kept in no member; their tags let refreshTopBarView find and shift them
    // along with the counts.
    Utility::createImageView_frame_parent_tag(std::string("more_icon_ticket.png"), Rect(10, 14, 24, 14), strip_, kTicketIconTag);
    Utility::createImageView_frame_parent_tag(std::string("more_icon_money.png"), Rect(80, 14, 14, 14), strip_, kCoinIconTag);
    ticketNumLabel_ = Utility::createLabel_frame_parent_center_fontSize_tag_textColor(countText(0), Rect(36, 12, 28, 17),
                                                                                       strip_, false, 12, 0, hex("999999"));
    moneyNumLabel_ = Utility::createLabel_frame_parent_center_fontSize_tag_textColor(countText(0), Rect(98, 12, 40, 17),
                                                                                      strip_, false, 12, 0, hex("999999"));
    fitCount(*ticketNumLabel_, kTicketRoomEnd);
    fitCount(*moneyNumLabel_, kCoinRoomEnd);
    memberButton_ = Utility::createButton_frame_parent_fontSize_tag_bg_downbg_textColor_action_target(
        std::string("成为会员"), Rect(145, 5, 60, 32), strip_, 13, 0, std::nullopt, std::nullopt, hex("4e9df1"),
        act(&MoreViewController::toBeMemberButtonPressed), self);
    rechargeButton_ = Utility::createButton_frame_parent_fontSize_tag_bg_downbg_textColor_action_target(
        std::string("充值"), Rect(213, 5, 60, 32), strip_, 13, 0, std::nullopt, std::nullopt, hex("fa4b4b"),
        act(&MoreViewController::rechargeButtonPressed), self);
    // The title colour is repeated for the highlighted and selected states so that pressing
    // doesn't change it.
    for (const auto& b : {memberButton_, rechargeButton_}) {
        const Color c = b == memberButton_ ? hex("4e9df1") : hex("fa4b4b");
        b->setTitleColor(c, platform::kControlStateHighlighted);
        b->setTitleColor(c, platform::kControlStateSelected);
    }
    Utility::createButton_frame_parent_fontSize_tag_bg_downbg_textColor_action_target(
        std::nullopt, Rect(282, 8, 32, 28), strip_, 13, 0, std::string("refurbishBtn"), std::nullopt, Color::white(),
        act(&MoreViewController::refurbishUser), self);
    // The ticket and coin areas lie over their counts; they are clear, so the counts show through.
    Utility::createButton_frame_parent_fontSize_tag_bg_downbg_textColor_action_target(
        std::nullopt, Rect(0, 0, 64, 40), strip_, 13, 0, std::nullopt, std::nullopt, Color::clear(),
        act(&MoreViewController::pushTicketDetail), self);
    Utility::createButton_frame_parent_fontSize_tag_bg_downbg_textColor_action_target(
        std::nullopt, Rect(68, 0, 76, 40), strip_, 13, 0, std::nullopt, std::nullopt, Color::clear(),
        act(&MoreViewController::pushMoneyDetail), self);
    // Hides what lies in the strip but not the strip itself, so the white band keeps its place
    // above the table. showHiddenView undoes this when the notice that the review is over arrives.
    if (inReview()) {
        for (const auto& s : strip_->subviews()) s->setHidden(true);
    }
}

// Answers the kAppNotInReview notice. The tests for the strip and the table let it run before
// those views exist, when there is nothing to show yet.
void MoreViewController::showHiddenView() {
    if (!strip_) return;
    for (const auto& s : strip_->subviews()) s->setHidden(false);
    if (table_) table_->reloadData();
}

// Redraws the header and the counts from the account now in AppGlobalData. It is called on
// appearing, after a refresh answer, after a logout and when the picture changes, and it can be
// repeated freely since it sets the views from the account instead of building on what they last
// showed.
void MoreViewController::refreshTopBarView() {
    if (!strip_) return;
    user_ = AppGlobalData::shareAppGlobalData()->user();
    const bool in = user_->isLogin();
    if (in) {
        userPhoto_bg_->setImage(platform::Image::named("more_login_photo.png"));
        platform::setImageWithURL(userPhoto_, user_->faceImage().value_or(""), platform::Image::named("userface.png"));
        userNameLabel_->setText(user_->name().value_or(""));
        userNameLabel_->setHidden(false);
        userLevelLabel_->setText("等级");
        vipImageView_->setHidden(false);
        // The badge follows this text exactly: "99" picks the gray picture, "1" the coloured one
        // together with the membership line, and other text, including a missing value, hides the
        // badge. The level goes into the file name, so level 3 under "1" loads user_vip_3.png.
        const std::string vip = user_->vipUser().value_or("");
        const std::string level = std::to_string(user_->vipLevel());
        if (vip == "99") {
            vipImageView_->setImage(platform::Image::named("user_vip_gray_" + level + ".png"));
        } else if (vip == "1") {
            vipImageView_->setImage(platform::Image::named("user_vip_" + level + ".png"));
            vipEndTimeLabel_->setHidden(false);
            vipEndTimeLabel_->setText(user_->vip_type() == 1
                                          ? std::string("手机包月会员")
                                          : "会员到期日: " + platform::DateFormat::formatDate(user_->vip_end_time().value_or(0), "yyyy-MM-dd"));
        } else {
            vipImageView_->setHidden(true);
        }
        userLevelImage_->setImage(platform::Image::named("user_level_" + std::to_string(user_->level()) + ".png"));
        userLevelImage_->setHidden(false);
        // Measured with the 17-point font the name label uses, so that the badge lands right
        // behind the name. The width is capped at 190 to keep a long name from pushing it away: a
        // name 80 points wide puts the badge at 102 + 80 + 4 = 186, and one 250 wide puts it at
        // 296.
        const double nameWidth = Utility::heightForText_withFont_lineBreakMode_withWidth(
                                     user_->name(), platform::Font::systemFont(17), platform::LineBreakMode::WordWrapping, 290)
                                     .width;
        Rect f = vipImageView_->frame();
        f.origin.x = 102 + std::min(nameWidth, 190.0) + 4;
        vipImageView_->setFrame(f);
        loginButton_->setHidden(true);
        ticketNumLabel_->setText(countText(user_->ticket()));
        moneyNumLabel_->setText(countText(user_->userCoin()));
    } else {
        userPhoto_bg_->setImage(platform::Image::named("more_unlogin_photo.png"));
        userPhoto_->setImage(nullptr);
        userNameLabel_->setHidden(true);
        userLevelLabel_->setText("登录数据更安全呦");
        vipImageView_->setHidden(true);
        userLevelImage_->setHidden(true);
        vipEndTimeLabel_->setHidden(true);
        loginButton_->setHidden(false);
        ticketNumLabel_->setText(countText(0));
        moneyNumLabel_->setText(countText(0));
    }
    // Changes x alone and keeps the rest of the frame. The null test covers an icon looked up by
    // tag that isn't found.
    auto moveX = [](const std::shared_ptr<platform::View>& view, double x) {
        if (!view) return;
        Rect f = view->frame();
        f.origin.x = x;
        view->setFrame(f);
    };
    // Logged out, the counts read "x 0" and the icons and labels sit a little further right. The
    // new x values are absolute, so repeated calls don't add up.
    moveX(strip_->viewWithTag(kTicketIconTag), in ? 10 : 13);
    moveX(strip_->viewWithTag(kCoinIconTag), in ? 80 : 83);
    moveX(ticketNumLabel_, in ? 36 : 45);
    moveX(moneyNumLabel_, in ? 98 : 105);
    // Has to follow the moves, as the room left depends on where each label now starts: the coin
    // label gets 139 - 98 = 41 points when logged in and 139 - 105 = 34 when not.
    fitCount(*ticketNumLabel_, kTicketRoomEnd);
    fitCount(*moneyNumLabel_, kCoinRoomEnd);
}

// Adds the logout button below the rows. The three tests let it be called at each appearance: it
// does nothing without a table, without a login, or when the footer is already there, so a second
// button is never stacked up.
void MoreViewController::initTableFooterView() {
    if (!table_ || !AppGlobalData::shareAppGlobalData()->user()->isLogin() || table_->tableFooterView()) return;
    const double width = platform::Screen::mainScreen().bounds().size.width;
    auto footer = platform::View::create(Rect(0, 0, width, 40));
    std::weak_ptr<MoreViewController> weak = self();
    auto button = Utility::createButton_frame_parent_fontSize_tag_bg_downbg_textColor_action_target(
        std::string("退出当前账号"), Rect(0, 0, width, 40), footer, 15, 0, std::nullopt, std::nullopt, hex("fa4b4b"),
        [weak](platform::Control&) {
            if (auto s = weak.lock()) s->logoutButtonPressed();
        },
        self());
    button->setTitleColor(hex("fa4b4b"), platform::kControlStateHighlighted);
    button->setTitleColor(hex("fa4b4b"), platform::kControlStateSelected);
    button->setBackgroundColor(Color::white());
    button->layer().borderWidth = 1;
    button->layer().borderColor = Color::rgb255(222, 222, 222);
    table_->setTableFooterView(footer);
}

// Setting the footer to null also clears the way for initTableFooterView, which adds a button
// again after the next login.
void MoreViewController::removeTableFooterView() {
    if (table_) table_->setTableFooterView(nullptr);
}

void MoreViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    auto app = AppServices::shared();
    // Brings the tab bar back after the feedback row, which hides it before pushing its page.
    if (app && app->taviTabBarController()) app->taviTabBarController()->hideTabBar(false, true);
    if (app) app->closeLumo();
    fromAppStoreAtAppearance_ = inReview();
    if (firstRefreshPending_) {
        firstRefreshPending_ = false;
        // This first refresh is silent: it shows no busy notice and leaves refreshShown_ alone, so
        // if it fails the reader isn't told. The flag is cleared before the login test, so a page
        // first shown while logged out doesn't send it on a later appearance.
        if (const Login login = loginInUse(); login.loggedIn()) {
            autoLoginService_->setLogin(login);
            autoLoginService_->setBuildVersion(SystemConfig::buildVersion());
            autoLoginService_->asynchronousRequestWithDelegate(self());
        }
    }
    // The lists are filled before the reload because the table takes its row counts from their
    // sizes. They are rebuilt at each appearance, so the upgrade row follows the review flag.
    functionList_ = getAllCellContent();
    functionList1_ = getMoreCellContent();
    if (table_) table_->reloadData();
    refreshTopBarView();
    initTableFooterView();
    platform::AnalyticsSdk::beginLogPageView(kPageViewName);
}

// Closes the page log opened in viewWillAppear, so both must pass the same name.
void MoreViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    platform::AnalyticsSdk::endLogPageView(kPageViewName);
}

void MoreViewController::push(const std::shared_ptr<platform::ViewController>& controller) {
    // A route nobody registered makes no screen.
    if (!controller) return;
    if (auto nav = navigationController()) nav->pushViewController(controller, true);
}

// The picture does nothing during review, while a tap on the name isn't held back by that flag.
void MoreViewController::userPhotoTap() {
    if (inReview()) return;
    userNameTap();
}

void MoreViewController::userNameTap() {
    if (!AppGlobalData::shareAppGlobalData()->user()->isLogin()) return;
    push(Routes::userInfo(self()));
}

// The cast is there because the image view takes a pointer to a non-const image; the picture isn't
// altered here. It stays until the next refreshTopBarView, which sets the picture from the account
// again.
void MoreViewController::changeImg(const std::shared_ptr<const platform::Image>& image) {
    if (userPhoto_) userPhoto_->setImage(std::const_pointer_cast<platform::Image>(image));
}

// Passes 5 as the page type, where a login reached through the prompt alert passes 6, so the
// sign-in page can tell the two ways in apart.
void MoreViewController::loginButtonPressed() { pushToSignInWith(5); }

void MoreViewController::pushToSignInWith(uint64_t pageType) {
    push(Routes::signIn(1, pageType));
}

// Asks for a login before an action that needs one. The tag must lie from 30000 to 30003, the
// range the alert callback tests: with another tag, pressing the confirm button would do nothing.
// The four callers use one tag each.
void MoreViewController::loginPrompt(long tag, const std::string& message) {
    alertType_ = 3;
    Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(message, std::string("提示"), tag,
                                                                                       std::string("取消"), std::string("确定"), self());
}

void MoreViewController::toBeMemberButtonPressed() {
    if (!AppGlobalData::shareAppGlobalData()->user()->isLogin()) return loginPrompt(30002, "亲，登录后才能成为会员哦");
    auto vip = VipPayViewController2::init();
    vip->setBackType(0);
    push(vip);
}

void MoreViewController::rechargeButtonPressed() {
    if (!AppGlobalData::shareAppGlobalData()->user()->isLogin()) return loginPrompt(30003, "亲，登录后才能充值哦");
    auto charge = LirraCoinChargeViewController::init();
    charge->setBType(0);
    push(charge);
}

void MoreViewController::pushTicketDetail() {
    if (!AppGlobalData::shareAppGlobalData()->user()->isLogin()) return loginPrompt(30000, "亲，登录后才知道有木有月票啊");
    push(UserCoinLogViewController::init());
}

void MoreViewController::pushMoneyDetail() {
    if (!AppGlobalData::shareAppGlobalData()->user()->isLogin()) return loginPrompt(30001, "亲，登录后才知道有木有蓝蛟币啊");
    push(UserRechargeLogViewController::init());
}

void MoreViewController::tapCalendar() { push(Routes::signCalendar()); }

// Reached from the strip's refresh button and from the kRefreshUserMessage notice. Without a login
// it returns before anything is sent or shown.
void MoreViewController::refurbishUser() {
    const Login login = loginInUse();
    if (!login.loggedIn()) return;
    // The same request object may still have the previous refresh out, maybe of another login: each
    // send carries its own login, and its answer is judged by it.
    autoLoginService_->setLogin(login);
    autoLoginService_->setBuildVersion(SystemConfig::buildVersion());
    autoLoginService_->asynchronousRequestWithDelegate(self());
    // The busy notice and the flag go together: the flag tells the answer that this refresh was
    // seen by the reader, so a failure must be reported. The answer closes the notice and clears
    // the flag.
    busyHUDs_.show("正在更新个人数据");
    refreshShown_ = true;
}

void MoreViewController::logoutButtonPressed() {
    alertType_ = 2;
    Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
        std::string("您真的要注销么，真的么？雅蠛蝶！"), std::string("友情提示"), 0, std::string("取消"), std::string("注销"), self());
}

// The answer comes to requestDidFinishWithService_andError, which knows it by the service pointer.
// No login test is made first, so the check also goes out for a reader who isn't logged in.
void MoreViewController::beginUpdateVersionRequstData() {
    updateVersionService_->setLogin(loginInUse());
    updateVersionService_->asynchronousRequestWithDelegate(self());
}

void MoreViewController::clearCache() {
    // One clearing at a time: a press while one runs changes nothing (its notice is still showing).
    if (clearing_ || cacheclearing::underway()) return;
    auto hud = platform::ProgressHUD::showHUDAddedTo_animated(view(), true);
    hud->setMode(platform::ProgressHUDMode::Text);
    hud->setDimBackground(false);
    hud->setLabelText("正在清除中...");
    // Set before the timer starts: the work begins a second later, and in that gap
    // cacheclearing::underway() has nothing to report yet. Without the flag a second press would
    // schedule a second clearing.
    clearing_ = true;
    // Both are weak, so a page left in the meantime isn't kept alive by the timer. The picture
    // cache and the saved entries are still cleared then; just the steps that touch the page or
    // its notice are skipped.
    std::weak_ptr<MoreViewController> weak = self();
    std::weak_ptr<platform::ProgressHUD> weakHud = hud;
    platform::Timer::scheduled(1.0, false, [weak, weakHud](platform::Timer&) {
        // The page cache goes on a worker, the window taking clicks and keys meanwhile; the downloaded
        // comics, the book-city lists and the library stay.
        const bool started = cacheclearing::start([weak, weakHud] {
            if (auto s = weak.lock()) s->clearing_ = false;
            platform::ImageDownloader::shared()->clearMemory();
            // Old pictures leave the disk on a worker; the recent ones stay for the next screens.
            platform::ImageDownloader::shared()->cleanDisk();
            auto& defaults = platform::UserDefaults::standard();
            defaults.removeObjectForKey("SinaWeiboAuthData");
            defaults.removeObjectForKey("QQKongJianData");
            if (auto s = weak.lock(); s && s->table_) s->table_->reloadData();
            if (auto h = weakHud.lock()) {
                h->setLabelText("清除缓存成功");
                h->hide_afterDelay(true, 1.0);
            }
        });
        if (started) return;
        // Reached when start returned false. The flag and the notice are put back here, with no
        // success text, or the page would refuse later presses.
        if (auto s = weak.lock()) s->clearing_ = false;
        if (auto h = weakHud.lock()) h->hide_afterDelay(true, 0);
    });
}

// The account must end first, because showLoggedOut draws whatever user AppGlobalData holds at
// that moment.
void MoreViewController::logout() {
    Utility::logoutCurrentUser();
    showLoggedOut();
}

// Kept apart from logout for the refused refresh, where the account has already been ended and
// just the page must follow. It drops the footer, redraws the header and rebuilds the rows.
void MoreViewController::showLoggedOut() {
    user_ = AppGlobalData::shareAppGlobalData()->user();
    removeTableFooterView();
    refreshTopBarView();
    functionList_ = getAllCellContent();
    if (table_) table_->reloadData();
}

// Index 1 is the confirm button; the cancel button and other indexes end here with nothing done.
// What confirming means comes from alertType_, set by whoever opened the alert: 0 opens the store
// page, 1 clears the cache, 2 logs out and 3 goes to the sign-in page. Plain notices are opened
// with an empty delegate, so they don't come here.
void MoreViewController::alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) {
    if (buttonIndex != 1) return;
    switch (alertType_) {
        case 0: platform::Application::sharedApplication().openURL(AppServices::appStorePageURL()); break;
        case 1: clearCache(); break;
        case 2: logout(); break;
        case 3:
            if (alert.tag() >= 30000 && alert.tag() <= 30003) pushToSignInWith(6);
            break;
        default: break;
    }
}

// Gives -1, 0 or 1 by comparing the dotted parts as numbers, left to right. "1.10" is newer than
// "1.9" since 10 > 9, though as text it would sort lower. A part that one side lacks counts as 0,
// so "2" equals "2.0". Just the leading digits of a part are read: "3b" counts as 3, and a part
// without digits as 0.
int MoreViewController::compareVersions(const std::string& a, const std::string& b) {
    std::istringstream sa(a), sb(b);
    std::string pa, pb;
    while (true) {
        // Both reads are made on each pass, into separate values, so the two streams stay at the
        // same part. Joined in one condition, the second read could be skipped and the parts would
        // no longer line up.
        const bool moreA = static_cast<bool>(std::getline(sa, pa, '.'));
        const bool moreB = static_cast<bool>(std::getline(sb, pb, '.'));
        if (!moreA && !moreB) return 0;
        const long long na = moreA ? std::atoll(pa.c_str()) : 0, nb = moreB ? std::atoll(pb.c_str()) : 0;
        if (na != nb) return na < nb ? -1 : 1;
    }
}

bool MoreViewController::applyAutoLoginReply(const Value& reply, const HttpBaseService& sentBy) {
    // The answer of a login that has ended neither logs it back in nor ends or replaces the one in use.
    if (!sentBy.repliedLogin().isCurrent()) return false;
    // Returns true when the account was copied from the answer. Code 1 with another stateCode
    // leaves the account as it is and gives false, and so does an answer without a code; a code
    // other than 1 ends the login. No view is touched here, so the caller must redraw the page.
    auto global = AppGlobalData::shareAppGlobalData();
    auto user = global->user();
    bool refreshed = false;
    if (reply.isMap() && reply.has("code")) {
        if (reply["code"].integerValue() == 1) {
            const Value& data = reply["data"];
            if (data.isMap() && data["stateCode"].integerValue() == 1) {
                // One copy of the account for every refresh: the paid-state one, read as a paid reply.
                Value asPaid = reply;
                Value d = data;
                d.set("stateCode", Value(static_cast<long long>(ValidatePayStateService::kStatePaid)));
                asPaid.set("data", d);
                refreshed = ValidatePayStateService::copyPaidAccountIntoUser(asPaid, sentBy);
                if (refreshed) Utility::noticeWithStatusBarWithString("刷新成功!");
            }
        } else if (user && user->isLogin()) {
            // The service refused the key: the account ends as a logout does, its unsent shelf and
            // records kept for it, so the next account starts with none of them.
            Utility::logoutCurrentUser();
        }
    }
    // Runs for each answer that passes the login test, whether the account was renewed, ended or
    // left alone, so what is saved matches what is in memory.
    global->saveUser();
    if (auto app = AppServices::shared(); app && app->isPaying()) app->setIsPaying(false);
    // Taken from the answer whatever its code says. A missing or null value leaves the stored
    // number in place instead of overwriting it with 0.
    const Value& qq = reply["public_var"]["qq_app_id"];
    if (!qq.isMissing() && !qq.isNull()) {
        auto& defaults = platform::UserDefaults::standard();
        defaults.setInteger(qq.integerValue(), "KqqAppId");
        defaults.synchronize();
    }
    return refreshed;
}

void MoreViewController::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                              const std::optional<platform::HttpError>& error) {
    busyHUDs_.close();
    // The services are told apart by address, so an answer from some other service matches neither
    // and changes nothing beyond closing the busy notice.
    const bool versionCheck = service.get() == static_cast<HttpBaseService*>(updateVersionService_.get());
    const bool refresh = service.get() == static_cast<HttpBaseService*>(autoLoginService_.get());
    // A refresh shown to the user (its busy notice) that brought no account back is told as well.
    const bool refreshShown = refresh && std::exchange(refreshShown_, false);
    // A check the user asked for that got no answer says so, rather than nothing.
    const auto checkFailed = [] {
        Utility::requestAlertMessage_withTtle_withDelegate(LoadMore::failureText(), std::string(),
                                                           std::weak_ptr<TqAlertViewDelegate>());
    };
    if (error) {
        if (versionCheck) checkFailed();
        if (refreshShown) LoadMore::showFailure();
        return;
    }
    // An answer without stateCode 1 is reported just as a failed request is, since no version can
    // be read from it. The alert offering the update sets alertType_ to 0 first, so that
    // confirming it opens the store page.
    if (versionCheck) {
        const Value& data = updateVersionService_->versionDictionary()["data"];
        if (data["stateCode"].integerValue() != 1) return checkFailed();
        const Value& r = data["returnData"];
        const Value& name = r["name"];
        if (name.isText() && compareVersions(name.stringValue(), SystemConfig::appVersion()) > 0) {
            alertType_ = 0;
            Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
                r["update_content"].isText() ? std::optional<std::string>(r["update_content"].stringValue()) : std::nullopt,
                std::string("更新提醒"), 0, std::string("稍后更新"), std::string("立即更新"), self());
        } else {
            Utility::requestAlertMessage_withTtle_withDelegate(std::string("你使用的版本已经是最新版本"), std::string(),
                                                               std::weak_ptr<TqAlertViewDelegate>());
        }
        return;
    }
    if (refresh && !autoLoginService_->sentForAccountInUse()) {
        // The person logged out, or into another account, while the refresh was out: its answer is
        // about the account that left, and neither logs it back in nor ends or replaces the one in use.
        refreshTopBarView();
        return;
    }
    if (refresh) {
        // The result is kept for the failure notice below. A refusal has ended the account inside
        // this call, so the login is read again afterwards rather than remembered from before.
        const bool refreshed = applyAutoLoginReply(autoLoginService_->data(), *autoLoginService_);
        if (!AppGlobalData::shareAppGlobalData()->user()->isLogin()) showLoggedOut();
        refreshTopBarView();
        // A refusal logs the reader out, which the header shows; anything else unread is a failure.
        if (refreshShown && !refreshed && AppGlobalData::shareAppGlobalData()->user()->isLogin())
            LoadMore::showFailure();
    }
}

// Section 0 is the single settings row and has no list behind it. The other two count their lists,
// so a list must be changed before the table is reloaded, not after.
long MoreViewController::tableView_numberOfRowsInSection(platform::TableView&, long section) {
    if (section == 0) return 1;
    return static_cast<long>(section == 1 ? functionList_.size() : functionList1_.size());
}

std::shared_ptr<platform::TableViewCell> MoreViewController::tableView_cellForRowAtIndexPath(
    platform::TableView& tableView, const platform::IndexPath& ip) {
    // The fixed parts are made when no cell can be reused. Title, icon and hidden state are set on
    // every pass, because a reused cell still carries those of the row it showed last.
    auto cell = tableView.dequeueReusableCellWithIdentifier("moreTableView");
    if (!cell) {
        cell = platform::TableViewCell::initWithStyle_reuseIdentifier(platform::TableViewCellStyle::Default, "moreTableView");
        cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
        cell->setAccessoryType(platform::TableViewCellAccessoryType::DisclosureIndicator);
        auto icon = platform::ImageView::create(Rect(15, 10, 20, 20));
        icon->setTag(kRowIconTag);
        cell->contentView()->addSubview(icon);
        auto label = platform::Label::create(Rect(48, 0, 200, 40));
        label->setTag(kRowTitleTag);
        label->setFont(platform::Font::systemFont(15));
        label->setTextColor(Color::rgb255(51, 51, 51));
        cell->contentView()->addSubview(label);
    }
    // As an unsigned number a negative row becomes huge and fails the tests below, so it reaches
    // neither the lists nor the icon table. The starting title belongs to section 0 and also
    // stands in for a row outside the lists.
    const size_t row = static_cast<size_t>(ip.row);
    std::string title = "软件设置";
    if (ip.section == 1 && row < functionList_.size()) title = functionList_[row];
    if (ip.section == 2 && row < functionList1_.size()) title = functionList1_[row];
    // The limits 3 and 4 are the dimensions of kRowIcons and must grow with it. A null name sets
    // an empty picture, which also wipes the icon left in a reused cell.
    const char* icon = ip.section >= 0 && ip.section < 3 && row < 4 ? kRowIcons[ip.section][row] : nullptr;
    cell->contentView()->viewWithTagAs<platform::Label>(kRowTitleTag)->setText(title);
    cell->contentView()->viewWithTagAs<platform::ImageView>(kRowIconTag)->setImage(icon ? platform::Image::named(icon) : nullptr);
    // The rating and sister-application rows keep their place as a gap while the store reviews the build.
    cell->setHidden(ip.section == 2 && (row == 1 || row == 3) && inReview());
    return cell;
}

void MoreViewController::tableView_didSelectRowAtIndexPath(platform::TableView& tableView, const platform::IndexPath& ip) {
    auto cell = tableView.cellForRowAtIndexPath(ip);
    if (cell) {
        // The colour is a flash: the timer takes it off after 0.3 seconds. The cell is held weakly
        // because it may be gone by then.
        auto selected = platform::View::create(cell->contentView()->bounds());
        selected->setBackgroundColor(Color::rgb255(120, 166, 1));
        cell->setSelectedBackgroundView(selected);
        std::weak_ptr<platform::TableViewCell> weakCell = cell;
        platform::Timer::scheduled(0.3, false, [weakCell](platform::Timer&) {
            if (auto c = weakCell.lock()) c->setSelectedBackgroundView(nullptr);
        });
    }
    auto& app = platform::Application::sharedApplication();
    if (ip.section == 0) return push(UserSetingController::init());
    if (ip.section == 1) {
        if (ip.row == 0) {
            // Tested before the question is asked, so it isn't put to a reader whose cache is
            // already being cleared. clearCache tests again when the answer comes, as a clearing
            // may have started while the alert was open.
            if (clearing_ || cacheclearing::underway()) return;  // one clearing at a time
            alertType_ = 1;
            Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
                std::string("您确定要清空缓存吗？"), std::string("友情提示"), 0, std::string("取消"), std::string("确定"), self());
        } else if (ip.row == 1) {
            // During review the list has one row, so this branch isn't reached from a table loaded
            // with that list.
            beginUpdateVersionRequstData();
        }
        return;
    }
    // What is left is section 2, in the order of getMoreCellContent. Rows 1 and 3 leave the
    // application for a store page, while 0 and 2 push pages of its own.
    switch (ip.row) {
        case 0:
            if (auto d = AppServices::shared(); d && d->taviTabBarController()) d->taviTabBarController()->hideTabBar(true, true);
            push(PostQuestionViewController::init());
            break;
        case 1: app.openURL(AppServices::appStorePageURL()); break;
        case 2: push(AboutOurController::init()); break;
        case 3: app.openURL(kMakerStoreURL); break;
        default: break;
    }
}
