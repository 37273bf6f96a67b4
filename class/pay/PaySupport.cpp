/*
 * Builds the shared controls of the payment pages and carries an order from its typed amount to a
 * payment channel and back. A page reads its figure with typedAmount, sends it with sendOrder or
 * sendBankOrder, and tests the reply with orderMade or readBankOrder. It then hands the order to
 * WeChat or Alipay and asks sendPayStateCheck for the outcome. The state kept here is the id of
 * the WeChat order under way, which is set together with the application's pay state, and only
 * once WeChat has taken the request. Requests and PendingOrder belong to the page.
 */
#include "class/pay/PaySupport.h"
#include "class/common/LoadMore.h"
#include "class/store/ShelfSession.h"

#include <limits>
#include <utility>

#include "class/common/TopBarView.h"
#include "class/common/Utility.h"
#include "class/pay/ValidatePayStateService.h"
#include "class/model/RecordText.h"
#include "class/model/User.h"
#include "class/service/HttpBaseService.h"
#include "class/pay/VipPayModel.h"
#include "class/pay/VipPayService.h"
#include "class/pay/buyOnLineBankService.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "class/common/AppServices.h"
#include "class/common/OwnedBusyHUDs.h"
#include "platform/foundation/Value.h"
#include "platform/media/Image.h"
#include "platform/sdk/AlipaySdk.h"
#include "platform/sdk/WechatApi.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/View.h"

using namespace platform;

