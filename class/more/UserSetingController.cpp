/*
 * Builds three settings pages over the one shared UserConfig: a two-section table of switches and
 * links, a two-button choice page, and a brightness page with a live preview. The table never
 * keeps switch state of its own: a tap flips the stored value and reloads the table, and the
 * rebuilt cells read the config again. Rows that lead to another page push it, and the table
 * reloads on reappearing so that it shows what was chosen there. The choice page stores at each
 * tap, while the brightness page stores only once it has disappeared. Each page must be made
 * through its static factory, which supplies the config the other methods use without checking.
 */
#include "class/more/UserSetingController.h"

#include "class/common/Notices.h"

#include "class/common/Utility.h"
#include "class/more/MorePageParts.h"
#include "class/common/AppServices.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/Image.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Slider.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/TableViewCell.h"

using platform::Color;
using platform::Rect;

using morepages::addSwipeBack;
using morepages::addTopBar;
using morepages::popAnimated;

namespace {
// The rows of the first section take consecutive tags from here, so rows 0 to 3 become 1001 to
// 1004, the literals in both switch statements below. Reordering the row titles therefore means
// reordering those cases too.
constexpr long kFirstSwitchTag = 1001;
constexpr long kCellTitleTag = 1020;

}  // namespace

std::shared_ptr<UserSetingController> UserSetingController::init() {
    auto c = std::make_shared<UserSetingController>();
    c->userConfig_ = UserConfig::shareUserConfigInstance();
    return c;
}

void UserSetingController::viewDidLoad() {
    auto v = view();
    const auto screen = platform::Screen::mainScreen().bounds().size;
    v->setBackgroundColor(Color::rgb255(245, 245, 245));
    addTopBar(*this, "软件设置");
    // The table starts below the top bar at 66 and gives up the same 66 in height, so it ends
    // exactly at the bottom of the screen.
    table_ = platform::TableView::initWithFrame_style(Rect(0, 66, screen.width, screen.height - 66),
                                                      platform::TableViewStyle::Grouped);
    table_->setBackgroundColor(Color::rgb255(245, 245, 245));
    auto self = std::static_pointer_cast<UserSetingController>(shared_from_this());
    table_->setDataSource(self);
    table_->setDelegate(self);
    v->addSubview(table_);
    addSwipeBack(*this);
}

void UserSetingController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (auto app = AppServices::shared(); app && app->taviTabBarController()) app->taviTabBarController()->hideTabBar(true, true);
    platform::AnalyticsSdk::beginLogPageView(kPageViewName);
}

void UserSetingController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    platform::AnalyticsSdk::endLogPageView(kPageViewName);
}

// The orientation and page-turn values are shown as text in their rows, so coming back from a
// choice page needs this reload to show the new choice.
void UserSetingController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (table_) table_->reloadData();
}

void UserSetingController::backLastPage() { popAnimated(*this); }

long UserSetingController::tableView_numberOfRowsInSection(platform::TableView&, long section) {
    // The section is checked before it is used as an index; anything but 0 or 1 reports no rows.
    // The cell builder indexes the same titles unchecked and relies on this count.
    return section >= 0 && section < 2 ? static_cast<long>(setingItemContent_[static_cast<size_t>(section)].size()) : 0;
}

// Only picks the image for the stored state and changes no setting. A tag without a case leaves
// the button without a new image, so a new switch needs a case here as well as in switchState.
void UserSetingController::displaySetingStateAtIndex_withBtn(long tag, const std::shared_ptr<platform::Button>& button) {
    bool on = false;
    switch (tag) {
        case 1001: on = userConfig_->isNotifyUpdate(); break;
        case 1002: on = userConfig_->isDisplayTuCao(); break;
        case 1003: on = !userConfig_->bHideBottomMenu(); break;  // the switch reads "show the bar"
        case 1004: on = userConfig_->isWarming2G3G(); break;
        case kNightSwitchTag: on = userConfig_->isNightModel(); break;
        default: return;
    }
    button->setImage(platform::Image::named(on ? "open.png" : "off.png"));
}

