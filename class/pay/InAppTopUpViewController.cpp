#include "class/pay/InAppTopUpViewController.h"

#include <cmath>
#include <set>

#include "class/common/AppGlobalData.h"
#include "class/common/LoadMore.h"
#include "class/common/Utility.h"
#include "class/model/User.h"
#include "class/pay/PaySupport.h"
#include "class/service/SpendLedger.h"
#include "class/service/BuyChapterService.h"
#include "class/common/AppServices.h"
#include "class/service/ServiceWords.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Text.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"

using namespace platform;

namespace {

constexpr long kLeaveAlertTag = 1;
constexpr const char* kVipSuffixes[4] = {".productIdVIP1", ".productIdVIP3", ".productIdVIP6", ".productIdVIP12"};
constexpr const char* kCoinSuffixes[4] = {".productIdTopup12", ".productIdTopup50", ".productIdTopup98",
                                          ".productIdTopup518"};

std::string accountLine() {
    auto user = AppGlobalData::shareAppGlobalData()->user();
    return "充值账号: " + (user ? user->name().value_or("") : std::string());
}

// A store purchase paid whose confirmation did not reach the pay server: it is confirmed at the next launch.
constexpr const char* kConfirmLaterText = "支付已完成，到账确认未能送达，将在下次启动时再次确认";

std::string messageOf(const Value& reply) {
    const Value& m = reply["message"];
    return m.isText() ? m.text() : std::string();
}

}  // namespace

InAppTopUpViewController::InAppTopUpViewController(std::string title, bool isVip)
    : title_(std::move(title)), isVip_(isVip) {
    creatOrderIdService = CreatOrderIdService::init();
    inAppPurchasesService = InAppPurchasesService::init();
}

InAppTopUpViewController::~InAppTopUpViewController() {
    payflow::dropRequest(creatOrderIdService);
    payflow::dropRequest(inAppPurchasesService);
    if (storeManager) storeManager->setDelegate({});
}

std::shared_ptr<InAppTopUpViewController> InAppTopUpViewController::self() {
    return std::static_pointer_cast<InAppTopUpViewController>(shared_from_this());
}

std::vector<std::string> InAppTopUpViewController::productIds() const {
    std::vector<std::string> ids;
    for (const char* s : isVip_ ? kVipSuffixes : kCoinSuffixes) ids.push_back(Bundle::identifier() + s);
    return ids;
}

void InAppTopUpViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    const Rect screen = Screen::mainScreen().bounds();
    const double W = screen.size.width;
    auto v = view();
    v->setBackgroundColor(Color::rgb255(245, 245, 245));
    auto me = self();
    std::weak_ptr<InAppTopUpViewController> weak = me;
    topNav = paylook::topBar(v, Rect(0, 20, W, 45), title_, me);
    if (auto option = topNav->optionBtn()) option->setHidden(!isVip_);

    zhanghaoLabel = paylook::label(v, Rect(16, 80, W - 32, 20), accountLine(), 16, Utility::colorWithHexString("949494"));
    const double bw = (W - 16 * 2 - 12) / 2;
    for (int i = 0; i < 4; ++i) {
        auto b = Button::create(Rect(16 + (i % 2) * (bw + 12), 112 + (i / 2) * 56, bw, 44));
        b->setBackgroundImage(Image::named("moneybtn2"), kControlStateNormal);
        b->setTitle(choiceTitle(i));
        b->setTitleColor(Color::black());
        b->addTarget(me, [weak, i](Control&) {
            if (auto page = weak.lock()) page->choose(i);
        }, kControlEventTouchUpInside);
        v->addSubview(b);
        choiceBtns[i] = b;
    }
    priceLabel = paylook::label(v, Rect(16, 232, W - 32, 30), "", 18, paylook::payOrange());
    payBtn = Button::create(Rect(16, 280, W - 32, 45));
    payBtn->setBackgroundColor(paylook::payOrange());
    payBtn->setTitleColor(Color::white());
    payBtn->setTitle("苹果支付");
    v->addSubview(payBtn);
}

void InAppTopUpViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    paylook::pageWillAppear(*this);
}

