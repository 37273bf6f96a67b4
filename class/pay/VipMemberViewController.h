#pragma once
// The VIP payment page ("蓝蛟阁VIP会员支付"): the number of months (minus, plus, typed), the total after
// the discount rules, and the pay ways: coins, Alipay, WeChat Pay, the online bank and, unless the
// server hides it, phone monthly billing. "支付" orders for the chosen way; the page follows the payment
// and opens the cashier page once the server confirms it. Pushed by the VIP offer page. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "class/common/TopBarView.h"
#include "class/common/TqAlertView.h"
#include "class/pay/LostSpend.h"
#include "class/pay/PaySupport.h"
#include "class/pay/SafariPayService.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "class/common/OwnedBusyHUDs.h"
#include "platform/uikit/AttributedString.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/ViewController.h"

class User;
class VipPayService;
class buyOnLineBankService;
class buyVipCionService;
class ValidatePayStateService;
namespace platform {
class Label;
}

class VipMemberViewController : public platform::ViewController,
                                public TopBarViewDelegate,
                                public HttpBaseServiceDelegate,
                                public TqAlertViewDelegate,
                                public platform::TextFieldDelegate,
                                public platform::ScrollViewDelegate {
public:
    using Text = std::optional<std::string>;
    static constexpr const char* kTitle = "蓝蛟阁VIP会员支付";
    static constexpr long kCoinTag = 3450;
    static constexpr long kAlipayTag = 3451;
    static constexpr long kWechatTag = 3452;
    static constexpr long kBankTag = 3458;
    static constexpr long kPhoneRowTag = 3459;
    static constexpr long kShortOfCoinsAlertTag = 10908;
    static constexpr int64_t kMaxMonths = 120;

    static std::shared_ptr<VipMemberViewController> init() { return std::make_shared<VipMemberViewController>(); }
    ~VipMemberViewController() override;

    int64_t month_Num() const { return month_Num_; }
    void setMonth_Num(int64_t v) { month_Num_ = v; }
    int64_t month_Price() const { return month_Price_; }
    void setMonth_Price(int64_t v) { month_Price_ = v; }
    const std::string& pageState() const { return pageState_; }
    void setPageState(std::string s) { pageState_ = std::move(s); }
    const SafariInfoList& disCountArray() const { return disCountArray_; }
    void setDisCountArray(SafariInfoList v) { disCountArray_ = std::move(v); }
    int32_t pState() const { return pState_; }
    const payflow::PendingOrder& pendingOrder() const { return pending_; }

    // The price of N months in whole yuan under the rules.
    static int64_t disCountMonth_data(int64_t months, const SafariInfoList& rules) {
        return vipMonthsPrice(months, rules);
    }
    int64_t price() const { return disCountMonth_data(month_Num_, disCountArray_); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void backLastPage() override;

    void clickNumberAction(platform::Control& sender);
    void textFieldChanged();
    void selectPayMothd(platform::Control& sender);
    void clickImmediatelyPay();
    void clickPushPhoneMonthly();
    void payBuyCoinDataCoinNum_product_num(int64_t coins, int64_t months);
    void payServiceDataProduct_product_num_Way_Rmb(const std::string& product, int64_t months, const std::string& way,
                                                   const std::string& rmb);
    void onLineBankPayProduct_num_Rmb(int64_t months, const std::string& rmb);
    void checkPayStatesOrderID(const std::string& orderId);
    void pushIknow(const WechatPayResult& result);
    void pushCashierViewController_PageState_num(const std::string& orderId, const std::string& pageState,
                                                 const std::string& months);
    void pushCashierViewController_endT_PageState_num_isCoin(const std::string& tickets, const std::string& end,
                                                             const std::string& pageState, const std::string& months,
                                                             bool isLirra);
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;
    void alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) override;
    bool textField_shouldChangeCharactersInRange_replacementString(platform::TextField& tf, platform::TextRange range,
                                                                   const std::string& string) override;
    bool textFieldShouldReturn(platform::TextField& tf) override;
    void scrollViewDidScroll(platform::ScrollView& scrollView) override;

    std::shared_ptr<TopBarView> topNav;
    std::shared_ptr<platform::ScrollView> bgScrollView;
    std::shared_ptr<platform::TextField> numbertextField;
    std::shared_ptr<platform::Label> moneyLabel;
    std::shared_ptr<platform::Button> payButton;
    std::shared_ptr<VipPayService> payService;
    std::shared_ptr<buyVipCionService> cionSevice;
    std::shared_ptr<buyOnLineBankService> onlineService;
    std::shared_ptr<ValidatePayStateService> payStatesService;

private:
    // The busy HUDs of its requests, closed with the screen when it goes before their replies.
    OwnedBusyHUDs busyHUDs_;
    std::shared_ptr<VipMemberViewController> self();
    void showPrice();
    void handleOrderReply(VipPayService& order);
    // A purchase or order the service did not take, said with its message ("data"."message") or the
    // page's own when it gives none.
    void refused(const platform::Value& data);
    // The months for coins whose answer was lost: the service is asked what the account holds, and the
    // person is told that (bought: the cashier; not: the balance held).
    void askAfterLostAnswer(const buyVipCionService& coin);
    lostspend::Before before_;  // the account as the latest purchase with coins left

    int32_t pState_ = -1;
    int64_t month_Num_ = 1;
    int64_t month_Price_ = 0;
    std::string pageState_;
    SafariInfoList disCountArray_;
    std::string ticketCopy_, end_timeCopy_;
    std::shared_ptr<User> user_;
    std::shared_ptr<platform::Label> accountLine_;  // "当前账号: …"
    payflow::PendingOrder pending_;
};
