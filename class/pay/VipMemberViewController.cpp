/*
 * Sells VIP months: the user sets a number, marks a pay way and taps pay, and clickImmediatelyPay
 * sends one of three kinds of request. Replies all arrive in requestDidFinishWithService_andError,
 * which tells them apart by service type. A coin purchase is settled by its own reply, or by
 * asking the account when that reply is lost. Alipay and WeChat orders are remembered in pending_
 * and count as paid only after a pay-state check says so; a bank order opens a web page.
 * month_Num_ and pState_ carry the choice between the controls, the price line and the order.
 */
#include "class/pay/VipMemberViewController.h"

#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/common/Utility.h"
#include "class/model/User.h"
#include "class/pay/CashierViewController.h"
#include "class/pay/InputPhoneNumberViewController.h"
#include "class/pay/LostSpend.h"
#include "class/pay/LirraCoinChargeViewController.h"
#include "class/pay/ValidatePayStateService.h"
#include "class/pay/VipPayModel.h"
#include "class/pay/VipPayService.h"
#include "class/pay/buyOnLineBankService.h"
#include "class/pay/buyVipCionService.h"
#include "class/pay/vipWebViewController.h"
#include "class/common/AppServices.h"
#include "class/common/Notices.h"
#include "class/service/ServiceWords.h"
#include "class/service/SpendLedger.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"

using namespace platform;

namespace {

// The fallback wording for failed requests, for orders that lack an id, order text or address, and
// for refusals in which the service gives no words of its own.
constexpr const char* kRequestFailed = "请求失败,请重新尝试";

}  // namespace

VipMemberViewController::~VipMemberViewController() {
    NotificationCenter::defaultCenter().removeObserver(this);
    // A WeChat payment still awaited has no page left to hear its result, so payflow is told
    // before the requests go.
    if (pending_.waitsFor("wechat")) payflow::wechatPaymentAbandoned();
    // Each request has this page as its delegate, so all four are dropped together with it.
    payflow::dropRequest(payService);
    payflow::dropRequest(cionSevice);
    payflow::dropRequest(onlineService);
    payflow::dropRequest(payStatesService);
}

// Needs the page to be owned by a shared_ptr already, so it cannot be used in the constructor or
// the destructor.
std::shared_ptr<VipMemberViewController> VipMemberViewController::self() {
    return std::static_pointer_cast<VipMemberViewController>(shared_from_this());
}

void VipMemberViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // -1 means that no pay way is marked. Otherwise the value is the position in selectPayMothd's
    // tag table: 0 coins, 1 Alipay, 2 WeChat, 3 bank.
    pState_ = -1;
    user_ = AppGlobalData::shareAppGlobalData()->user();
    const Rect screen = Screen::mainScreen().bounds();
    const double W = screen.size.width, H = screen.size.height;
    auto v = view();
    v->setBackgroundColor(paylook::background());
    auto me = self();
    // Handlers and observers below hold the page weakly, since its own controls keep them; a
    // strong capture would keep the page alive for good.
    std::weak_ptr<VipMemberViewController> weak = me;
    topNav = paylook::topBar(v, Rect(0, 0, W, 64), kTitle, me);

    // Fills the space between the 64-point top bar and the 61-point pay bar. The content is 100
    // points taller than the frame, so it can always scroll: a height of 667 gives a frame of 542
    // and a content of 642.
    bgScrollView = ScrollView::create(Rect(0, 64, W, H - 64 - 61));
    bgScrollView->setContentSize(Size(W, H + 100 - 64 - 61));
    bgScrollView->setDelegate(me);
    v->addSubview(bgScrollView);
    const Color grey = Utility::colorWithHexString("949494");
    accountLine_ = paylook::label(bgScrollView, Rect(16, 14, W - 32, 22), paylook::accountLineText(user_), 16, grey);

    // Months and the total.
    auto top = paylook::whiteBox(Rect(5, 50, W - 10, 121));
    bgScrollView->addSubview(top);
    const double bw = W - 10;
    top->addSubview(paylook::line(Rect(0, 60, bw, 1), paylook::border()));
    paylook::label(top, Rect(9, 0, 90, 60), "开通时长:", 16, Color::black());
    // The stepper's buttons report to clickNumberAction, which tells them apart by tag, and the
    // field it returns reports typing through textFieldChanged. Both routes write month_Num_.
    numbertextField = paylook::amountStepper(top, bw - 30 - 165, 10, me, [weak](Control& sender) {
        if (auto page = weak.lock()) page->clickNumberAction(sender);
    });
    numbertextField->setText(std::to_string(month_Num_));
    numbertextField->setDelegate(std::static_pointer_cast<TextFieldDelegate>(me));
    paylook::label(top, Rect(bw - 26, 0, 20, 60), "月", 16, Color::rgb255(129, 130, 131));
    paylook::label(top, Rect(9, 61, 90, 60), "总金额", 16, Color::black());
    moneyLabel = paylook::label(top, Rect(bw - 30 - 150, 61, 150, 60), "", 16, Color::black());
    moneyLabel->setTextAlignment(TextAlignment::Right);
    moneyLabel->setAttributedText(CashierViewController::fontColorAction_company(std::to_string(month_Price_), "元"));

    // Pay ways.
    auto status = AppGlobalData::shareAppGlobalData()->appStatus();
    // The phone row is left out only when the status says is_month is 1; with no status loaded it
    // is shown.
    const bool phoneRow = !status || status->is_month() != 1;
    // The height follows the rows: a 38-point heading plus 50 for each, so five rows give 288 and
    // four give 238.
    auto box = paylook::whiteBox(Rect(5, 181, bw, phoneRow ? 288 : 238));
    bgScrollView->addSubview(box);
    paylook::label(box, Rect(9, 0, bw, 38), "选择支付方式", 16, Color::rgb255(134, 135, 136));
    box->addSubview(paylook::line(Rect(0, 37, bw, 1), paylook::separator()));
    auto select = [weak](Control& sender) {
        if (auto page = weak.lock()) page->selectPayMothd(sender);
    };
    // The four rows share one handler and differ by tag. The tags here, in the table of
    // selectPayMothd and in its toggleMark call must stay the same set, or a row could not be
    // chosen or unmarked.
    paylook::payRow(box, 38, "lirraMoney_pay", "蓝蛟币支付", kCoinTag, me, select);
    paylook::payRow(box, 88, "aliay", "支付宝支付", kAlipayTag, me, select);
    paylook::payRow(box, 138, "what_pay", "微信支付", kWechatTag, me, select);
    paylook::payRow(box, 188, "online_pay", "网银支付", kBankTag, me, select);
    if (phoneRow)
        paylook::payRow(box, 238, "phone_pay", "手机包月支付", kPhoneRowTag, me,
                        [weak](Control&) {
                            // This row opens another page at once; it is no mark, so it leaves
                            // pState_ alone.
                            if (auto page = weak.lock()) page->clickPushPhoneMonthly();
                        },
                        "pay－next");

    payButton = paylook::bottomBar(v, W, H, "支付", paylook::payOrange(), me, [weak] {
        if (auto page = weak.lock()) page->clickImmediatelyPay();
    });

    auto& center = NotificationCenter::defaultCenter();
    kWechatPayNot.observe(me, [weak](const WechatPayResult& result) {
        if (auto page = weak.lock()) page->pushIknow(result);
    });
    // The field is passed as the notification's sender, so typing in other text fields of the app
    // does not reach this page.
    center.addObserver(me, kTextFieldTextDidChangeNotification, [weak](const Notification&) {
        if (auto page = weak.lock()) page->textFieldChanged();
    }, numbertextField.get());
    auto swipe = SwipeGestureRecognizer::create([weak](GestureRecognizer&) {
        if (auto page = weak.lock()) page->numbertextField->resignFirstResponder();
    });
    swipe->setDirection(kSwipeDirectionDown);
    v->addGestureRecognizer(swipe);
}

void VipMemberViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    paylook::pageWillAppear(*this);
    // Another account may have logged in while the page lay under others: the line names the one paying.
    if (accountLine_) accountLine_->setText(paylook::accountLineText(user_));
    // Repeats at each appearance as long as the discount rules are empty.
    if (disCountArray_.empty())
        Utility::requestAlertMessage_withTtle_withDelegate("价格折扣未能请求成功,请重新尝试", "提示",
                                                           std::static_pointer_cast<TqAlertViewDelegate>(self()));
}

