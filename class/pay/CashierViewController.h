#pragma once
// The result page of a paid order ("收银台"): what was bought, what was received and the new balance or
// VIP end. Its one button "知道了" goes back to the screen named by the origin label, tells a reader
// waiting for VIP that the purchase went through, and announces that the account changed.
//
// Main thread only. Every property is set by the opening page before the page is shown.
#include <memory>
#include <optional>
#include <string>

#include "class/common/TopBarView.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "class/common/OwnedBusyHUDs.h"
#include "platform/uikit/AttributedString.h"
#include "platform/uikit/ViewController.h"

class QueryOrderStateService;

class CashierViewController : public platform::ViewController,
                              public TopBarViewDelegate,
                              public HttpBaseServiceDelegate {
public:
    using Text = std::optional<std::string>;
    static constexpr const char* kTitle = "收银台";
    static constexpr const char* kLoadingText = "数据加载中";
    static constexpr const char* kQueryFailedText = "请求个人信息失败,请返回个人中心刷新";
    static constexpr const char* kValueHexColor = "ff0101";
    static constexpr long kFirstRowTag = 1100;
    static constexpr long kSecondRowTag = 1110;
    static constexpr long kThirdRowTag = 1111;

    static std::shared_ptr<CashierViewController> init() { return std::make_shared<CashierViewController>(); }
    ~CashierViewController() override;

    const Text& orderId() const { return orderId_; }
    void set_orderId(Text v) { orderId_ = std::move(v); }
    const Text& monthNum() const { return monthNum_; }
    void setMonthNum(Text v) { monthNum_ = std::move(v); }
    const Text& cionNumber() const { return cionNumber_; }
    void setCionNumber(Text v) { cionNumber_ = std::move(v); }
    const Text& aTicket() const { return aTicket_; }
    void setATicket(Text v) { aTicket_ = std::move(v); }
    const Text& endTime() const { return endTime_; }
    void setEndTime(Text v) { endTime_ = std::move(v); }
    bool isCoin() const { return isCoin_; }
    void setIsCoin(bool v) { isCoin_ = v; }
    bool isLirra() const { return isLirra_; }
    void setIsLirra(bool v) { isLirra_ = v; }
    const Text& pageState() const { return pageState_; }
    void setPageState(Text v) { pageState_ = std::move(v); }

    void viewDidLoad() override;
    void backLastPage() override;
    void clickYesPush();
    void queryOrderData();
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;

    // The value followed by its unit, the value's characters in "ff0101".
    static platform::AttributedString fontColorAction_company(const std::string& value, const std::string& unit);
    // A date (seconds since 1970) as "yyyy年MM月dd日 HH:mm:ss" in the device's zone, its figures in "ff0101".
    static platform::AttributedString coloredDate(double secondsSince1970);

    std::shared_ptr<TopBarView> topNav;
    std::shared_ptr<QueryOrderStateService> orderService;

private:
    // The busy HUDs of its requests, closed with the screen when it goes before their replies.
    OwnedBusyHUDs busyHUDs_;
    std::shared_ptr<platform::View> payCell_addView_payTit_rightS_cellTag(const platform::Rect& frame,
                                                                       const std::string& title, long tag);
    std::shared_ptr<platform::Label> valueLabel(long tag) const;
    void showQueryFailed();

    Text orderId_, monthNum_, cionNumber_, aTicket_, endTime_, pageState_;
    bool isCoin_ = false;
    bool isLirra_ = false;
    std::shared_ptr<platform::View> box_;
};