void InAppTopUpViewController::choose(int index) {
    if (index < 0 || index > 3) return;
    chosen_ = index;
    for (auto& b : choiceBtns)
        if (b) b->setBackgroundImage(Image::named("moneybtn2"), kControlStateNormal);
    showPrice();
    if (choiceBtns[index]) choiceBtns[index]->setBackgroundImage(Image::named("moneybtn3_pressed"), kControlStateNormal);
}

void InAppTopUpViewController::backLastPage() {
    auto keep = shared_from_this();
    if (presentation_ == 1) {
        if (auto nav = navigationController(); nav && nav->presentingViewController()) nav->dismissViewControllerAnimated(true);
        else dismissViewControllerAnimated(true);
    } else if (auto nav = navigationController()) {
        nav->popViewControllerAnimated(true);
    }
}

void InAppTopUpViewController::alert(const std::string& message, const std::string& title, bool leaveOnButton) {
    auto a = Utility::requestAlertMessage_withTtle_withDelegate(message, title,
                                                                leaveOnButton ? std::static_pointer_cast<TqAlertViewDelegate>(self())
                                                                              : std::shared_ptr<TqAlertViewDelegate>());
    if (a && leaveOnButton) a->setTag(kLeaveAlertTag);
}

void InAppTopUpViewController::alertView_clickedButtonAtIndex(TqAlertView& a, long buttonIndex) {
    if (a.tag() == kLeaveAlertTag && buttonIndex == 0) backLastPage();
}

void InAppTopUpViewController::requestProducts() {
    if (!storeManager) {
        storeManager = KuvInAppPurchaseManager::init();
        storeManager->setDelegate(std::static_pointer_cast<KuvInAppPurchaseManagerDelegate>(self()));
    }
    payflow::showBusy(busyHUDs_, kLoadingText);
    const auto ids = productIds();
    if (!storeManager->RequestProUpgradeProductData(std::set<std::string>(ids.begin(), ids.end()))) {
        payflow::closeBusy(busyHUDs_);
        alert("此设备不能使用苹果支付", "友情提示", false);
    }
}

void InAppTopUpViewController::requestedProduct_productIdArray(KuvInAppPurchaseManager&,
                                                               const std::vector<Product>* products) {
    if (products && !products->empty()) productArray_ = *products;
    else alert("加载失败，请重试", "友情提示", false);
    payflow::closeBusy(busyHUDs_);
}

void InAppTopUpViewController::payInStore() {
    product_.reset();
    if (productArray_.empty()) {
        requestProducts();
        return;
    }
    const std::string wanted = productIds()[static_cast<size_t>(chosen_)];
    for (const auto& p : productArray_)
        if (p.productIdentifier == wanted) product_ = p;
    // No product, no order: the pay server would keep an order nobody can pay.
    if (!product_) {
        alert("该商品暂时无法购买,请稍后再试", "友情提示", false);
        return;
    }
    payflow::showBusy(busyHUDs_, kLoadingText);
    payflow::dropRequest(creatOrderIdService);
    creatOrderIdService = CreatOrderIdService::init();
    creatOrderIdService->setProduct_id(product_->productIdentifier);
    creatOrderIdService->setLogin(loginInUse());
    creatOrderIdService->asynchronousRequestWithDelegate(std::static_pointer_cast<HttpBaseServiceDelegate>(self()));
}

void InAppTopUpViewController::successfulPurchase_identifier_receipt(KuvInAppPurchaseManager&,
                                                                     const std::string&,
                                                                     const std::string& receipt,
                                                                     const std::string& transaction) {
    // Confirmed with the order it was bought for. Another purchase (of another screen, or one left open
    // earlier: every store observer hears of it) is not this screen's to confirm.
    const std::string order = KuvInAppPurchaseManager::orderForTransaction(transaction);
    if (order.empty() || order != orderId_) return;
    payflow::dropRequest(inAppPurchasesService);
    inAppPurchasesService = InAppPurchasesService::init();
    inAppPurchasesService->setOrderId(order);
    inAppPurchasesService->setTransactionReceipt(receipt);
    confirming_ = transaction;
    inAppPurchasesService->setLogin(loginInUse());
    inAppPurchasesService->asynchronousRequestWithDelegate(std::static_pointer_cast<HttpBaseServiceDelegate>(self()));
}

