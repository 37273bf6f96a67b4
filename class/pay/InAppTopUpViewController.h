#pragma once
// The screens that sell through the platform store: `UserOfVipTopUpViewController` ("成为VIP": 1, 3, 6
// or 12 months, in the store or for coins) and `UserOfKuvMenoyTopUpViewController` ("充值蓝蛟币": 10, 50,
// 100 or 500 yuan of coins in the store). Both ask the pay server for an order id, buy the product in
// the store, hand the receipt to the pay server and refresh the account from its reply; the store
// transaction is finished only once the pay server has confirmed it. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/common/TopBarView.h"
#include "class/common/TqAlertView.h"
#include "class/pay/InAppPurchaseServices.h"
#include "class/pay/KuvInAppPurchaseManager.h"
#include "class/pay/LostSpend.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "class/common/OwnedBusyHUDs.h"
#include "platform/uikit/ViewController.h"

namespace platform {
class Button;
class Label;
}  // namespace platform

class InAppTopUpViewController : public platform::ViewController,
                                 public TopBarViewDelegate,
                                 public HttpBaseServiceDelegate,
                                 public KuvInAppPurchaseManagerDelegate,
                                 public TqAlertViewDelegate {
public:
    static constexpr const char* kLoadingText = "玩命加载中...";
    static constexpr const char* kPayingText = "支付中，表走开...";

    ~InAppTopUpViewController() override;

    // 1 when the opener presented the screen, otherwise it was pushed.
    int32_t presentation() const { return presentation_; }
    void setPresentation(int32_t p) { presentation_ = p; }
    const std::vector<platform::Product>& productArray() const { return productArray_; }
    const std::string& orderId() const { return orderId_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void backLastPage() override;
    // Asks the store for the screen's four products.
    void requestProducts();
    // Buys the chosen product in the store: order id first, then the purchase.
    void payInStore();

    void requestedProduct_productIdArray(KuvInAppPurchaseManager& manager,
                                         const std::vector<platform::Product>* products) override;
    void successfulPurchase_identifier_receipt(KuvInAppPurchaseManager& manager, const std::string& identifier,
                                               const std::string& receipt, const std::string& transaction) override;
    void failedPurchase_error_message(KuvInAppPurchaseManager& manager, int64_t code,
                                      const std::string& message) override;
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;
    void alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) override;

    std::shared_ptr<TopBarView> topNav;
    std::shared_ptr<platform::Label> zhanghaoLabel, priceLabel;
    std::shared_ptr<platform::Button> choiceBtns[4];
    std::shared_ptr<platform::Button> payBtn;
    std::shared_ptr<KuvInAppPurchaseManager> storeManager;
    std::shared_ptr<CreatOrderIdService> creatOrderIdService;
    std::shared_ptr<InAppPurchasesService> inAppPurchasesService;

protected:
    InAppTopUpViewController(std::string title, bool isVip);
    // The product identifiers of the four choices, in order.
    std::vector<std::string> productIds() const;
    virtual void choose(int index);
    virtual void showPrice() = 0;
    virtual std::string choiceTitle(int index) const = 0;
    int chosen() const { return chosen_; }
    void alert(const std::string& message, const std::string& title, bool leaveOnButton);
    std::shared_ptr<InAppTopUpViewController> self();

protected:
    // The busy HUDs of its requests, closed with the screen when it goes before their replies.
    OwnedBusyHUDs busyHUDs_;

private:
    std::string title_;
    bool isVip_;
    int chosen_ = 0;
    int32_t presentation_ = 0;
    std::vector<platform::Product> productArray_;
    std::optional<platform::Product> product_;
    std::string orderId_;
    std::string confirming_;  // the store's transaction whose receipt is with the pay server
};

class UserOfVipTopUpViewController : public InAppTopUpViewController {
public:
    static constexpr int64_t kMonths[4] = {1, 3, 6, 12};
    static std::shared_ptr<UserOfVipTopUpViewController> init() {
        return std::make_shared<UserOfVipTopUpViewController>();
    }
    UserOfVipTopUpViewController();
    ~UserOfVipTopUpViewController() override;

    int64_t totalMouth() const { return kMonths[chosen()]; }
    int64_t vipMoney() const { return vipMoney_; }
    // 1 coins, otherwise the store.
    int32_t vipTopupType() const { return vipTopupType_; }
    const SafariInfoList& vipRuleArray() const { return vipRuleArray_; }
    double factor() const;
    // The chosen months' price in whole coins under the rules: shown, sent and counted alike.
    int64_t coinPrice() const;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void oneMouthPayBtnClick() { choose(0); }
    void threeMouthPayBtnClick() { choose(1); }
    void sixMouthPayBtnClick() { choose(2); }
    void oneYearPayBtnClick() { choose(3); }
    void zhiFuPayBtnClick();
    // Switches between the store and coins.
    void optionExecute() override;
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;

    std::shared_ptr<VipPayAiaxService> vipPayAiaxService;
    std::shared_ptr<VipMemberCoinReqService> vipMemberCoinReqService;

protected:
    void showPrice() override;
    std::string choiceTitle(int index) const override;

private:
    void showWay();
    // The months whose answer was lost: the service is asked what the account holds, and that is told.
    void askAfterLostAnswer(const VipMemberCoinReqService& spend);
    lostspend::Before before_;  // the account as the latest purchase with coins left
    int64_t vipMoney_ = 10;
    int32_t vipTopupType_ = 0;
    SafariInfoList vipRuleArray_;
};

class UserOfKuvMenoyTopUpViewController : public InAppTopUpViewController {
public:
    static constexpr int64_t kYuan[4] = {10, 50, 100, 500};
    static std::shared_ptr<UserOfKuvMenoyTopUpViewController> init();
    UserOfKuvMenoyTopUpViewController();

    int64_t menoyTotal() const { return kYuan[chosen()]; }
    void tenYuanBtnClick() { choose(0); }
    void fiftyYuanBtnClick() { choose(1); }
    void hundredYuanBtnClick() { choose(2); }
    void fiveHundredYuanBtnClick() { choose(3); }
    void alixBtnClick() { payInStore(); }
    void viewDidLoad() override;

protected:
    void showPrice() override;
    std::string choiceTitle(int index) const override;
};
