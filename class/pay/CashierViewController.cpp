#include "class/pay/CashierViewController.h"

#include "class/model/User.h"
#include "class/store/ShelfSession.h"

#include <algorithm>
#include <cstdint>

#include "class/common/Utility.h"
#include "class/pay/LirraCoinChargeViewController.h"
#include "class/pay/QueryOrderStateService.h"
#include "class/pay/VipPayViewController2.h"
#include "class/common/AppServices.h"
#include "class/common/Notices.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Button.h"
#include "platform/media/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TextMeasure.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"

using namespace platform;

namespace {

constexpr double kTopBarHeight = 64;
constexpr double kRowHeight = 50;
const char* const kTicketNotice =
    "月票将在每个自然月的1号凌晨进行清空,月票逾期不投将被浪费,请大家注意。会员根据VIP级别不同,收到13-15张月票。";
const char* const kDelayNotice = "如果您在确认后发现充值未能及时生效，请重新登录后再进行查看";

Color borderColor() { return Color::rgb255(209, 213, 212); }

bool isEmpty(const std::optional<std::string>& v) { return !v || v->empty(); }

// A count given by the opening page: none when it is absent or no whole number of at least 0.
std::optional<int64_t> givenCount(const std::optional<std::string>& v) {
    return v ? User::countOf(Value(*v)) : std::nullopt;
}

// Where "知道了" returns for each origin label: an index into the navigation stack.
struct Return {
    const char* label;
    size_t index;
};
constexpr Return kReturns[] = {
    {"漫画详情蓝蛟币充值", 2}, {"漫画详情VIP充值", 1},   {"我要月票充值VIP", 2},
    {"漫画下载页VIP充值", 1},  {"漫画下载页蓝蛟币充值", 2},
};
constexpr const char* kReaderVipLabel = "漫画阅读页VIP充值";
constexpr const char* kReaderCoinLabel = "漫画阅读页蓝蛟币充值";

}  // namespace

CashierViewController::~CashierViewController() {
    if (orderService) {
        orderService->setDelegate({});
        orderService->cancelRequest();
        orderService.reset();
    }
    NotificationCenter::defaultCenter().removeObserver(this);
}

AttributedString CashierViewController::fontColorAction_company(const std::string& value, const std::string& unit) {
    AttributedString text(value + unit);
    text.addColor(Utility::colorWithHexString(kValueHexColor), TextRange{0, AttributedString::utf16Length(value)});
    return text;
}

AttributedString CashierViewController::coloredDate(double secondsSince1970) {
    AttributedString text(DateFormat::formatDate(secondsSince1970, "yyyy年MM月dd日 HH:mm:ss"));
    const Color red = Utility::colorWithHexString(kValueHexColor);
    // Year, month, day, and the blank with the time.
    for (TextRange r : {TextRange{0, 4}, TextRange{5, 2}, TextRange{8, 2}, TextRange{11, 9}}) text.addColor(red, r);
    // The whole date with its time is wider than the row leaves at the row's own size.
    text.addFont(Font::systemFont(13), TextRange{0, AttributedString::utf16Length(text.string())});
    return text;
}

std::shared_ptr<View> CashierViewController::payCell_addView_payTit_rightS_cellTag(const Rect& frame,
                                                                                const std::string& title, long tag) {
    auto row = View::create(frame);
    auto titleLabel = Label::create(Rect(9, 0, 160, frame.size.height));
    titleLabel->setFont(Font::systemFont(16));
    titleLabel->setText(title);
    row->addSubview(titleLabel);
    // The value takes the row's width right of its title, and shrinks to fit (a VIP end date is long).
    const double titleWidth = TextMeasure::sizeOfText(title, titleLabel->font()).width;
    const double valueX = 9 + titleWidth + 6;
    auto value = Label::create(Rect(valueX, 0, frame.size.width - 9 - valueX, frame.size.height));
    value->setFont(Font::systemFont(16));
    value->setTextAlignment(TextAlignment::Right);
    value->setAdjustsFontSizeToFitWidth(true);
    value->setMinimumScaleFactor(0.6);
    value->setTag(tag);
    row->addSubview(value);
    auto line = View::create(Rect(9, frame.size.height - 1, frame.size.width - 18, 1));
    line->setBackgroundColor(Color::rgb255(232, 232, 232));
    row->addSubview(line);
    return row;
}

std::shared_ptr<Label> CashierViewController::valueLabel(long tag) const {
    return box_ ? box_->viewWithTagAs<Label>(tag) : nullptr;
}

void CashierViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    const Rect screen = Screen::mainScreen().bounds();
    const double W = screen.size.width, H = screen.size.height;
    auto v = view();
    v->setBackgroundColor(Color::rgb255(224, 225, 226));

    topNav = TopBarView::initWithFrame(Rect(0, 0, W, kTopBarHeight));
    topNav->setDelegate(std::static_pointer_cast<TopBarViewDelegate>(
        std::static_pointer_cast<CashierViewController>(shared_from_this())));
    if (topNav->title()) topNav->title()->setText(kTitle);
    if (topNav->backBtn()) topNav->backBtn()->setHidden(true);
    v->addSubview(topNav);

    box_ = View::create(Rect(5, 72, W - 10, 188));
    box_->setBackgroundColor(Color::white());
    box_->layer().cornerRadius = 5;
    box_->layer().borderWidth = 1;
    box_->layer().borderColor = borderColor();
    v->addSubview(box_);
    const double boxW = box_->frame().size.width;
    auto line = View::create(Rect(10, 38, boxW - 20, 1));
    line->setBackgroundColor(borderColor());
    box_->addSubview(line);

    const double T = isCoin_ ? 128 : 200;
    const double iconX = (boxW - T - 20) / 2;
    auto icon = ImageView::create(Rect(iconX, 9, 25, 20));
    icon->setImage(Image::named(isCoin_ ? "free" : "vip__PAY"));
    box_->addSubview(icon);
    auto resultTitle = Label::create(Rect(iconX + 25 + 8, 0, T, 38));
    resultTitle->setFont(Font::systemFont(16));
    resultTitle->setTextColor(Color::rgb255(249, 73, 8));
    resultTitle->setTextAlignment(TextAlignment::Left);
    resultTitle->setText(isCoin_ ? "恭喜您充值成功!" : "恭喜您成功过开通VIP会员!");
    box_->addSubview(resultTitle);

    box_->addSubview(payCell_addView_payTit_rightS_cellTag(Rect(0, 38, boxW, kRowHeight),
                                                           isCoin_ ? "充值:" : "包月时长:", kFirstRowTag));
    box_->addSubview(payCell_addView_payTit_rightS_cellTag(Rect(0, 88, boxW, kRowHeight),
                                                           isCoin_ ? "获得蓝蛟币:" : "获得月票:", kSecondRowTag));
    box_->addSubview(payCell_addView_payTit_rightS_cellTag(Rect(0, 138, boxW, kRowHeight),
                                                           isCoin_ ? "账户余额:" : "VIP到期时间:", kThirdRowTag));
    valueLabel(kFirstRowTag)->setAttributedText(
        fontColorAction_company(monthNum_.value_or(std::string()), isCoin_ ? "元" : "个月"));

    if (!isCoin_) {
        auto notice = Label::create(Rect(10, 275, W - 20, 60));
        notice->setFont(Font::systemFont(13));
        notice->setTextColor(Utility::colorWithHexString("666666"));
        notice->setNumberOfLines(0);
        notice->setText(kTicketNotice);
        v->addSubview(notice);
    }
    auto delay = Label::create(Rect(10, isCoin_ ? 275 : 350, W - 20, 40.67));
    delay->setFont(Font::systemFont(15.33));
    delay->setTextColor(Color::rgb255(255, 0, 0));
    delay->setNumberOfLines(0);
    delay->setText(kDelayNotice);
    v->addSubview(delay);

    auto bar = View::create(Rect(0, H - 61, W, 61));
    bar->setBackgroundColor(Color::white());
    v->addSubview(bar);
    auto yes = Button::create(Rect(11, 8, W - 22, 45));
    yes->setBackgroundColor(Utility::colorWithHexString("7bbc2e"));
    yes->setTitle("知道了");
    // The page hides its back: this is its only way out, and Escape takes it as a tap would (going
    // back a page instead would skip telling a waiting reader and the account change).
    yes->setPressedByEscape(true);
    std::weak_ptr<CashierViewController> weak = std::static_pointer_cast<CashierViewController>(shared_from_this());
    yes->addTarget(shared_from_this(), [weak](Control&) {
        if (auto page = weak.lock()) page->clickYesPush();
    }, kControlEventTouchUpInside);
    bar->addSubview(yes);

    if (isLirra_) {
        // Bought with coins: the opening page knows the tickets and the VIP end; nothing to ask.
        // A figure the answer did not give (or gave garbled) shows as none, never as "0张" or an end in
        // 1970, which would read as a membership bought without either.
        const auto tickets = givenCount(aTicket_);
        const auto end = givenCount(endTime_);
        if (tickets) valueLabel(kSecondRowTag)->setAttributedText(fontColorAction_company(std::to_string(*tickets), "张"));
        else valueLabel(kSecondRowTag)->setText("");
        if (end) valueLabel(kThirdRowTag)->setAttributedText(coloredDate(static_cast<double>(*end)));
        else valueLabel(kThirdRowTag)->setText("");
        return;
    }
    queryOrderData();
}