void VipMemberViewController::backLastPage() {
    // The pop may release the last other owner of the page, so it is held until the method ends.
    auto keep = shared_from_this();
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

// Shows the total in the unit of the marked way. A yuan is 100 coins: a price of 20 reads 2000
// coins when pState_ is 0 and 20 yuan otherwise, also when nothing is marked. clickImmediatelyPay
// uses the same factor, so shown and charged amounts agree.
void VipMemberViewController::showPrice() {
    const int64_t p = price();
    if (pState_ == 0)
        moneyLabel->setAttributedText(CashierViewController::fontColorAction_company(std::to_string(p * 100), "蓝蛟币"));
    else
        moneyLabel->setAttributedText(CashierViewController::fontColorAction_company(std::to_string(p), "元"));
}

void VipMemberViewController::clickNumberAction(Control& sender) {
    if (sender.tag() == payflow::kMinusTag) {
        // Minus stops at 1: from 2 it gives 1, and 1 stays. A 0 left by an empty field stays 0
        // too, and only plus or typing leads out of it.
        if (month_Num_ >= 2) --month_Num_;
    } else if (sender.tag() == payflow::kPlusTag) {
        month_Num_ = std::min(kMaxMonths, month_Num_ + 1);
    } else {
        return;
    }
    // Reached only for the two known tags. The count is already changed here, so the price and the
    // field both show the new number.
    showPrice();
    numbertextField->setText(std::to_string(month_Num_));
}

void VipMemberViewController::textFieldChanged() {
    bool capped = false;
    // Typed text becomes a number no greater than kMaxMonths, and capped reports whether it had to
    // be cut.
    month_Num_ = payflow::typedAmount(numbertextField->text(), kMaxMonths, &capped);
    // Above the cap the field shows the cap, the months that will be ordered.
    if (capped) numbertextField->setText(std::to_string(month_Num_));
    showPrice();
}

bool VipMemberViewController::textField_shouldChangeCharactersInRange_replacementString(TextField&, TextRange,
                                                                                         const std::string& s) {
    return payflow::digitsOnly(s);
}

bool VipMemberViewController::textFieldShouldReturn(TextField& tf) {
    tf.resignFirstResponder();
    return true;
}

// Scrolling puts the keyboard away. The check is there because the scroll view gets its delegate
// in viewDidLoad before the field is created.
void VipMemberViewController::scrollViewDidScroll(ScrollView&) {
    if (numbertextField) numbertextField->resignFirstResponder();
}

void VipMemberViewController::selectPayMothd(Control& sender) {
    // The position in this table becomes pState_, and clickImmediatelyPay switches on it, so the
    // order here and the cases there must change together.
    static constexpr long kTags[] = {kCoinTag, kAlipayTag, kWechatTag, kBankTag};
    int32_t way = -1;
    for (int32_t i = 0; i < 4; ++i)
        if (kTags[i] == sender.tag()) way = i;
    // A control with another tag leaves the marks and the chosen way untouched.
    if (way < 0) return;
    // toggleMark answers whether the tapped row is now marked. Tapping a marked row again takes
    // the mark away, and paying then asks for a way.
    const bool on = paylook::toggleMark(view(), sender, {kCoinTag, kAlipayTag, kWechatTag, kBankTag});
    pState_ = on ? way : -1;
    if (on) showPrice();
}

void VipMemberViewController::clickImmediatelyPay() {
    // Ends the editing first, so the keyboard is gone before an alert or another page appears.
    numbertextField->resignFirstResponder();
    // An emptied field can leave 0 months, and such an order stops here before any request is
    // made.
    if (month_Num_ == 0) return payflow::alert("您木有输入购买的月数");
    if (month_Price_ == 0) return payflow::alert("您木有输入购买的钱数");
    // Computed once for the order, so each branch charges the same figure. With a price of 30,
    // coins are asked for as 3000 and the other ways as the text "30".
    const int64_t p = price();
    switch (pState_) {
    case 0: payBuyCoinDataCoinNum_product_num(p * 100, month_Num_); break;
    case 1: payServiceDataProduct_product_num_Way_Rmb("vip", month_Num_, "alipay", std::to_string(p)); break;
    case 2: payServiceDataProduct_product_num_Way_Rmb("vip", month_Num_, "wechat", std::to_string(p)); break;
    case 3: onLineBankPayProduct_num_Rmb(month_Num_, std::to_string(p)); break;
    default: payflow::alert("您木有选择支付方式"); break;
    }
}

void VipMemberViewController::clickPushPhoneMonthly() {
    if (auto nav = navigationController()) nav->pushViewController(InputPhoneNumberViewController::init(), true);
}

void VipMemberViewController::payBuyCoinDataCoinNum_product_num(int64_t coins, int64_t months) {
    // One purchase with coins at a time: the one out is heard to its end (the service may have taken it).
    if (cionSevice && cionSevice->runningTransferCount() > 0) return;
    // A spend still open (this one's or another screen's, its answer lost and asked about) is settled
    // first: a second period is never bought on a guess.
    if (SpendLedger::askAgainAboutOpenSpend()) return payflow::alert(SpendLedger::kUnsettledText);
    payflow::showBusy(busyHUDs_, "正在请求支付");
    // The account's figures must be taken before the request goes out: askAfterLostAnswer compares
    // them with later ones to tell whether the months were bought.
    before_ = lostspend::Before::now();
    payflow::dropRequest(cionSevice);
    cionSevice = buyVipCionService::init();
    cionSevice->setCoin_num(coins);
    cionSevice->setProduct_num(months);
    // Ties the purchase to the login in use now. When the reply comes, sentForAccountInUse decides
    // whether it still concerns the account on screen.
    cionSevice->setLogin(loginInUse());
    cionSevice->asynchronousRequestWithDelegate(std::static_pointer_cast<HttpBaseServiceDelegate>(self()));
}

void VipMemberViewController::payServiceDataProduct_product_num_Way_Rmb(const std::string& product, int64_t months,
                                                                         const std::string& way,
                                                                         const std::string& rmb) {
    // A second tap replaces the earlier order request. The reply handler also compares against
    // payService, so a reply of a replaced request is not taken for the new order.
    payflow::dropRequest(payService);
    payService = payflow::sendOrder(busyHUDs_, product, months, way, rmb,
                                    std::static_pointer_cast<HttpBaseServiceDelegate>(self()));
}

void VipMemberViewController::onLineBankPayProduct_num_Rmb(int64_t months, const std::string& rmb) {
    // One bank request at a time, kept apart from payService because its reply has another shape
    // and leads to a web page.
    payflow::dropRequest(onlineService);
    onlineService = payflow::sendBankOrder(busyHUDs_, "vip", months, rmb,
                                    std::static_pointer_cast<HttpBaseServiceDelegate>(self()));
}

void VipMemberViewController::checkPayStatesOrderID(const std::string& orderId) {
    // Without an order id there is nothing to ask about, so no busy sign appears either.
    if (orderId.empty()) return;
    payflow::dropRequest(payStatesService);
    payStatesService = payflow::sendPayStateCheck(busyHUDs_, orderId,
                                    std::static_pointer_cast<HttpBaseServiceDelegate>(self()));
}

void VipMemberViewController::pushIknow(const WechatPayResult& result) {
    // WeChat's result is broadcast to every observer, so it is matched with the pending order
    // first. Even then it is no proof of payment: it only starts the check with the server.
    if (payflow::wechatResultIsMine(pending_, result)) checkPayStatesOrderID(pending_.id);
}

void VipMemberViewController::pushCashierViewController_PageState_num(const std::string& orderId,
                                                                      const std::string& pageState,
                                                                      const std::string& months) {
    // The cashier gets all its values before the push, so they are there when its view loads.
    auto cashier = CashierViewController::init();
    cashier->set_orderId(orderId);
    cashier->setPageState(pageState);
    cashier->setMonthNum(months);
    if (auto nav = navigationController()) nav->pushViewController(cashier, true);
}

void VipMemberViewController::pushCashierViewController_endT_PageState_num_isCoin(const std::string& tickets,
                                                                                  const std::string& end,
                                                                                  const std::string& pageState,
                                                                                  const std::string& months,
                                                                                  bool isLirra) {
    // A coin purchase has no order id. The cashier gets the tickets and the end time as text
    // instead, either of which may be empty when the service gave none.
    auto cashier = CashierViewController::init();
    cashier->setMonthNum(months);
    cashier->setATicket(tickets);
    cashier->setEndTime(end);
    cashier->setIsLirra(isLirra);
    cashier->setPageState(pageState);
    if (auto nav = navigationController()) nav->pushViewController(cashier, true);
}

void VipMemberViewController::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                                   const std::optional<HttpError>& error) {
    // Comes before every return below, so no outcome leaves the busy sign up.
    payflow::closeBusy(busyHUDs_);
    // Alerts and pushes below may change who owns the page; this reference keeps it alive to the
    // end.
    auto keep = shared_from_this();
    // An order, pay state or coin purchase asked for an account that has logged out since is that
    // account's: neither its cashier, payment channel or bank page nor its months reach the one logged
    // in now, whose page stays as it is.
    if (service && !service->sentForAccountInUse()) return;
    // Coin purchases are looked at before the general error branch, because a missing reply does
    // not mean that nothing was bought. Comparing with cionSevice leaves out replies of a replaced
    // request.
    if (auto coin = std::dynamic_pointer_cast<buyVipCionService>(service); coin && coin == cionSevice) {
        if (HttpBaseService::isSpendOpen(error)) return payflow::alert(SpendLedger::kUnsettledText);
        // Lost (no reply, an error status or page, or one that is no answer of the service's): the months
        // may be bought all the same. The service is asked before anything is said.
        const Value& reply = coin->data();
        // An answer needs a 2xx status, an object and an integer "code". A 502, or a 200 with a
        // web page as its body, is therefore asked about, while a 200 with a code and a refusal
        // goes on to be read below.
        const bool answered = coin->statusCode() >= 200 && coin->statusCode() < 300 && reply.isMap() && reply["code"].isInt();
        if (error || !answered) return askAfterLostAnswer(*coin);
    }
    auto check = std::dynamic_pointer_cast<ValidatePayStateService>(service);
    // From here an error is a plain failure. A failed pay-state check gets its own text, since the
    // order may be paid all the same, and pending_ stays as it was.
    if (error) {
        payflow::alert(check ? "网络延迟，请退出后再登录尝试…" : kRequestFailed);
        return;
    }
    if (check) {
        const int64_t s = check->stateCode();
        const std::string orderId = check->orderID().value_or(std::string());
        // The reply may belong to an order that a newer one has replaced. Only the pending order
        // may clear pending_ or open the cashier.
        const bool ours = !orderId.empty() && orderId == pending_.id;
        // The months of the order checked, not of the field as it stands now.
        const int64_t months = pending_.productNum;
        // The months are read above because clearing pending_ would lose them. An inconclusive
        // state keeps the order pending, so it can be checked again.
        if (payflow::isConclusive(s) && ours) pending_.clear();
        if (s == ValidatePayStateService::kStatePaid) {
            // An order of the account that logged out, paid and checked after another logged in, is not
            // the next account's to see.
            if (!ValidatePayStateService::paidReplyIsForAccountInUse(check->data(), *check)) return;
            // Done before the cashier is pushed, so that page finds the account already refreshed.
            // This happens for an older order too, since the account did pay for it.
            ValidatePayStateService::updateUserWithPaidReply(check->data(), *check);
            // The cashier shows the order that was checked, whichever way is marked now.
            if (ours) pushCashierViewController_PageState_num(orderId, pageState_, std::to_string(months));
        } else if (s == ValidatePayStateService::kStateNotPaid) {
            payflow::alert("正在等待支付");
        } else if (s == ValidatePayStateService::kStateFailed) {
            payflow::alert("支付失败");
        } else {
            // What is left is a state that is none of the three known ones, such as
            // kStateUnreadable. It is told as a network problem, as it says nothing about the
            // payment.
            payflow::alert("网络延迟，请退出后再登录尝试...");
        }
        return;
    }
    if (auto bank = std::dynamic_pointer_cast<buyOnLineBankService>(service); bank && bank == onlineService) {
        const auto order = payflow::readBankOrder(bank->data());
        // A refusal carries the service's message and is shown before the address is looked at; an
        // order that was not refused but has no address counts as a failed request.
        if (order.refused) {
            Utility::requestAlertMessage_withTtle_withDelegate(order.message, "提示",
                                                               std::static_pointer_cast<TqAlertViewDelegate>(self()));
            return;
        }
        if (order.url.empty()) return payflow::alert(kRequestFailed);
        auto web = vipWebViewController::initWithUrl_order_id(order.url, order.orderId);
        if (auto nav = navigationController()) nav->pushViewController(web, true);
        return;
    }
    // Only answered purchases get this far, since lost ones left through askAfterLostAnswer. Three
    // outcomes remain: sold, too few coins, or refused.
    if (auto coin = std::dynamic_pointer_cast<buyVipCionService>(service); coin && coin == cionSevice) {
        const Value& d = coin->data()["data"];
        const Value& s = d["stateCode"];
        log(LogLevel::Info, "VIP for coins: " + payflow::textOf(d["message"]));
        // Sold only on the service's own word for it: an error page, a refused envelope or a state of
        // another type sold nothing.
        if (coin->acknowledged(coin->data()) && HttpBaseService::isIntegerOne(s)) {
            ticketCopy_ = payflow::textOf(d["returnData"]["ticket"]);
            end_timeCopy_ = payflow::textOf(d["returnData"]["end_time"]);
            // The account changed on the server: coins spent, VIP and tickets gained.
            if (user_) {
                // The new balance is reckoned here from the coins ordered and never goes below
                // zero: 2500 less 2000 leaves 500, while 1500 less 2000 gives 0.
                user_->setUserCoin(std::max<int64_t>(0, user_->userCoin() - coin->coin_num()));
                user_->setVipUser(std::string("1"));
                // The tickets and the end change only to figures the answer gives: none is no zero.
                user_->refreshTicket(d["returnData"]["ticket"]);
                if (const auto end = User::countOf(d["returnData"]["end_time"]))
                    user_->setVip_end_time(static_cast<double>(*end));
                // Saved after all the figures are set, so the stored user has the coins, the VIP
                // mark and the tickets of the same purchase.
                AppGlobalData::shareAppGlobalData()->saveUser();
            }
            pushCashierViewController_endT_PageState_num_isCoin(ticketCopy_, end_timeCopy_, pageState_,
                                                                std::to_string(month_Num_), true);
        } else if (s.isInt() && s.longLongValue() == -1) {
            // A state of -1 means too few coins. The confirming text is passed in the cancel place
            // and so becomes button 0, the one alertView_clickedButtonAtIndex acts on. The tag
            // marks this alert among the others that have the page as delegate.
            Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
                text::format("当前蓝蛟币剩余%ld,此次需要消耗%@请先返回用户中心充值蓝蛟币",
                             {user_ ? user_->userCoin() : 0, std::to_string(coin->coin_num())}),
                "提示", kShortOfCoinsAlertTag, "确定", "取消", std::static_pointer_cast<TqAlertViewDelegate>(self()));
        } else {
            // Not sold: the person is told, in the service's words when it gives some.
            refused(d);
        }
        return;
    }
    if (auto order = std::dynamic_pointer_cast<VipPayService>(service); order && order == payService) handleOrderReply(*order);
}

