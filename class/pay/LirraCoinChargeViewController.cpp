/*
 * Turns an amount typed or stepped on screen into an order, then follows that order to an answer.
 * The amount lives in month_Num_ and the chosen channel in pState_; the labels and the order sent
 * are derived from them. Order, bank and pay-state requests all answer to one delegate method,
 * which sorts replies by service type. Alipay and WeChat orders are remembered in pending_ until a
 * conclusive pay state clears them, while a bank order goes straight to a web page. The view must
 * be loaded before amounts are redrawn or an order is sent, since those steps use the controls
 * built there.
 */
#include "class/pay/LirraCoinChargeViewController.h"

#include "class/common/AppGlobalData.h"
#include "class/common/Utility.h"
#include "class/model/User.h"
#include "class/pay/CashierViewController.h"
#include "class/pay/ValidatePayStateService.h"
#include "class/pay/VipPayModel.h"
#include "class/pay/VipPayService.h"
#include "class/pay/buyOnLineBankService.h"
#include "class/pay/vipWebViewController.h"
#include "class/common/AppServices.h"
#include "class/common/Notices.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"

using namespace platform;

namespace {

// Told when an order request fails or its reply holds nothing payable. The other text is for a
// pay-state check that failed or gave an answer this page does not handle, so the user is not told
// the payment itself failed.
constexpr const char* kRequestFailed = "请求失败,请重新尝试";
constexpr const char* kNetworkDelay = "网络延迟，请退出后再登录尝试…";

}  // namespace

// Observers are removed by raw this because self() cannot be used once destruction has begun. The
// WeChat side is told only when an order of that channel is still waiting here.
LirraCoinChargeViewController::~LirraCoinChargeViewController() {
    NotificationCenter::defaultCenter().removeObserver(this);
    if (pending_.waitsFor("wechat")) payflow::wechatPaymentAbandoned();
    payflow::dropRequest(payService);
    payflow::dropRequest(onlineService);
    payflow::dropRequest(payStatesService);
}

// Needs the page to be owned by a shared_ptr already, so it must not be called from a constructor
// or the destructor.
std::shared_ptr<LirraCoinChargeViewController> LirraCoinChargeViewController::self() {
    return std::static_pointer_cast<LirraCoinChargeViewController>(shared_from_this());
}

void LirraCoinChargeViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    user_ = AppGlobalData::shareAppGlobalData()->user();
    // The opening amount is 10 yuan, which coins() turns into 10 * 10 * 10 = 1000 coins.
    // month_Price_ stays at 10 afterwards, so the coin count follows month_Num_ alone.
    month_Num_ = 10;
    month_Price_ = 10;
    const Rect screen = Screen::mainScreen().bounds();
    const double W = screen.size.width, H = screen.size.height;
    auto v = view();
    v->setBackgroundColor(paylook::background());
    auto me = self();

    topNav = paylook::topBar(v, Rect(0, 0, W, 64), kTitle, me);
    accountLine_ = paylook::label(v, Rect(16, 78, W - 32, 22), paylook::accountLineText(user_), 16,
                                  Utility::colorWithHexString("949494"));

    auto amountBox = paylook::whiteBox(Rect(5, 114, W - 10, 88));
    v->addSubview(amountBox);
    paylook::label(amountBox, Rect(9, 0, 150, 38), "充值金额:", 16, Color::lightGray());
    amountBox->addSubview(paylook::line(Rect(0, 38, W - 10, 1), paylook::border()));
    // The callbacks below hold the page weakly: the page owns the controls that keep them, and a
    // strong capture would form a cycle that stops the page from ever being destroyed.
    std::weak_ptr<LirraCoinChargeViewController> weak = me;
    numbertextField = paylook::amountStepper(amountBox, 19, 43, me, [weak](Control& sender) {
        if (auto page = weak.lock()) page->clickNumberAction(sender);
    });
    numbertextField->setDelegate(std::static_pointer_cast<TextFieldDelegate>(me));
    coinNumLabel = paylook::label(v, Rect(5, 202, 250, 50), "", 16, Utility::colorWithHexString("949494"));
    // Must come after both the field and the coin label exist, as it writes to each of them
    // without a null check.
    redrawAmounts(true);

    auto channelBox = paylook::whiteBox(Rect(5, 252, W - 10, 188));
    v->addSubview(channelBox);
    paylook::label(channelBox, Rect(9, 0, W - 10, 38), "选择支付方式", 16, Color::rgb255(134, 135, 136));
    channelBox->addSubview(paylook::line(Rect(0, 37, W - 10, 1), paylook::separator()));
    // One handler serves the three rows; selectPayMothd tells them apart by the tag given to each
    // row.
    auto select = [weak](Control& sender) {
        if (auto page = weak.lock()) page->selectPayMothd(sender);
    };
    paylook::payRow(channelBox, 38, "aliay", "支付宝支付", kAlipayTag, me, select);
    paylook::payRow(channelBox, 88, "what_pay", "微信支付", kWechatTag, me, select);
    paylook::payRow(channelBox, 138, "online_pay", "网银支付", kBankTag, me, select);

    nextButton = paylook::bottomBar(v, W, H, "下一步", paylook::payOrange(), me, [weak] {
        if (auto page = weak.lock()) page->clickImmediatelyPay();
    });

    auto& center = NotificationCenter::defaultCenter();
    kWechatPayNot.observe(me, [weak](const WechatPayResult& result) {
        if (auto page = weak.lock()) page->pushIknow(result);
    });
    // The field is passed as the notification's object, so edits in other text fields do not
    // change this page's amount.
    center.addObserver(me, kTextFieldTextDidChangeNotification, [weak](const Notification&) {
        if (auto page = weak.lock()) page->textFieldChanged();
    }, numbertextField.get());
    auto swipe = SwipeGestureRecognizer::create([weak](GestureRecognizer&) {
        if (auto page = weak.lock()) page->numbertextField->resignFirstResponder();
    });
    swipe->setDirection(kSwipeDirectionDown);
    v->addGestureRecognizer(swipe);
}

void LirraCoinChargeViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    paylook::pageWillAppear(*this);
    // Another account may have logged in while the page lay under others: the line names the one paying.
    if (accountLine_) accountLine_->setText(paylook::accountLineText(user_));
}

// Leaving may release the last owner of this page while the method is still running; keep holds it
// until the return.
void LirraCoinChargeViewController::backLastPage() {
    auto keep = shared_from_this();
    if (bType_ == 0) {
        if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
        return;
    }
    backReadComic();
}

// The presented navigation controller is tried first, since dismissing it takes the page with it.
// A page presented without one dismisses itself, and if neither was presented nothing happens.
void LirraCoinChargeViewController::backReadComic() {
    auto nav = navigationController();
    if (nav && nav->presentingViewController()) nav->dismissViewControllerAnimated(true);
    else if (presentingViewController()) dismissViewControllerAnimated(true);
}

// Pass false when the field already shows the right text, as textFieldChanged does after its own
// check; the coin label is rewritten either way.
void LirraCoinChargeViewController::redrawAmounts(bool field) {
    coinNumLabel->setText(text::format("蓝蛟币数量: %ld蓝蛟币", {coins()}));
    if (field) numbertextField->setText(payflow::amountFieldText(month_Num_, "元", numbertextField->isEditing()));
}

// The steps differ: from 10, minus gives 9 and plus gives 20. Minus does nothing below 2, so
// stepping down stops at 1, and plus is clamped, so 49995 becomes 50000 rather than 50005.
void LirraCoinChargeViewController::clickNumberAction(Control& sender) {
    if (sender.tag() == payflow::kMinusTag) {
        if (month_Num_ >= 2) --month_Num_;
    } else if (sender.tag() == payflow::kPlusTag) {
        month_Num_ = std::min(kMaxYuan, month_Num_ + 10);
    } else {
        return;
    }
    redrawAmounts(true);
}

// Runs after each edit. With 60000 typed, month_Num_ becomes 50000, the field is rewritten to
// match and the label shows 5000000 coins. An emptied field is flagged to amountFieldText
// separately from a typed amount.
void LirraCoinChargeViewController::textFieldChanged() {
    const std::string typed = numbertextField->text();
    month_Num_ = payflow::typedAmount(typed, kMaxYuan);
    // The field shows the amount that will be ordered: above the cap the cap, never digits beside it.
    const std::string shown =
        payflow::amountFieldText(month_Num_, "元", numbertextField->isEditing(), typed.empty());
    // Text that already matches is left alone, so ordinary typing is not overwritten at each key.
    if (shown != typed) numbertextField->setText(shown);
    redrawAmounts(false);
}

// The amount does not change here or at the end of editing; the redraw only switches the field's
// form, which depends on isEditing().
void LirraCoinChargeViewController::textFieldDidBeginEditing(TextField& tf) {
    if (&tf == numbertextField.get()) redrawAmounts(true);
}

void LirraCoinChargeViewController::textFieldDidEndEditing(TextField& tf) {
    if (&tf == numbertextField.get()) redrawAmounts(true);
}

// An edit is accepted or refused whole: pasting "12a" changes nothing instead of leaving "12".
bool LirraCoinChargeViewController::textField_shouldChangeCharactersInRange_replacementString(TextField&, TextRange,
                                                                                               const std::string& s) {
    return payflow::digitsOnly(s);
}

