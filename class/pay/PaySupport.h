#pragma once
// What the payment pages share: their look (grey page, white bordered boxes, pay-way rows with a mark
// button, the bottom bar with its one orange button), typed amounts, the pending order a page waits
// for, and the hand-over of an order to the WeChat and Alipay payment SDKs.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "class/common/Notices.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/Geometry.h"

namespace platform {
class Button;
class Control;
class Label;
class TextField;
class View;
class ViewController;
class Value;
}  // namespace platform
class HttpBaseService;
class HttpBaseServiceDelegate;
class OwnedBusyHUDs;
class TopBarView;
class User;
class TopBarViewDelegate;
class ValidatePayStateService;
class VipPayModel;
class VipPayService;
class buyOnLineBankService;

namespace paylook {

platform::Color background();  // RGB 224, 225, 226
platform::Color border();      // RGB 209, 213, 212
platform::Color separator();   // RGB 232, 232, 232
platform::Color payOrange();   // RGB 247, 72, 8

// A white box with the given corner radius and the 1-point border.
std::shared_ptr<platform::View> whiteBox(const platform::Rect& frame, double radius = 5);
// A 1-point line.
std::shared_ptr<platform::View> line(const platform::Rect& frame, const platform::Color& colour);
// A label in the system font of the size, added to the parent.
std::shared_ptr<platform::Label> label(const std::shared_ptr<platform::View>& parent, const platform::Rect& frame,
                                       const std::string& text, double fontSize, const platform::Color& colour);
// The account line of a payment page: "当前账号: " and the account's name.
std::string accountLineText(const std::shared_ptr<User>& user);
// The top bar of a payment page: titled, back button shown, the page as delegate.
std::shared_ptr<TopBarView> topBar(const std::shared_ptr<platform::View>& parent, const platform::Rect& frame,
                                   const std::string& title, const std::shared_ptr<TopBarViewDelegate>& delegate);
// The white bar of 61 points at the foot of the parent holding one full-width button; returns it.
std::shared_ptr<platform::Button> bottomBar(const std::shared_ptr<platform::View>& parent, double width,
                                            double height, const std::string& title, const platform::Color& colour,
                                            const std::shared_ptr<void>& target,
                                            std::function<void()> action);
// A 50-point pay-way row: icon, title, and a mark button over the whole row carrying the tag (check
// image at its right end, "pay-Noselect" / "pay-select"); a foot line inset 9 points. Returns the mark
// button; with `arrow` the row shows that image instead and the button only opens.
std::shared_ptr<platform::Button> payRow(const std::shared_ptr<platform::View>& box, double y, const std::string& icon,
                                         const std::string& title, long tag, const std::shared_ptr<void>& target,
                                         std::function<void(platform::Control&)> action,
                                         const std::string& arrow = "");
// The minus button, the amount field on "pay-number" and the plus button side by side from x;
// minus carries tag 7890, plus 7891. Returns the field.
std::shared_ptr<platform::TextField> amountStepper(const std::shared_ptr<platform::View>& box, double x, double y,
                                                  const std::shared_ptr<void>& target,
                                                  std::function<void(platform::Control&)> step);
// Marks the tapped pay-way button (flipping it) and clears the others of `tags`; answers the tapped
// button's new state.
bool toggleMark(const std::shared_ptr<platform::View>& root, platform::Control& tapped,
                std::initializer_list<long> tags);
void hideTabBar(bool hidden, bool animated);
// A page coming on screen: the tab bar goes (animated) and so does the navigation bar of the stack it
// is in, since the page brings its own top bar.
void pageWillAppear(platform::ViewController& page);

}  // namespace paylook

