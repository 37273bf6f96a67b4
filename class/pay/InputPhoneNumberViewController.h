#pragma once
// The phone number page of phone monthly billing ("蓝蛟阁VIP"): the number, the plan's fixed terms and
// "下一步", which checks the number locally and then with the server before the phone monthly page
// opens. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "class/common/TopBarView.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "class/common/OwnedBusyHUDs.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/ViewController.h"

class PhoneVipCheckService;

class InputPhoneNumberViewController : public platform::ViewController,
                                       public TopBarViewDelegate,
                                       public HttpBaseServiceDelegate,
                                       public platform::TextFieldDelegate {
public:
    static constexpr const char* kTitle = "蓝蛟阁VIP";
    static std::shared_ptr<InputPhoneNumberViewController> init() {
        return std::make_shared<InputPhoneNumberViewController>();
    }
    ~InputPhoneNumberViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void backLastPage() override;
    void clicknextPsuh();
    void checkPhoneisVipData();
    void handleSwipeFrom();
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;
    bool textField_shouldChangeCharactersInRange_replacementString(platform::TextField& tf, platform::TextRange range,
                                                                   const std::string& string) override;

    std::shared_ptr<platform::TextField> phoneTF;
    std::shared_ptr<PhoneVipCheckService> vipCheckService;
    std::shared_ptr<TopBarView> topNav;
    std::shared_ptr<platform::Button> nextButton;

private:
    // The busy HUDs of its requests, closed with the screen when it goes before their replies.
    OwnedBusyHUDs busyHUDs_;
};