// Takes the reply to an Alipay or WeChat order, hands the order to the payment app and records it
// in pending_. The way is read from the request and not from pState_, because the mark may have
// changed since the order was sent.
void VipMemberViewController::handleOrderReply(VipPayService& order) {
    const Value& reply = order.data();
    if (!order.acknowledged(reply)) {
        if (auto app = AppServices::shared()) app->openLumoView_DelayTime("请求失败,请重试", 1);
        return;
    }
    // An order the service did not plainly make has nothing to pay: said, as any refusal.
    if (!payflow::orderMade(order, reply)) return refused(reply["data"]);
    const Value& r = reply["data"]["returnData"];
    if (order.way() == std::optional<std::string>("wechat")) {
        auto model = VipPayModel::initWithWechatDictionary(r);
        const std::string id = payflow::textOf(model->orderid);
        // Without an id the payment could never be checked afterwards, so the app is not opened at
        // all.
        if (id.empty()) return payflow::alert(kRequestFailed);
        // False means WeChat was not opened. Returning before pending_ is set matters: otherwise
        // the page would wait for a result that cannot come, and its destructor would report an
        // abandoned payment.
        if (!payflow::sendWechatPay(*model, std::string("Sign=WXPay"))) {
            Utility::requestAlertMessage_withTtle_withDelegate("检测到您的手机未安装微信app", "提示",
                                                               std::static_pointer_cast<TqAlertViewDelegate>(self()));
            return;
        }
        // The months and the price come from the order itself, so later changes to the field do
        // not affect what the cashier shows.
        pending_ = {id, "wechat", order.product_num(), order.rmb().value_or(std::string())};
        return;
    }
    auto model = VipPayModel::initWithAliDictionary(r);
    const std::string orderText = payflow::textOf(model->message);
    const std::string id = payflow::textOf(model->out_trade_no);
    // The order text is what Alipay is given and the id is what the server is asked about later;
    // either one missing stops the payment.
    if (orderText.empty() || id.empty()) return payflow::alert(kRequestFailed);
    // Set before Alipay is called, because the handlers below may run at any time after that and
    // the failure handler compares its id with pending_.
    pending_ = {id, "alipay", order.product_num(), order.rmb().value_or(std::string())};
    std::weak_ptr<VipMemberViewController> weak = self();
    payflow::payWithAlipay(
        orderText,
        [weak, id] {
            // Uses the captured id and not pending_, which may hold a newer order by now. The
            // server still decides whether the order is paid.
            if (auto page = weak.lock()) page->checkPayStatesOrderID(id);
        },
        [weak, id](const std::string& text) {
            auto page = weak.lock();
            if (!page) return;
            // Clears only its own order: if a second order was made meanwhile, a late failure of
            // the first leaves the second pending.
            if (page->pending_.id == id) page->pending_.clear();
            Utility::requestAlertMessage_withTtle_withDelegate(text, "提示",
                                                               std::static_pointer_cast<TqAlertViewDelegate>(page));
        });
}

