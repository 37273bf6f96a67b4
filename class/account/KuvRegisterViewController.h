#pragma once
// Phone registration: a mobile number, the SMS code the service sends to it and a password make a new
// own account, logged in at once. The code button counts down 59 s before it can send again. Links
// lead to the licence page and to the registration by user name.
#include <cstdint>
#include <memory>
#include <optional>

#include "class/common/TopBarView.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "class/common/OwnedBusyHUDs.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/ViewController.h"

namespace platform {
class Button;
class Label;
class Timer;
}  // namespace platform
class KuvPhoneRegisterService;
class KuvRegisterService;
class UIHyperlinksButton;

class KuvRegisterViewController : public platform::ViewController,
                                  public HttpBaseServiceDelegate,
                                  public platform::TextFieldDelegate,
                                  public TopBarViewDelegate {
public:
    KuvRegisterViewController();
    ~KuvRegisterViewController() override;
    static std::shared_ptr<KuvRegisterViewController> init();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void verificationCodeMethod();
    void registerBtnMethod();
    void showPassword();
    void registerMethod();
    void registerOther();
    void back();
    void backLastPage() override { back(); }
    void backSignVC();
    void registerAgain();
    void touchesBegan(const platform::Touches& touches) override;
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;

    int32_t seconds() const { return seconds_; }
    bool isTimeLock() const { return isTimeLock_; }
    const std::shared_ptr<platform::Timer>& timer() const { return timer_; }
    const std::shared_ptr<KuvPhoneRegisterService>& phoneService() const { return phoneService_; }
    const std::shared_ptr<KuvRegisterService>& service() const { return service_; }
    const std::shared_ptr<platform::Button>& verificationCodeBtn() const { return verificationCodeBtn_; }
    const std::shared_ptr<platform::Button>& registerBtn() const { return registerBtn_; }
    const std::shared_ptr<platform::Button>& showPasswordBtn() const { return showPasswordBtn_; }
    const std::shared_ptr<platform::TextField>& phoneNumbetField() const { return phoneNumbetField_; }
    const std::shared_ptr<platform::TextField>& verificationCodeField() const { return verificationCodeField_; }
    const std::shared_ptr<platform::TextField>& passwordField() const { return passwordField_; }
    const std::shared_ptr<platform::Label>& acceptLabel() const { return acceptLabel_; }
    const std::shared_ptr<UIHyperlinksButton>& agreementBtn() const { return agreementBtn_; }
    const std::shared_ptr<UIHyperlinksButton>& registerOtherBtn() const { return registerOtherBtn_; }

private:
    // The busy HUDs of its requests, closed with the screen when it goes before their replies.
    OwnedBusyHUDs busyHUDs_;
    void endEditing();
    void stopCountdown(const char* title);

    std::shared_ptr<KuvPhoneRegisterService> phoneService_;
    std::shared_ptr<KuvRegisterService> service_;
    int32_t seconds_ = 60;
    bool isTimeLock_ = false;
    std::shared_ptr<platform::Timer> timer_;
    std::shared_ptr<platform::Button> verificationCodeBtn_, registerBtn_, showPasswordBtn_;
    std::shared_ptr<platform::TextField> phoneNumbetField_, verificationCodeField_, passwordField_;
    std::shared_ptr<platform::Label> acceptLabel_;
    std::shared_ptr<UIHyperlinksButton> agreementBtn_, registerOtherBtn_;
};