bool LirraCoinChargeViewController::textFieldShouldReturn(TextField& tf) {
    tf.resignFirstResponder();
    return true;
}

void LirraCoinChargeViewController::selectPayMothd(Control& sender) {
    const long tag = sender.tag();
    if (tag < kAlipayTag || tag > kBankTag) return;
    // toggleMark gets all three tags so that the rows act as one group, and its result says
    // whether the tapped row is now chosen.
    const bool on = paylook::toggleMark(view(), sender, {kAlipayTag, kWechatTag, kBankTag});
    // Tags 3451, 3452 and 3453 become 1, 2 and 3, the cases clickImmediatelyPay switches on.
    // Unchoosing gives -1, and the initial 0 also means no channel; both end in its default case.
    pState_ = on ? static_cast<int32_t>(tag - kAlipayTag + 1) : -1;
}

void LirraCoinChargeViewController::clickImmediatelyPay() {
    numbertextField->resignFirstResponder();
    // The coin count and the yuan text are taken from the same month_Num_, so the two figures in
    // the order agree: 20 yuan goes out with 2000 coins.
    const int64_t coinCount = coins();
    const std::string yuan = std::to_string(month_Num_);
    if (coinCount == 0) return payflow::alert("您没有输入数量,请输入后重试");
    if (yuan == "0") return payflow::alert("您没有输入金额,请输入后重试");
    switch (pState_) {
    case 3: onLineBankPayProduct_num_Rmb(coinCount, yuan); break;
    case 2: payServiceDataProduct_product_num_Way_Rmb("coin", coinCount, "wechat", yuan); break;
    case 1: payServiceDataProduct_product_num_Way_Rmb("coin", coinCount, "alipay", yuan); break;
    default: payflow::alert("您木有选择支付方式"); break;
    }
}

// An earlier order request is dropped before its slot is reused, so one such request is followed
// at a time. pending_ is left as it is until the new order's reply yields something to pay.
void LirraCoinChargeViewController::payServiceDataProduct_product_num_Way_Rmb(const std::string& product,
                                                                               int64_t productNum,
                                                                               const std::string& way,
                                                                               const std::string& rmb) {
    payflow::dropRequest(payService);
    payService = payflow::sendOrder(busyHUDs_, product, productNum, way, rmb,
                                    std::static_pointer_cast<HttpBaseServiceDelegate>(self()));
}

// Bank orders have their own slot and never set pending_; their order id travels to the web page
// with the address.
void LirraCoinChargeViewController::onLineBankPayProduct_num_Rmb(int64_t productNum, const std::string& rmb) {
    payflow::dropRequest(onlineService);
    onlineService = payflow::sendBankOrder(busyHUDs_, "coin", productNum, rmb,
                                    std::static_pointer_cast<HttpBaseServiceDelegate>(self()));
}

void LirraCoinChargeViewController::pushIknow(const WechatPayResult& result) {
    // Only this page's WeChat order is checked; another page's payment is not this page's news.
    if (payflow::wechatResultIsMine(pending_, result)) checkPayStatesOrderID(pending_.id);
}

// An empty id returns before the drop, so it does not disturb a check already running.
void LirraCoinChargeViewController::checkPayStatesOrderID(const std::string& orderId) {
    if (orderId.empty()) return;
    payflow::dropRequest(payStatesService);
    payStatesService = payflow::sendPayStateCheck(busyHUDs_, orderId,
                                    std::static_pointer_cast<HttpBaseServiceDelegate>(self()));
}

void LirraCoinChargeViewController::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                                         const std::optional<HttpError>& error) {
    // Comes before every return below, so the busy display also closes for errors and for replies
    // that are then ignored.
    payflow::closeBusy(busyHUDs_);
    auto keep = shared_from_this();
    // An order or pay state asked for an account that has logged out since is that account's: its
    // cashier, payment channel or bank page is not shown to the one logged in now, whose page stays
    // as it is for a payment of its own.
    if (service && !service->sentForAccountInUse()) return;
    // Cast before the error is looked at, because the failure text depends on whether a check or
    // an order was asked for.
    auto check = std::dynamic_pointer_cast<ValidatePayStateService>(service);
    if (error) {
        payflow::alert(check ? kNetworkDelay : kRequestFailed);
        return;
    }
    if (check) {
        handlePayState(*check);
    } else if (auto bank = std::dynamic_pointer_cast<buyOnLineBankService>(service)) {
        const auto order = payflow::readBankOrder(bank->data());
        // A refusal shows the server's own message; a reply that is not refused but has no address
        // gets the general failure text.
        if (order.refused) return payflow::alert(order.message);
        if (order.url.empty()) return payflow::alert(kRequestFailed);
        auto web = vipWebViewController::initWithUrl_order_id(order.url, order.orderId);
        if (auto nav = navigationController()) nav->pushViewController(web, true);
    } else if (auto order = std::dynamic_pointer_cast<VipPayService>(service)) {
        handleOrderReply(*order);
    }
}