namespace paylook {

Color background() { return Color::rgb255(224, 225, 226); }
Color border() { return Color::rgb255(209, 213, 212); }
Color separator() { return Color::rgb255(232, 232, 232); }
Color payOrange() { return Color::rgb255(247, 72, 8); }

std::shared_ptr<View> whiteBox(const Rect& frame, double radius) {
    auto box = View::create(frame);
    box->setBackgroundColor(Color::white());
    box->layer().cornerRadius = radius;
    box->layer().borderWidth = 1;
    box->layer().borderColor = border();
    return box;
}

std::shared_ptr<View> line(const Rect& frame, const Color& colour) {
    auto l = View::create(frame);
    l->setBackgroundColor(colour);
    return l;
}

// A null parent is allowed: the label is then returned unattached, and the caller must add it.
std::shared_ptr<Label> label(const std::shared_ptr<View>& parent, const Rect& frame, const std::string& text,
                             double fontSize, const Color& colour) {
    auto l = Label::create(frame);
    l->setFont(Font::systemFont(fontSize));
    l->setTextColor(colour);
    l->setText(text);
    if (parent) parent->addSubview(l);
    return l;
}

std::shared_ptr<TopBarView> topBar(const std::shared_ptr<View>& parent, const Rect& frame, const std::string& title,
                                   const std::shared_ptr<TopBarViewDelegate>& delegate) {
    auto bar = TopBarView::initWithFrame(frame);
    bar->setDelegate(delegate);
    if (bar->title()) bar->title()->setText(title);
    if (bar->backBtn()) bar->backBtn()->setHidden(false);
    if (parent) parent->addSubview(bar);
    return bar;
}

// The parent must not be null. The bar is placed from the given height, not from the parent's
// frame, so the two must agree. The button leaves 8 points above and below it: 8 + 45 + 8 = 61.
std::shared_ptr<Button> bottomBar(const std::shared_ptr<View>& parent, double width, double height,
                                  const std::string& title, const Color& colour, const std::shared_ptr<void>& target,
                                  std::function<void()> action) {
    auto bar = View::create(Rect(0, height - 61, width, 61));
    bar->setBackgroundColor(Color::white());
    parent->addSubview(bar);
    auto button = Button::create(Rect(11, 8, width - 22, 45));
    button->setBackgroundColor(colour);
    button->setTitle(title);
    button->setTitleColor(Color::white());
    button->addTarget(target, [action](Control&) {
        if (action) action();
    }, kControlEventTouchUpInside);
    bar->addSubview(button);
    return button;
}

// Positions follow from y and the 50-point height. For y = 50 the icon starts at 57, the title at
// x = 54, and the foot line lies at 99, the row's last point. The mark button is added after the
// icon and title so that it lies over them and takes a tap anywhere in the row.
std::shared_ptr<Button> payRow(const std::shared_ptr<View>& box, double y, const std::string& icon,
                               const std::string& title, long tag, const std::shared_ptr<void>& target,
                               std::function<void(Control&)> action, const std::string& arrow) {
    const double w = box->frame().size.width;
    constexpr double h = 50;
    auto iconView = ImageView::create(Rect(9, y + (h - 36) / 2, 36, 36));
    iconView->setImage(Image::named(icon));
    box->addSubview(iconView);
    label(box, Rect(9 + 36 + 9, y, 200, h), title, 16, Color::black());
    auto mark = Button::create(Rect(0, y, w, h));
    mark->setTag(tag);
    // The button draws no title of its own, so the identifier carries the row's title.
    mark->setAccessibilityIdentifier(title);
    // The check (or arrow) sits at the row's right end.
    mark->setContentHorizontalAlignment(ControlContentHorizontalAlignment::Right);
    mark->setContentEdgeInsets(EdgeInsets{0, 0, 0, 12});
    // Only a row without an arrow gets an image for the selected state, which is what makes a
    // change by toggleMark visible.
    if (arrow.empty()) {
        mark->setImage(Image::named("pay-Noselect"), kControlStateNormal);
        mark->setImage(Image::named("pay-select"), kControlStateSelected);
    } else {
        mark->setImage(Image::named(arrow), kControlStateNormal);
    }
    mark->addTarget(target, std::move(action), kControlEventTouchUpInside);
    box->addSubview(mark);
    box->addSubview(line(Rect(9, y + h - 1, w - 18, 1), separator()));
    return mark;
}

// The three parts touch and take 41 + 83 + 41 = 165 points from x. Both buttons run the same step,
// which tells them apart by tag. The field is returned without text or delegate, so the page has
// to supply them.
std::shared_ptr<TextField> amountStepper(const std::shared_ptr<View>& box, double x, double y,
                                         const std::shared_ptr<void>& target, std::function<void(Control&)> step) {
    auto minus = Button::create(Rect(x, y, 41, 39));
    minus->setImage(Image::named("minus-pay"));
    minus->setTag(payflow::kMinusTag);
    minus->setAccessibilityIdentifier("减少");
    minus->addTarget(target, step, kControlEventTouchUpInside);
    box->addSubview(minus);
    auto field = TextField::create(Rect(x + 41, y, 83, 39));
    field->setTextAlignment(TextAlignment::Center);
    field->setBackgroundColor(Color::pattern(Image::named("pay-number")));
    field->setKeyboardType(KeyboardType::NumberPad);
    field->setReturnKeyType(ReturnKeyType::Done);
    box->addSubview(field);
    auto plus = Button::create(Rect(x + 41 + 83, y, 41, 39));
    plus->setImage(Image::named("pay-add"));
    plus->setTag(payflow::kPlusTag);
    plus->setAccessibilityIdentifier("增加");
    // The step may be moved only here, at its last use; moved earlier, it would leave the minus
    // button without its action.
    plus->addTarget(target, std::move(step), kControlEventTouchUpInside);
    box->addSubview(plus);
    return field;
}

// Tapping a marked row unmarks it, so it is possible that no way is chosen: with tags 1 and 2,
// tapping 1 answers true and clears 2, and tapping 1 again answers false with neither marked. Tags
// without a view under root are passed over.
bool toggleMark(const std::shared_ptr<View>& root, Control& tapped, std::initializer_list<long> tags) {
    const bool now = !tapped.isSelected();
    tapped.setSelected(now);
    for (long t : tags) {
        if (t == tapped.tag()) continue;
        if (auto other = root->viewWithTagAs<Control>(t)) other->setSelected(false);
    }
    return now;
}

void hideTabBar(bool hidden, bool animated) {
    if (auto app = AppServices::shared(); app && app->taviTabBarController())
        app->taviTabBarController()->hideTabBar(hidden, animated);
}

void pageWillAppear(ViewController& page) {
    hideTabBar(true, true);
    if (auto nav = page.navigationController(); nav && !nav->isNavigationBarHidden()) nav->setNavigationBarHidden(true);
}

// A missing user or a user without a name leaves just the prefix.
std::string accountLineText(const std::shared_ptr<User>& user) {
    return "当前账号: " + (user ? user->name().value_or(std::string()) : std::string());
}

}  // namespace paylook