void InAppTopUpViewController::failedPurchase_error_message(KuvInAppPurchaseManager&, int64_t,
                                                            const std::string& message) {
    payflow::closeBusy(busyHUDs_);
    // Said on either screen (the VIP one too), in the store's words or as the failure: a purchase that
    // failed must not look like nothing happened.
    alert(serviceWords::orElse(message, LoadMore::failureText()), "友情提示", false);
}

void InAppTopUpViewController::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                                    const std::optional<HttpError>& error) {
    auto keep = shared_from_this();
    if (service == creatOrderIdService) {
        payflow::closeBusy(busyHUDs_);
        if (error) return alert("网络断开，检查网络", "友情提示", false);
        // An order made for an account that has logged out since is that account's: the store must not
        // charge the person logged in now for it. The screen stays for a purchase of their own.
        if (!creatOrderIdService->sentForAccountInUse()) return;
        const Value& reply = creatOrderIdService->data();
        // The store charges real money: only the pay server's plain yes with the order's id (by which the
        // receipt is confirmed and credited) is an order to pay. Anything else is no order: said in the
        // pay server's words when it refused, or as the failure.
        const bool made = creatOrderIdService->acknowledged(reply);
        const std::string orderId = made ? payflow::textOf(reply["order_id"]) : std::string();
        if (orderId.empty()) {
            const std::string refusal = made ? LoadMore::failureText() : LoadMore::failureText(messageOf(reply));
            if (isVip_) alert("", refusal, false);
            else alert(refusal, "友情提示", false);
            return;
        }
        orderId_ = orderId;
        payflow::showBusy(busyHUDs_, kPayingText);
        if (!storeManager->purchasePuoduct(&*product_, orderId_)) payflow::closeBusy(busyHUDs_);
        return;
    }
    if (service == inAppPurchasesService) {
        payflow::closeBusy(busyHUDs_);
        // Without an answer the store transaction stays open and is confirmed at the next launch: the
        // person, who has paid, is told so rather than left to think nothing happened (and pay again).
        if (error) return alert(kConfirmLaterText, "友情提示", false);
        const Value& reply = inAppPurchasesService->data();
        // Only the pay server's plain yes finishes the store purchase (its receipt is then gone).
        if (inAppPurchasesService->acknowledged(reply) && reply["data"].isMap()) {
            updateUserFromPayServer(reply["data"], *inAppPurchasesService);
            KuvInAppPurchaseManager::finishPurchase(confirming_);
            alert(serviceWords::orElse(reply["message"], "购买成功"), "提醒", isVip_);
        } else {
            // Not confirmed: the store purchase stays open and goes again at the next launch; without the
            // pay server's words that is what the person is told.
            alert(serviceWords::orElse(reply["message"], kConfirmLaterText), "友情提示", false);
        }
    }
}

// ---- VIP ----

UserOfVipTopUpViewController::UserOfVipTopUpViewController() : InAppTopUpViewController("成为VIP", true) {
    vipPayAiaxService = VipPayAiaxService::init();
    vipMemberCoinReqService = VipMemberCoinReqService::init();
}

UserOfVipTopUpViewController::~UserOfVipTopUpViewController() {
    payflow::dropRequest(vipPayAiaxService);
    payflow::dropRequest(vipMemberCoinReqService);
}

std::string UserOfVipTopUpViewController::choiceTitle(int index) const {
    return index == 3 ? std::string("12个月") : std::to_string(kMonths[index]) + "个月";
}

double UserOfVipTopUpViewController::factor() const {
    // The last fitting rule counts on this page.
    return vipDiscountFactor(totalMouth(), vipRuleArray_, VipRuleOrder::LastFitting);
}

int64_t UserOfVipTopUpViewController::coinPrice() const {
    return std::llround(factor() * static_cast<double>(vipMoney_ * totalMouth() * 100));
}

void UserOfVipTopUpViewController::showPrice() {
    if (!priceLabel) return;
    if (vipTopupType_ == 1) {
        priceLabel->setText(std::to_string(coinPrice()) + "个蓝蛟币 ");
        return;
    }
    const int64_t m = totalMouth();
    priceLabel->setText(text::format("%.0f元", {m == 12 ? 128.0 : m == 6 ? 73.0 : m == 3 ? 40.0 : 18.0}));
}