namespace payflow {

constexpr long kMinusTag = 7890;
constexpr long kPlusTag = 7891;

// A typed amount: digits only, at most `cap`; 0 for a text without leading digits. What does not
// fit is clamped, so a pasted "-5" reads 0 and a long run of nines reads the cap. `capped` tells
// whether the figure typed was above the cap: the page then shows the cap, the figure it will order.
int64_t typedAmount(const std::string& text, int64_t cap, bool* capped = nullptr);
// Whether an edit of the amount field keeps it to digits (the number pad's only keys).
bool digitsOnly(const std::string& replacement);
// What an amount field shows for the figure it orders: "<amount><unit>" while nobody types in it; the
// bare digits while the person does, so what is typed goes after the figure and never behind its unit
// ("50000元12" would show a figure that is not the one ordered); a field emptied while typing stays
// empty. After every edit the field is set to this text whenever it reads otherwise (digits past the
// cap, a leading zero).
std::string amountFieldText(int64_t amount, const std::string& unit, bool typing, bool emptied = false);

// The order a page waits for: its id, the channel it was paid through ("wechat", "alipay") and what was
// ordered (the order's "product_num": coins or months, and its "rmb" in yuan). The cashier shows what
// was ordered and paid, whatever the page's fields say by the time the payment is confirmed.
struct PendingOrder {
    std::string id;
    std::string way;
    int64_t productNum = 0;
    std::string rmb;
    bool waitsFor(const std::string& channel) const { return !id.empty() && way == channel; }
    void clear() { *this = PendingOrder{}; }
};

// The orders and the pay-state check as the paying pages send them, each a new request sent in the
// background to the delegate under the busy HUD of its text.
std::shared_ptr<VipPayService> sendOrder(OwnedBusyHUDs& busy, const std::string& product, int64_t productNum, const std::string& way,
                                         const std::string& rmb, const std::shared_ptr<HttpBaseServiceDelegate>& d);
std::shared_ptr<buyOnLineBankService> sendBankOrder(OwnedBusyHUDs& busy, const std::string& product, int64_t productNum,
                                                    const std::string& rmb,
                                                    const std::shared_ptr<HttpBaseServiceDelegate>& d);
std::shared_ptr<ValidatePayStateService> sendPayStateCheck(OwnedBusyHUDs& busy, const std::string& orderId,
                                                           const std::shared_ptr<HttpBaseServiceDelegate>& d);

// The online-bank order reply: refused (with the server's text), or the bank page's address and the
// order id (an empty address: no order).
struct BankOrder {
    bool refused = false;
    std::string message, url, orderId;
};
BankOrder readBankOrder(const platform::Value& reply);

// Hands an Alipay order text to the Alipay SDK; `paid` hears a paid result, `failed` the text to show
// (the SDK's memo, else "支付失败").
void payWithAlipay(const std::string& orderText, std::function<void()> paid,
                   std::function<void(const std::string&)> failed);

// A WeChat pay request built from the order record (package as given) and sent; answers false when
// WeChat is not installed. On sending, the application delegate routes the return to WeChat.
// The order id is kept as the WeChat payment under way (one at a time), so its result can name it.
bool sendWechatPay(const VipPayModel& order, const std::optional<std::string>& package = std::nullopt);
// The order of the WeChat payment under way, forgotten as it is taken (the result's, when it comes).
std::string takeWechatOrder();
// A paying page's answer to a WeChat result: only the page whose order it is answers. A paid order is
// to be checked (true); a cancelled or refused one ends the page's wait for it.
bool wechatResultIsMine(PendingOrder& pending, const WechatPayResult& result);
// A paying page going away ends a WeChat payment that never answered: the returning URLs go to the
// login and share flows again.
void wechatPaymentAbandoned();

// The application delegate's busy HUD with the text, owned by the page that shows it, and its end.
void showBusy(OwnedBusyHUDs& busy, const std::string& text);
void closeBusy(OwnedBusyHUDs& busy);

// The paying pages' one-button notice: the text under the title "提示", answered by nobody.
void alert(const std::string& message);

// Cancels a request the page holds and forgets it; its reply can no longer arrive.
template <class Request>
void dropRequest(std::shared_ptr<Request>& request) {
    if (!request) return;
    request->setDelegate({});
    request->cancelRequest();
    request.reset();
}

// Whether an order reply is the service's plain word that it made the order: a 2xx answer whose "code"
// is the integer 1 (`acknowledged`) and whose "data"."stateCode" is the whole number 1. Only such an
// order is handed to a payment channel, where the person pays real money for it.
bool orderMade(const HttpBaseService& order, const platform::Value& reply);

// The pay-state reply's stateCode as a conclusive outcome: 2 paid and 1 failed end the wait.
bool isConclusive(int64_t stateCode);

// The value as the text the server sent: a text unchanged, a number's decimal text, else empty.
std::string textOf(const platform::Value& v);

}  // namespace payflow