namespace payflow {

// Reads digits up to the first other character, so "12a3" gives 12. With a cap of 100, "999" goes
// 9, 99, 999 and stops there as 100 with capped set; a typed "100" is not capped. Because n is at
// most the cap before each step, a long text cannot overflow as long as cap * 10 + 9 fits in
// int64_t.
int64_t typedAmount(const std::string& text, int64_t cap, bool* capped) {
    if (capped) *capped = false;
    int64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
        if (n > cap) {
            if (capped) *capped = true;
            return cap;
        }
    }
    return n;
}

// The emptied flag counts only while typing: an emptied field shows nothing then, and "0" with the
// unit once typing ends.
std::string amountFieldText(int64_t amount, const std::string& unit, bool typing, bool emptied) {
    if (typing) return emptied ? std::string() : std::to_string(amount);
    return std::to_string(amount) + unit;
}

// An empty replacement, which is how a deletion arrives, passes. The test is per byte, so
// full-width digits are refused.
bool digitsOnly(const std::string& replacement) {
    for (char c : replacement)
        if (c < '0' || c > '9') return false;
    return true;
}

namespace {
std::string& wechatOrderUnderWay() {
    static std::string order;  // main thread only
    return order;
}
}  // namespace

// The package argument, when given, wins over the order's own, even if it is empty.
bool sendWechatPay(const VipPayModel& order, const std::optional<std::string>& package) {
    if (!WechatApi::isWXAppInstalled()) return false;
    WechatPayReq req;
    req.openID = textOf(order.appid);
    req.partnerId = textOf(order.partnerid);
    req.prepayId = textOf(order.prepayid);
    req.nonceStr = textOf(order.noncestr);
    // The two casts keep the low 32 bits: 1700000000 stays as it is, and a value above 2147483647
    // turns negative in the first cast and is restored by the second.
    req.timeStamp = static_cast<uint32_t>(static_cast<int32_t>(order.timestamp.integerValue()));
    req.package = package ? *package : textOf(order.package);
    req.sign = textOf(order.sign);
    // The returning URL belongs to WeChat, but only when the request went out.
    if (WechatApi::sendReq(req)) {
        wechatOrderUnderWay() = textOf(order.orderid);
        if (auto app = AppServices::shared()) app->setPaState(2);
    }
    // True says that WeChat is installed, not that the request went out; after a failed send the
    // kept order id and pay state are unchanged.
    return true;
}

// Reading and clearing are one step, so a second call answers an empty string until another
// request is sent.
std::string takeWechatOrder() { return std::exchange(wechatOrderUnderWay(), std::string()); }

// False covers two cases: a result for another order leaves pending untouched, while an unpaid
// result for this order clears it. On true pending is kept, since its id is still needed for the
// pay-state check.
bool wechatResultIsMine(PendingOrder& pending, const WechatPayResult& result) {
    if (!pending.waitsFor("wechat") || result.orderId != pending.id) return false;
    if (result.paid) return true;
    pending.clear();
    return false;
}

// Only state 2, the one sendWechatPay sets, is reset, so a state set by another flow survives a
// page's leaving.
void wechatPaymentAbandoned() {
    if (auto app = AppServices::shared(); app && app->paState() == 2) app->setPaState(0);
}

void showBusy(OwnedBusyHUDs& busy, const std::string& text) { busy.show(text); }