void UserOfVipTopUpViewController::viewDidLoad() {
    InAppTopUpViewController::viewDidLoad();
    std::weak_ptr<UserOfVipTopUpViewController> weak =
        std::static_pointer_cast<UserOfVipTopUpViewController>(shared_from_this());
    payBtn->addTarget(shared_from_this(), [weak](Control&) {
        if (auto page = weak.lock()) page->zhiFuPayBtnClick();
    }, kControlEventTouchUpInside);
    if (auto option = topNav->optionBtn()) {
        option->setBackgroundImage(Image::named("back_backgroud"), kControlStateNormal);
        option->setBackgroundImage(Image::named("back_backgroud_pressed"), kControlStateHighlighted);
        option->setTitleColor(Color::white());
        Rect f = option->frame();
        f.origin.x -= 20;
        f.size.width += 20;
        option->setFrame(f);
    }
    choose(0);
    requestProducts();
}

void UserOfVipTopUpViewController::viewWillAppear(bool animated) {
    InAppTopUpViewController::viewWillAppear(animated);
    zhanghaoLabel->setText(accountLine());
    payflow::dropRequest(vipPayAiaxService);
    vipPayAiaxService = VipPayAiaxService::init();
    vipPayAiaxService->setVipMod("pay");
    vipPayAiaxService->setVipAct("get_recharge_discount");
    vipPayAiaxService->setLogin(loginInUse());
    vipPayAiaxService->asynchronousRequestWithDelegate(std::static_pointer_cast<HttpBaseServiceDelegate>(self()));
}

void UserOfVipTopUpViewController::viewDidAppear(bool animated) {
    InAppTopUpViewController::viewDidAppear(animated);
    showWay();
}

void UserOfVipTopUpViewController::showWay() {
    payBtn->setTitle(vipTopupType_ == 1 ? "蓝蛟币支付" : "苹果支付");
    if (auto option = topNav->optionBtn()) option->setTitle(vipTopupType_ == 1 ? "苹果" : "蓝蛟币");
}

void UserOfVipTopUpViewController::optionExecute() {
    vipTopupType_ = vipTopupType_ == 1 ? 0 : 1;
    showWay();
    showPrice();
}

void UserOfVipTopUpViewController::zhiFuPayBtnClick() {
    if (vipTopupType_ != 1) {
        payInStore();
        return;
    }
    // One purchase with coins at a time: the one out is heard to its end (the service may have taken it).
    if (vipMemberCoinReqService && vipMemberCoinReqService->runningTransferCount() > 0) return;
    // Nor while a spend's lost answer is asked about: a second period is never bought on a guess.
    if (SpendLedger::askAgainAboutOpenSpend()) return alert(SpendLedger::kUnsettledText, "友情提示", false);
    before_ = lostspend::Before::now();
    payflow::showBusy(busyHUDs_, "购买中...");
    vipMemberCoinReqService = VipMemberCoinReqService::init();
    vipMemberCoinReqService->setProduct_id(2);
    vipMemberCoinReqService->setTotal_money(coinPrice());
    vipMemberCoinReqService->setProduct_num(totalMouth());
    vipMemberCoinReqService->setWay("coin");
    vipMemberCoinReqService->setLogin(loginInUse());
    vipMemberCoinReqService->asynchronousRequestWithDelegate(std::static_pointer_cast<HttpBaseServiceDelegate>(self()));
}

