#pragma once
// The coin top-up page ("蓝蛟币充值"): the user sets an amount in whole yuan (100 coins a yuan), picks
// Alipay, WeChat Pay or the online bank and taps "下一步". The page orders the coins, hands the order to
// the channel, asks the server whether it was paid, refreshes the account and opens the cashier page.
//
// Opened in one of two modes: 0 pushed on the opener's stack (the page pops itself), otherwise
// presented as the root of its own navigation controller (the page dismisses it). Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "class/common/TopBarView.h"
#include "class/pay/PaySupport.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "class/common/OwnedBusyHUDs.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/ViewController.h"

class User;
class VipPayService;
class buyOnLineBankService;
class ValidatePayStateService;
namespace platform {
class Label;
}

class LirraCoinChargeViewController : public platform::ViewController,
                                      public TopBarViewDelegate,
                                      public HttpBaseServiceDelegate,
                                      public platform::TextFieldDelegate {
public:
    using Text = std::optional<std::string>;
    static constexpr const char* kTitle = "蓝蛟币充值";
    static constexpr long kAlipayTag = 3451;
    static constexpr long kWechatTag = 3452;
    static constexpr long kBankTag = 3453;
    // The most yuan one top-up may carry.
    static constexpr int64_t kMaxYuan = 50000;

    static std::shared_ptr<LirraCoinChargeViewController> init() {
        return std::make_shared<LirraCoinChargeViewController>();
    }
    ~LirraCoinChargeViewController() override;

    int32_t bType() const { return bType_; }
    void setBType(int32_t t) { bType_ = t; }
    const Text& pageState() const { return pageState_; }
    void setPageState(Text s) { pageState_ = std::move(s); }
    // The order whose pay state is checked next (id and channel); empty while none waits.
    const payflow::PendingOrder& pendingOrder() const { return pending_; }
    int32_t pState() const { return pState_; }
    int64_t month_Num() const { return month_Num_; }
    int64_t coins() const { return month_Price_ * month_Num_ * 10; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void backLastPage() override;
    void backReadComic();
    void pushIknow(const WechatPayResult& result);
    void checkPayStatesOrderID(const std::string& orderId);
    void payServiceDataProduct_product_num_Way_Rmb(const std::string& product, int64_t productNum,
                                                   const std::string& way, const std::string& rmb);
    void onLineBankPayProduct_num_Rmb(int64_t productNum, const std::string& rmb);
    void clickNumberAction(platform::Control& sender);
    void textFieldChanged();
    void selectPayMothd(platform::Control& sender);
    void clickImmediatelyPay();
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;

    bool textField_shouldChangeCharactersInRange_replacementString(platform::TextField& tf, platform::TextRange range,
                                                                   const std::string& string) override;
    bool textFieldShouldReturn(platform::TextField& tf) override;
    // Typing in the field shows the bare figure; when it ends the unit is back ("%ld元").
    void textFieldDidBeginEditing(platform::TextField& tf) override;
    void textFieldDidEndEditing(platform::TextField& tf) override;

    std::shared_ptr<TopBarView> topNav;
    std::shared_ptr<platform::TextField> numbertextField;
    std::shared_ptr<platform::Label> coinNumLabel;
    std::shared_ptr<platform::Button> nextButton;
    std::shared_ptr<VipPayService> payService;
    std::shared_ptr<buyOnLineBankService> onlineService;
    std::shared_ptr<ValidatePayStateService> payStatesService;

private:
    // The busy HUDs of its requests, closed with the screen when it goes before their replies.
    OwnedBusyHUDs busyHUDs_;
    std::shared_ptr<LirraCoinChargeViewController> self();
    void redrawAmounts(bool field);
    void handleOrderReply(VipPayService& order);
    void handlePayState(ValidatePayStateService& check);

    int32_t bType_ = 0;
    Text pageState_;
    int32_t pState_ = 0;
    int64_t month_Num_ = 10;
    int64_t month_Price_ = 10;
    std::shared_ptr<User> user_;
    std::shared_ptr<platform::Label> accountLine_;  // "当前账号: …"
    payflow::PendingOrder pending_;
};