std::shared_ptr<platform::TableViewCell> UserSetingController::tableView_cellForRowAtIndexPath(platform::TableView&,
                                                                                              const platform::IndexPath& ip) {
    // Each row builds its own controls, so a reused cell never shows another row's switch.
    auto cell = platform::TableViewCell::initWithStyle_reuseIdentifier(platform::TableViewCellStyle::Default, "setingCell");
    cell->setBackgroundColor(Color::white());
    cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
    auto title = platform::Label::create(Rect(15, 0, 200, 40));
    title->setTag(kCellTitleTag);
    title->setFont(platform::Font::named("Helvetica", 15));
    title->setText(setingItemContent_[static_cast<size_t>(ip.section)][static_cast<size_t>(ip.row)]);
    cell->contentView()->addSubview(title);
    // The button belongs to a cell inside this page's own table, so its action holds the page
    // weakly to avoid an ownership cycle.
    std::weak_ptr<UserSetingController> weak = std::static_pointer_cast<UserSetingController>(shared_from_this());
    auto addSwitch = [&](long tag) {
        auto button = platform::Button::create(Rect(250, 10, 50, 20));
        button->setTag(tag);
        // The tag picks the setting to show here and, after a tap, the one to flip, so one tag
        // ties the image and the action together.
        displaySetingStateAtIndex_withBtn(tag, button);
        button->addTarget(shared_from_this(), [weak](platform::Control& sender) {
            if (auto s = weak.lock()) s->switchState(sender);
        }, platform::kControlEventTouchUpInside);
        cell->contentView()->addSubview(button);
    };
    // The first section is all switches. In the second, row 2 is the night switch, rows 0 and 1
    // show their current value beside an arrow, and row 3 has the arrow alone.
    if (ip.section == 0) {
        addSwitch(kFirstSwitchTag + ip.row);
    } else if (ip.row == 2) {
        addSwitch(kNightSwitchTag);
    } else {
        cell->setAccessoryType(platform::TableViewCellAccessoryType::DisclosureIndicator);
        if (ip.row < 2) {
            auto value = platform::Label::create(Rect(220, 10, 70, 20));
            value->setTag(kValueLabelTag);
            value->setFont(platform::Font::named("Helvetica", 13));
            value->setBackgroundColor(Color::clear());
            value->setText(ip.row == 0 ? (userConfig_->isVerticalScreen() ? "竖屏" : "横屏")
                                       : (userConfig_->isJuanZhiModel() ? "卷纸模式" : "平推模式"));
            cell->contentView()->addSubview(value);
        }
    }
    return cell;
}

// Flips the stored value, not anything read from the button. The tapped button is left untouched:
// its new image comes from the reload at the end, which builds fresh cells. An unknown tag returns
// before that reload.
void UserSetingController::switchState(platform::Control& sender) {
    switch (sender.tag()) {
        case 1001:
            userConfig_->setIsNotifyUpdate(!userConfig_->isNotifyUpdate());
            // Posted after the new value is stored, so a listener that reads the config finds the
            // updated setting.
            kBookshelfLatestCountChanged.post();
            break;
        case 1002: userConfig_->setIsDisplayTuCao(!userConfig_->isDisplayTuCao()); break;
        case 1003: userConfig_->setBHideBottomMenu(!userConfig_->bHideBottomMenu()); break;
        case 1004: userConfig_->setisWarming2G3G(!userConfig_->isWarming2G3G()); break;
        case kNightSwitchTag: {
            const bool night = !userConfig_->isNightModel();
            userConfig_->setIsNightModel(night);
            kChangeWindowsModel.post(night);
            // Only switching night mode on writes this value. It is a dimming amount, not a
            // brightness: the brightness page shows one minus it, so 0.6 corresponds to a slider
            // position of 0.4, as long as the bounds leave it unchanged.
            if (night) UserConfig::shareUserConfigInstance()->setLuminanceValue(0.6);
            break;
        }
        default: return;
    }
    if (table_) table_->reloadData();
}