void UserOfVipTopUpViewController::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                                        const std::optional<HttpError>& error) {
    auto keep = shared_from_this();
    if (service == vipPayAiaxService) {
        if (error) return;
        const Value& reply = vipPayAiaxService->data();
        // Only a reply with a price of a month in yuan speaks of prices: an error page, a price of 0 or
        // of another type would sell months for nothing, and the rules held stay with the price held.
        const std::optional<int64_t> amount = User::countOf(reply["amount"]);
        if (!amount || *amount <= 0) return;
        vipMoney_ = *amount;
        // The rules of this reply, read as every VIP page reads them, replace the ones held: each showing
        // asks again, and a rule the service has withdrawn no longer prices months.
        vipRuleArray_ = vipDiscountRulesOf(reply["rule"]);
        showPrice();
        return;
    }
    if (service == vipMemberCoinReqService) {
        payflow::closeBusy(busyHUDs_);
        if (HttpBaseService::isSpendOpen(error)) return alert(SpendLedger::kUnsettledText, "友情提示", false);
        const Value& reply = vipMemberCoinReqService->data();
        // Lost (no reply, or one that is no answer of the pay server's): the coins may have gone. The
        // service is asked what the account holds before anything is said.
        if (error || !reply.isMap() || !reply.has("code")) return askAfterLostAnswer(*vipMemberCoinReqService);
        // Sold only on the pay server's plain yes; an error page or a refusal is said in the server's
        // words, or as the failure when it gave none.
        if (vipMemberCoinReqService->acknowledged(reply)) {
            const Value& d = reply["data"];
            // The coins went: an answer without the balance leaves the one held less the coins sent, not
            // the balance from before the purchase (the account's own only).
            auto global = AppGlobalData::shareAppGlobalData();
            if (auto user = global->user(); user && vipMemberCoinReqService->sentForAccountInUse() && !User::countOf(d["coin"])) {
                user->setUserCoin(
                    BuyChapterService::balanceAfter(std::nullopt, user->userCoin(), vipMemberCoinReqService->total_money()));
                global->saveUser();
            }
            if (d.isMap()) updateUserFromPayServer(d, *vipMemberCoinReqService);
            alert(serviceWords::orElse(reply["message"], "购买成功"), "提醒", true);
        } else {
            alert(LoadMore::failureText(messageOf(reply)), "友情提示", false);
        }
        return;
    }
    InAppTopUpViewController::requestDidFinishWithService_andError(service, error);
}

void UserOfVipTopUpViewController::askAfterLostAnswer(const VipMemberCoinReqService& spend) {
    payflow::showBusy(busyHUDs_, lostspend::kAskingText);
    std::weak_ptr<UserOfVipTopUpViewController> weak = std::static_pointer_cast<UserOfVipTopUpViewController>(self());
    const lostspend::Before before = before_;
    const int64_t cost = spend.total_money();
    lostspend::askAccount(spend, [weak, before, cost](const std::optional<lostspend::Held>& held) {
        auto page = weak.lock();
        if (page) payflow::closeBusy(page->busyHUDs_);
        auto tell = [&page](const std::string& text, const char* title, bool done) {
            if (page) page->alert(text, title, done);
            else payflow::alert(text);
        };
        if (!held) return tell(lostspend::kUnknownText, "友情提示", false);
        if (!lostspend::vipBought(before, *held, cost)) return tell(lostspend::vipNotBoughtText(before, *held), "友情提示", false);
        tell("开通成功," + lostspend::balanceText(held->coins.value_or(before.coins - cost)), "提醒", true);
    });
}

// ---- coins ----

UserOfKuvMenoyTopUpViewController::UserOfKuvMenoyTopUpViewController()
    : InAppTopUpViewController("充值蓝蛟币", false) {}

std::shared_ptr<UserOfKuvMenoyTopUpViewController> UserOfKuvMenoyTopUpViewController::init() {
    auto page = std::make_shared<UserOfKuvMenoyTopUpViewController>();
    // The products are asked for as soon as the screen exists.
    page->requestProducts();
    return page;
}

std::string UserOfKuvMenoyTopUpViewController::choiceTitle(int index) const {
    return std::to_string(kYuan[index]) + "元";
}

void UserOfKuvMenoyTopUpViewController::showPrice() {
    if (!priceLabel) return;
    const int64_t y = menoyTotal();
    priceLabel->setText(text::format("%ld个蓝蛟币", {y == 500 ? 36260 : y == 100 ? 6860 : y == 50 ? 3500 : 840}));
}

void UserOfKuvMenoyTopUpViewController::viewDidLoad() {
    InAppTopUpViewController::viewDidLoad();
    std::weak_ptr<UserOfKuvMenoyTopUpViewController> weak =
        std::static_pointer_cast<UserOfKuvMenoyTopUpViewController>(shared_from_this());
    payBtn->addTarget(shared_from_this(), [weak](Control&) {
        if (auto page = weak.lock()) page->alixBtnClick();
    }, kControlEventTouchUpInside);
    choose(0);
}
