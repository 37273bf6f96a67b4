#pragma once
// The phone login without registration ("手机免注册一键登录"): the service checks the number and sends
// an SMS code; the number and code log in (as a partner-type account), and the password page follows.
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
}
class CheckPhoneNumberService;
class CheckLoginMobileService;

class RegistryKeyViewController : public platform::ViewController,
                                  public TopBarViewDelegate,
                                  public HttpBaseServiceDelegate,
                                  public platform::TextFieldDelegate {
public:
    static std::shared_ptr<RegistryKeyViewController> init();
    ~RegistryKeyViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void getRegisterKeyBtn();
    void loginMtenod();
    void backLastPage() override;
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;

    int64_t action() const { return action_; }
    const std::shared_ptr<CheckPhoneNumberService>& checkService() const { return checkService_; }
    const std::shared_ptr<CheckLoginMobileService>& checkLoginService() const { return checkLoginService_; }
    const std::shared_ptr<platform::TextField>& phoneField() const { return phoneField_; }
    const std::shared_ptr<platform::TextField>& keyField() const { return keyField_; }
    const std::shared_ptr<platform::Button>& getKeyButton() const { return getKeyButton_; }
    const std::shared_ptr<platform::Button>& loginButton() const { return loginButton_; }

private:
    // The busy HUDs of its requests, closed with the screen when it goes before their replies.
    OwnedBusyHUDs busyHUDs_;
    std::shared_ptr<CheckPhoneNumberService> checkService_;
    std::shared_ptr<CheckLoginMobileService> checkLoginService_;
    std::shared_ptr<platform::TextField> phoneField_, keyField_;
    std::shared_ptr<platform::Button> getKeyButton_, loginButton_;
    int64_t action_ = 0;
};