void CashierViewController::backLastPage() {
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void CashierViewController::queryOrderData() {
    busyHUDs_.show(kLoadingText);
    orderService = QueryOrderStateService::init();
    orderService->setOrderId(orderId_);
    orderService->setLogin(loginInUse());
    orderService->asynchronousRequestWithDelegate(
        std::static_pointer_cast<HttpBaseServiceDelegate>(std::static_pointer_cast<CashierViewController>(shared_from_this())));
}

void CashierViewController::showQueryFailed() {
    if (auto app = AppServices::shared()) app->openLumoView_DelayTime(kQueryFailedText, 2);
}

void CashierViewController::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                                 const std::optional<HttpError>& error) {
    busyHUDs_.close();
    if (error) {
        showQueryFailed();
        return;
    }
    auto query = std::dynamic_pointer_cast<QueryOrderStateService>(service);
    if (!query || query != orderService) return;
    const Value& reply = query->data();
    if (!reply.isMap() || reply.empty()) {
        showQueryFailed();
        return;
    }
    const Value& user = reply["data"]["returnData"]["user"];
    auto second = valueLabel(kSecondRowTag);
    auto third = valueLabel(kThirdRowTag);
    // Without the account record there is nothing to show: an empty ticket count and a 1970 end would
    // read as a result.
    if (!user.isMap()) {
        second->setText("");
        third->setText("");
        showQueryFailed();
        return;
    }
    const Value& coin = user["coin"];
    if (isCoin_) {
        // The balance is a count of coins (a whole number, or its text) or none: 1020.5, -5, "12abc" or
        // true is no balance to show.
        const auto coins = User::countOf(coin);
        const std::string coinText = coins ? std::to_string(*coins) : std::string();
        if (!isEmpty(cionNumber_) && !coinText.empty()) {
            second->setAttributedText(fontColorAction_company(*cionNumber_, "蓝蛟币"));
            third->setAttributedText(fontColorAction_company(coinText, "蓝蛟币"));
        } else {
            second->setText("");
            third->setText("");
            showQueryFailed();
        }
        return;
    }
    // The tickets and the end are counts or no result: "2.5张", or an end in 1970 for a missing one, would
    // read as the membership bought.
    const auto tickets = User::countOf(user["ticket"]);
    const auto end = User::countOf(user["vip_end_time"]);
    if (!tickets || !end) {
        second->setText("");
        third->setText("");
        showQueryFailed();
        return;
    }
    second->setAttributedText(fontColorAction_company(std::to_string(*tickets), "张"));
    third->setAttributedText(coloredDate(static_cast<double>(*end)));
}

void CashierViewController::clickYesPush() {
    auto self = shared_from_this();  // the pops below may release this page
    auto nav = navigationController();
    const std::string label = pageState_.value_or(std::string());
    if (nav) {
        const auto& stack = nav->viewControllers();
        const auto here = std::find(stack.begin(), stack.end(), self);
        const size_t depth = static_cast<size_t>(here - stack.begin());
        // A stack too shallow for the label's index would leave the user here with no way back.
        auto popTo = [&](size_t index) {
            if (index < depth) nav->popToViewController(stack[index], true);
            else nav->popToRootViewControllerAnimated(true);
        };
        if (label.empty()) {
            nav->popToRootViewControllerAnimated(true);
        } else if (label == kReaderVipLabel || label == kReaderCoinLabel) {
            auto first = stack.empty() ? nullptr : stack.front();
            nav->popToRootViewControllerAnimated(false);
            if (label == kReaderVipLabel) {
                if (auto offer = std::dynamic_pointer_cast<VipPayViewController2>(first)) {
                    if (auto d = offer->delegate()) d->success();
                    offer->backReadComic();
                } else if (nav->presentingViewController()) {
                    nav->dismissViewControllerAnimated(true);
                }
            } else if (auto charge = std::dynamic_pointer_cast<LirraCoinChargeViewController>(first)) {
                // The coin page the reader presented goes with its whole stack.
                charge->backReadComic();
            } else if (nav->presentingViewController()) {
                nav->dismissViewControllerAnimated(true);
            }
        } else {
            for (const auto& r : kReturns) {
                if (label == r.label) {
                    popTo(r.index);
                    break;
                }
            }
        }
    }
    kRefreshUserMessage.post();
}
