#pragma once
// Registration by a user name and password of the reader's choice. When the service asks for a captcha
// (-1301), its picture is fetched and shown in the small captcha alert, from which the registration is
// sent again with the characters typed. A new account is logged in as an own account.
#include <memory>
#include <optional>

#include "class/account/AlertViewiOS7.h"
#include "class/common/TopBarView.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "class/common/OwnedBusyHUDs.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/ViewController.h"

namespace platform {
class Button;
class Image;
}  // namespace platform
class KuvNormalRegisterService;
class UIHyperlinksButton;

class KuvRegisterOtherViewController : public platform::ViewController,
                                       public iOS7AlertDelegate,
                                       public platform::TextFieldDelegate,
                                       public HttpBaseServiceDelegate,
                                       public TopBarViewDelegate {
public:
    static constexpr long kUserNameTag = 1000;
    static std::shared_ptr<KuvRegisterOtherViewController> init();
    ~KuvRegisterOtherViewController() override;

    void viewDidLoad() override;
    bool textField_shouldChangeCharactersInRange_replacementString(platform::TextField& tf, platform::TextRange range,
                                                                  const std::string& replacement) override;
    void registerBtnMethod();
    void showPassword();
    void registerMethod();
    void back();
    void backLastPage() override { back(); }
    void backLoginVC();
    void touchesBegan(const platform::Touches& touches) override;
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;
    void clickSuccessBtn() override;
    void clickCancelBtn() override;
    void clickRefreshBtn() override;
    // Reads the captcha picture off the main thread and shows it (in the alert that is up, or a new one).
    void fetchCaptcha();

    const std::shared_ptr<KuvNormalRegisterService>& registerService() const { return registerService_; }
    const std::shared_ptr<platform::TextField>& usernameTextField() const { return usernameTextField_; }
    const std::shared_ptr<platform::TextField>& passwordTextField() const { return passwordTextField_; }
    const std::shared_ptr<AlertViewiOS7>& alertView() const { return alertView_; }
    const std::shared_ptr<platform::Button>& registerBtn() const { return registerBtn_; }

private:
    // The busy HUDs of its requests, closed with the screen when it goes before their replies.
    OwnedBusyHUDs busyHUDs_;
    void endEditing();
    void send(std::optional<std::string> captcha);
    void showCaptcha(const std::shared_ptr<const platform::Image>& image);

    std::shared_ptr<KuvNormalRegisterService> registerService_;
    std::shared_ptr<platform::TextField> usernameTextField_, passwordTextField_;
    std::shared_ptr<AlertViewiOS7> alertView_;
    std::shared_ptr<platform::Button> registerBtn_, showPasswordBtn_, backLoginBtn_;
    std::shared_ptr<UIHyperlinksButton> licenceBtn_;
};