void UserSetingController::tableView_didSelectRowAtIndexPath(platform::TableView& tableView, const platform::IndexPath& ip) {
    std::shared_ptr<platform::ViewController> next;
    // The type numbers run opposite to the rows: row 0 opens type 1, the orientation, and row 1
    // opens type 0, the page turning. Switch rows match none of these lines, leave next null and
    // are merely deselected.
    if (ip.section == 1 && ip.row == 0) next = ReadingModalController::initWithType(1);
    if (ip.section == 1 && ip.row == 1) next = ReadingModalController::initWithType(0);
    if (ip.section == 1 && ip.row == 3) next = AutoAdjustLuminanceController::init();
    if (next) {
        if (auto cell = tableView.cellForRowAtIndexPath(ip)) {
            cell->contentView()->setBackgroundColor(Color::clear());
            auto selected = platform::View::create(cell->bounds());
            selected->setBackgroundColor(Color::rgb255(120, 166, 1));
            cell->setSelectedBackgroundView(selected);
        }
        if (auto nav = navigationController()) nav->pushViewController(next, true);
    }
    tableView.deselectRowAtIndexPath(ip, true);
}

// The page tests only for type 1, so any other number behaves as the page-turn choice. The type
// must be set before the view loads, since the titles and the initial selection are worked out
// there.
std::shared_ptr<ReadingModalController> ReadingModalController::initWithType(int32_t type) {
    auto c = std::make_shared<ReadingModalController>();
    c->type_ = type;
    c->userConfig_ = UserConfig::shareUserConfigInstance();
    return c;
}

void ReadingModalController::viewDidLoad() {
    auto v = view();
    v->setBackgroundColor(Color::rgb255(245, 245, 245));
    const std::string title = type_ == 1 ? "阅读模式" : "翻页模式";
    topView_ = addTopBar(*this, title);
    std::weak_ptr<ReadingModalController> weak = std::static_pointer_cast<ReadingModalController>(shared_from_this());
    // Makes one of the two stacked choices. The operation is passed as a member pointer and called
    // through a weak pointer, since the page owns the button that holds the action.
    auto make = [&](double y, const std::string& text, void (ReadingModalController::*op)()) {
        auto b = platform::Button::create(Rect(20, y, 280, 50));
        b->setTitle(text);
        b->setTitleColor(Color::rgb255(51, 51, 51));
        b->setContentHorizontalAlignment(platform::ControlContentHorizontalAlignment::Left);
        b->addTarget(shared_from_this(), [weak, op](platform::Control&) {
            if (auto s = weak.lock()) ((*s).*op)();
        }, platform::kControlEventTouchUpInside);
        v->addSubview(b);
        return b;
    };
    // The first button covers 80 to 130 and the second starts at 131, which leaves a one-point
    // line between the halves.
    portraitBtn_ = make(80, type_ == 1 ? "   竖屏阅读" : "   平推模式", &ReadingModalController::portraitBtnClick);
    landscapeBtn_ = make(131, type_ == 1 ? "   横屏阅读" : "   卷纸模式", &ReadingModalController::landscapeBtnClick);
    // The two settings point in opposite directions: the lower button stands for vertical screen
    // being off in type 1, but for the strip mode being on in type 0. With a vertical screen
    // stored, type 1 gives false and the upper button is drawn as selected.
    const bool lowerChosen = type_ == 1 ? !userConfig_->isVerticalScreen() : userConfig_->isJuanZhiModel();
    portraitBtn_->setBackgroundImage(platform::Image::named(lowerChosen ? "up_semicircle_angle.png" : "up_semicircle_angle_selected.png"));
    landscapeBtn_->setBackgroundImage(
        platform::Image::named(lowerChosen ? "down_semicircle_angle_selected.png" : "down_semicircle_angle.png"));
    addSwipeBack(*this);
}

void ReadingModalController::backLastPage() { popAnimated(*this); }

// Sets both images so that exactly one half looks selected, then stores the choice at once. The
// buttons exist only after viewDidLoad, so it must not be called earlier.
void ReadingModalController::portraitBtnClick() {
    portraitBtn_->setBackgroundImage(platform::Image::named("up_semicircle_angle_selected.png"));
    landscapeBtn_->setBackgroundImage(platform::Image::named("down_semicircle_angle.png"));
    if (type_ == 1) userConfig_->setIsVerticalScreen(true);
    else userConfig_->setIsJuanZhiModel(false);
    // The flag is raised on every tap, even when the tapped choice was already the stored one.
    if (auto app = AppServices::shared()) app->setIsChangeReadModel(true);
}