// Settles a coin purchase whose reply was lost by comparing the account before and after it. The
// figures are copied into the handler, since the answer may come after the page, its before_ and
// the request are gone.
void VipMemberViewController::askAfterLostAnswer(const buyVipCionService& coin) {
    payflow::showBusy(busyHUDs_, lostspend::kAskingText);
    std::weak_ptr<VipMemberViewController> weak = self();
    const lostspend::Before before = before_;
    const int64_t cost = coin.coin_num();
    const std::string months = std::to_string(coin.product_num());
    lostspend::askAccount(coin, [weak, before, cost, months](const std::optional<lostspend::Held>& held) {
        auto page = weak.lock();
        // The busy sign belongs to the page, so it is closed only if the page still exists. The
        // alerts below do not need the page.
        if (page) payflow::closeBusy(page->busyHUDs_);
        // No account figures means that the outcome is still unknown, so neither success nor
        // failure is claimed.
        if (!held) return payflow::alert(lostspend::kUnknownText);
        // Judged from the figures before, the figures now and the cost. If they show no purchase,
        // the user is told so.
        if (!lostspend::vipBought(before, *held, cost)) return payflow::alert(lostspend::vipNotBoughtText(before, *held));
        // Bought: the figures are the service's own, copied already; the cashier shows the months.
        const std::string end = held->vipEnd ? std::to_string(static_cast<int64_t>(*held->vipEnd)) : std::string();
        // With the page gone there is nowhere to push the cashier, so an alert gives the result.
        // Its balance is the account's own figure when there is one, else the old balance less the
        // cost: 2500 - 2000 = 500.
        if (page)
            page->pushCashierViewController_endT_PageState_num_isCoin(
                held->tickets ? std::to_string(*held->tickets) : std::string(), end,
                                                                     page->pageState_, months, true);
        else
            payflow::alert("开通成功," + lostspend::balanceText(held->coins.value_or(before.coins - cost)));
    });
}

void VipMemberViewController::refused(const Value& data) {
    // The service's own message comes first, and the fixed text covers a reply without one.
    payflow::alert(serviceWords::orElse(data["message"], kRequestFailed));
}

void VipMemberViewController::alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) {
    // Other alerts of this page report here as well, so the tag is checked first. Button 0 is the
    // confirming one in this alert; it opens the coin charge page, and any other button just
    // closes the alert.
    if (alert.tag() != kShortOfCoinsAlertTag || buttonIndex != 0) return;
    auto charge = LirraCoinChargeViewController::init();
    charge->setBType(0);
    if (auto nav = navigationController()) nav->pushViewController(charge, true);
}
