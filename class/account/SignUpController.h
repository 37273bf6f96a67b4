#pragma once
// The older sign-up form (account name, password, nickname) behind the login screen's hidden option
// button. A new account is stored as the current user and the reader is asked to log in with it.
#include <memory>
#include <optional>

#include "class/common/TopBarView.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/ViewController.h"

namespace platform {
class Button;
}
class CreateQuenloUserService;

class SignUpController : public platform::ViewController,
                         public platform::TextFieldDelegate,
                         public TopBarViewDelegate,
                         public HttpBaseServiceDelegate {
public:
    static constexpr long kNameTag = 664;
    static constexpr long kPasswordTag = 665;
    static std::shared_ptr<SignUpController> init();
    SignUpController();
    ~SignUpController() override;

    void viewDidLoad() override;
    bool textField_shouldChangeCharactersInRange_replacementString(platform::TextField& tf, platform::TextRange range,
                                                                  const std::string& replacement) override;
    bool textFieldShouldReturn(platform::TextField& tf) override;
    bool checkSignUpAccount();
    void signUpBtnClick();
    void agreementBtnClick();
    void lookAtAgreement();
    void qnlAgreementBtnClick() {}
    void backLastPage() override;
    void optionExecute() override { backLastPage(); }
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;
    // The process-wide agreement tick (YES when the process starts); nothing reads it at submit.
    static bool agreementFlag();

    const std::shared_ptr<platform::TextField>& userNameField() const { return userNameField_; }
    const std::shared_ptr<platform::TextField>& userPswField() const { return userPswField_; }
    const std::shared_ptr<platform::TextField>& verifyPswField() const { return verifyPswField_; }
    const std::shared_ptr<CreateQuenloUserService>& createQuenloUserService() const { return service_; }
    const std::shared_ptr<platform::Button>& submitButton() const { return submitButton_; }
    const std::shared_ptr<platform::Button>& agreementLink() const { return agreementLink_; }

private:
    void endEditing();
    std::shared_ptr<platform::TextField> userNameField_, userPswField_, verifyPswField_;
    std::shared_ptr<CreateQuenloUserService> service_;
    std::shared_ptr<platform::Button> submitButton_, agreementButton_, agreementLink_;
};