void LirraCoinChargeViewController::handleOrderReply(VipPayService& order) {
    const Value& reply = order.data();
    // An order the server did not plainly make has nothing to pay.
    if (!payflow::orderMade(order, reply)) return payflow::alert(kRequestFailed);
    const Value& r = reply["data"]["returnData"];
    if (pState_ == 2) {
        auto model = VipPayModel::initWithWechatDictionary(r);
        // Without an id the payment could not be checked later, so such an order is not handed to
        // WeChat.
        const std::string id = payflow::textOf(model->orderid);
        if (id.empty()) return payflow::alert(kRequestFailed);
        if (!payflow::sendWechatPay(*model)) return payflow::alert("检测到您的手机未安装微信app");
        // Recorded only after WeChat took the order; when it could not be sent, an order already
        // waiting keeps its place.
        pending_ = {id, "wechat", order.product_num(), order.rmb().value_or(std::string())};
        return;
    }
    auto model = VipPayModel::initWithAliDictionary(r);
    const std::string orderText = payflow::textOf(model->message);
    const std::string id = payflow::textOf(model->out_trade_no);
    // Both are needed: the text to start the payment and the id to ask about it afterwards.
    if (orderText.empty() || id.empty()) return payflow::alert(kRequestFailed);
    // Set before Alipay is started, so its callbacks find this order in pending_. The figures come
    // from the order itself, not from the field.
    pending_ = {id, "alipay", order.product_num(), order.rmb().value_or(std::string())};
    std::weak_ptr<LirraCoinChargeViewController> weak = self();
    payflow::payWithAlipay(
        orderText,
        [weak, id] {
            // The id is captured by value because pending_ may hold a newer order by the time
            // Alipay answers.
            if (auto page = weak.lock()) page->checkPayStatesOrderID(id);
        },
        [weak, id](const std::string& text) {
            auto page = weak.lock();
            if (!page) return;
            // Only this order is forgotten; a late failure must not clear one placed after it.
            if (page->pending_.id == id) page->pending_.clear();
            payflow::alert(text);
        });
}

void LirraCoinChargeViewController::handlePayState(ValidatePayStateService& check) {
    const int64_t state = check.stateCode();
    const std::string orderId = check.orderID().value_or(std::string());
    // What the checked order was for: the pending order's figures, the page's own only for an order it
    // no longer waits for.
    const bool ours = !orderId.empty() && pending_.id == orderId;
    // If 20 yuan were ordered and the field was then changed to 50, the cashier still gets 20 yuan
    // and 2000 coins.
    const std::string yuan = ours ? pending_.rmb : std::to_string(month_Num_);
    const int64_t ordered = ours ? pending_.productNum : coins();
    // Must follow the two reads above, since clearing wipes the figures they take. An inconclusive
    // state keeps the order so that it can be checked again.
    if (payflow::isConclusive(state) && ours) pending_.clear();
    switch (state) {
    case ValidatePayStateService::kStatePaid: {
        // An order of the account that logged out, paid and checked after another logged in: its
        // cashier is not the next account's to see; the page stays as it is for a payment of its own.
        if (!ValidatePayStateService::paidReplyIsForAccountInUse(check.data(), check)) break;
        // The account is updated before the cashier opens. The result is not consulted: a paid
        // reply without an account record leaves the account untouched, yet the cashier is still
        // shown.
        ValidatePayStateService::updateUserWithPaidReply(check.data(), check);
        auto cashier = CashierViewController::init();
        cashier->set_orderId(orderId);
        cashier->setIsCoin(true);
        cashier->setPageState(pageState_);
        // Despite its name this carries yuan, while the coin count goes through setCionNumber:
        // "20" and "2000" for a 20 yuan order.
        cashier->setMonthNum(yuan);
        cashier->setCionNumber(std::to_string(ordered));
        if (auto nav = navigationController()) nav->pushViewController(cashier, true);
        break;
    }
    case ValidatePayStateService::kStateNotPaid: payflow::alert("您还没有支付哦"); break;
    case ValidatePayStateService::kStateFailed: payflow::alert("支付失败"); break;
    // Reached by states with no case here, such as the unreadable one stateCodeOf gives for
    // "2abc". A missing state does not land here, as it counts as not paid.
    default: payflow::alert(kNetworkDelay); break;
    }
}