void closeBusy(OwnedBusyHUDs& busy) { busy.close(); }

// Every field is set before the request starts. The page should keep the returned service: it
// needs the pointer to recognise the reply and to drop the request when it goes away.
std::shared_ptr<VipPayService> sendOrder(OwnedBusyHUDs& busy, const std::string& product, int64_t productNum, const std::string& way,
                                         const std::string& rmb, const std::shared_ptr<HttpBaseServiceDelegate>& d) {
    showBusy(busy, "正在请求支付");
    auto order = VipPayService::init();
    order->setProduct(product);
    order->setProduct_num(productNum);
    order->setWay(way);
    order->setRmb(rmb);
    order->setLogin(loginInUse());
    order->asynchronousRequestWithDelegate(d);
    return order;
}

std::shared_ptr<buyOnLineBankService> sendBankOrder(OwnedBusyHUDs& busy, const std::string& product, int64_t productNum,
                                                    const std::string& rmb,
                                                    const std::shared_ptr<HttpBaseServiceDelegate>& d) {
    showBusy(busy, "正在请求支付");
    auto order = buyOnLineBankService::init();
    order->setProduct(product);
    order->setProduct_num(productNum);
    order->setRmb(rmb);
    order->setWay(std::string("alipay"));
    order->setCome_from(std::string("kuv"));
    order->setContact(std::string());
    order->setLogin(loginInUse());
    order->asynchronousRequestWithDelegate(d);
    return order;
}

std::shared_ptr<ValidatePayStateService> sendPayStateCheck(OwnedBusyHUDs& busy, const std::string& orderId,
                                                           const std::shared_ptr<HttpBaseServiceDelegate>& d) {
    showBusy(busy, "正在检查支付结果");
    auto check = ValidatePayStateService::init();
    check->setOrderID(orderId);
    check->setLogin(loginInUse());
    check->asynchronousRequestWithDelegate(d);
    return check;
}

// Only stateCode -1 counts as a refusal. Any other code leaves refused false, so a caller must
// also check that url is not empty before opening it.
BankOrder readBankOrder(const Value& reply) {
    const Value& d = reply["data"];
    BankOrder order;
    order.refused = d["stateCode"].integerValue() == -1;
    order.message = textOf(d["message"]);
    // A refusal is never an empty notice: without the service's words it is said as the failure.
    if (order.refused) order.message = LoadMore::failureText(order.message);
    order.url = textOf(d["returnData"]["url"]);
    order.orderId = textOf(d["returnData"]["order_id"]);
    return order;
}

// The callbacks are copied into the closure because the result arrives after this call has
// returned. 9000 is Alipay's code for a completed payment; any other status goes to failed. The
// second argument names the URL scheme through which Alipay returns to the app.
void payWithAlipay(const std::string& orderText, std::function<void()> paid,
                   std::function<void(const std::string&)> failed) {
    AlipaySdk::defaultService().payOrder(orderText, "quenlopay", [paid, failed](const Value& result) {
        if (result["resultStatus"].integerValue() == 9000) {
            if (paid) paid();
            return;
        }
        const std::string memo = textOf(result["memo"]);
        if (failed) failed(memo.empty() ? "支付失败" : memo);
    });
}

bool orderMade(const HttpBaseService& order, const Value& reply) {
    return order.acknowledged(reply) && RecordText::wholeNumberOf(reply["data"]["stateCode"]) == 1;
}

// Any other code, such as 0, leaves the payment undecided, and the page goes on waiting.
bool isConclusive(int64_t stateCode) { return stateCode == 2 || stateCode == 1; }

void alert(const std::string& message) { Utility::requestAlertMessage_withTtle_withDelegate(message, "提示", {}); }

// A number 42 becomes "42". A value that is neither text nor number becomes empty, which the order
// code reads as absent: a PendingOrder with an empty id waits for no channel.
std::string textOf(const Value& v) {
    if (v.isText()) return v.text();
    if (v.isNumber()) return v.stringValue();
    return std::string();
}

}  // namespace payflow
