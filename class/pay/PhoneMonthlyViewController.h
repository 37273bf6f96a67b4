#pragma once
// The phone monthly page ("手机包月VIP会员"): the server's terms for the number (the message to send, the
// service number, explanations), the confirmation of the number, the order, and the message composer
// with the message and the number filled in. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/common/TopBarView.h"
#include "class/common/TqAlertView.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "class/common/OwnedBusyHUDs.h"
#include "platform/sdk/MessageComposeViewController.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/ViewController.h"

class VipPayPhoneService;
class PhoneMonthlyOrderService;

class PhoneMonthlyViewController : public platform::ViewController,
                                   public TopBarViewDelegate,
                                   public HttpBaseServiceDelegate,
                                   public TqAlertViewDelegate,
                                   public platform::MessageComposeViewControllerDelegate {
public:
    static constexpr const char* kTitle = "手机包月VIP会员";
    static constexpr long kConfirmNumberAlertTag = 19023;
    static constexpr long kOrderedAlertTag = 1902002;
    static constexpr long kNoComposerAlertTag = 129903234;

    static std::shared_ptr<PhoneMonthlyViewController> init() { return std::make_shared<PhoneMonthlyViewController>(); }
    ~PhoneMonthlyViewController() override;

    const std::string& phoneNumber() const { return phoneNumber_; }
    void setPhoneNumber(std::string n) { phoneNumber_ = std::move(n); }
    const std::vector<std::string>& mesageArray() const { return mesageArray_; }

    void viewDidLoad() override;
    void backLastPage() override;
    void payPhoneDataPhoneNum(const std::string& phone);
    void topView();
    void clickImmediatelyPay();
    void phoneMonthliOrderDataPhoneNum(const std::string& phone);
    void sendSMS();
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;
    void alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) override;
    void messageComposeViewController_didFinishWithResult(platform::MessageComposeViewController& controller,
                                                          platform::MessageComposeResult result) override;
    static double heightForString_FixedWidth_font(const std::string& text, double width, const platform::Font& font);

    std::shared_ptr<VipPayPhoneService> phoneService;
    std::shared_ptr<PhoneMonthlyOrderService> pmoService;
    std::shared_ptr<platform::View> topBgView;
    std::shared_ptr<TopBarView> topNav;
    std::shared_ptr<platform::Button> nextButton;

private:
    // The busy HUDs of its requests, closed with the screen when it goes before their replies.
    OwnedBusyHUDs busyHUDs_;
    std::string term(size_t i) const { return i < mesageArray_.size() ? mesageArray_[i] : std::string(); }

    std::string phoneNumber_;
    std::vector<std::string> mesageArray_;
};