// The mirror of portraitBtnClick. Despite its name it also selects the strip mode when the page is
// of type 0.
void ReadingModalController::landscapeBtnClick() {
    landscapeBtn_->setBackgroundImage(platform::Image::named("down_semicircle_angle_selected.png"));
    portraitBtn_->setBackgroundImage(platform::Image::named("up_semicircle_angle.png"));
    if (type_ == 1) userConfig_->setIsVerticalScreen(false);
    else userConfig_->setIsJuanZhiModel(true);
    if (auto app = AppServices::shared()) app->setIsChangeReadModel(true);
}

std::shared_ptr<AutoAdjustLuminanceController> AutoAdjustLuminanceController::init() {
    auto c = std::make_shared<AutoAdjustLuminanceController>();
    c->userConfig_ = UserConfig::shareUserConfigInstance();
    return c;
}

void AutoAdjustLuminanceController::viewDidLoad() {
    auto v = view();
    const auto screen = platform::Screen::mainScreen().bounds().size;
    v->setBackgroundColor(Color::rgb255(245, 245, 245));
    addTopBar(*this, "阅读亮度调节");
    Utility::createLabel_frame_parent_center_fontSize_tag_textColor(std::string("自动亮度"), Rect(20, 80, 150, 30), v, false, 15, 0,
                                                                    Color::rgb255(51, 51, 51));
    const bool automatic = userConfig_->isAutoLuminance();
    autoButton_ = platform::Button::create(Rect(250, 85, 50, 20));
    autoButton_->setImage(platform::Image::named(automatic ? "open.png" : "off.png"));
    v->addSubview(autoButton_);
    Utility::createLabel_frame_parent_center_fontSize_tag_textColor(std::string("亮度"), Rect(20, 130, 60, 30), v, false, 15, 0,
                                                                    Color::rgb255(51, 51, 51));
    slider_ = platform::Slider::create(Rect(80, 130, screen.width - 100, 30));
    slider_->setMinimumValue(UserConfig::kLowestBrightness);
    // The config stores dimming and the slider shows brightness, so the value is inverted here and
    // inverted back when saved: a bounded dimming of 0.3 puts the slider at 0.7, and saving writes
    // 0.3 again.
    slider_->setValue(1 - UserConfig::boundedDimming(userConfig_->luminanceValue()));
    std::weak_ptr<AutoAdjustLuminanceController> weak =
        std::static_pointer_cast<AutoAdjustLuminanceController>(shared_from_this());
    slider_->addTarget(shared_from_this(), [weak](platform::Control&) {
        if (auto s = weak.lock()) s->adjustLuminance();
    }, platform::kControlEventValueChanged);
    // With automatic brightness on, the slider takes no touches, so a drag cannot replace the
    // fixed preview set below.
    slider_->setUserInteractionEnabled(!automatic);
    v->addSubview(slider_);
    overlay_ = platform::View::create(Rect(0, 0, screen.width, screen.height));
    overlay_->setUserInteractionEnabled(false);
    // Full brightness gives an alpha of 0, and lower values darken the page, with the divisor
    // keeping the overlay lighter than the plain dimming: a slider at 0.4 gives 0.6 / 1.2 = 0.5,
    // the same as the fixed automatic preview.
    const float alpha = automatic ? 0.5f : (1.0f - static_cast<float>(slider_->value())) / 1.2f;
    overlay_->setBackgroundColor(Color::black().withAlpha(alpha));
    // The preview dims the page beneath the controls, so they stay readable and in reach.
    v->insertSubview(overlay_, 0);
}

// Changes only the preview and must use the same formula as viewDidLoad, or the page would jump in
// darkness at the first movement. Nothing is stored here.
void AutoAdjustLuminanceController::adjustLuminance() {
    overlay_->setBackgroundColor(Color::black().withAlpha((1.0f - static_cast<float>(slider_->value())) / 1.2f));
}

void AutoAdjustLuminanceController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    // The only place this page saves the brightness, so a drag writes once instead of at every
    // step. It also runs when the slider was never moved, writing back the bounded value. The
    // check covers a page whose view never loaded.
    if (slider_) userConfig_->setLuminanceValue(1 - slider_->value());
}

void AutoAdjustLuminanceController::backLastPage() { popAnimated(*this); }
