#pragma once
// A sign-in screen for the partner account with its own fields, a login button, a link to the phone
// SMS login and room for a captcha alert. Nothing opens it: the partner login readers reach is the web
// ticket of the login screen, and its login button sends nothing.
#include <cstdint>
#include <memory>
#include <optional>

#include "class/account/AlertViewiOS7.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/ViewController.h"

namespace platform {
class Button;
class Image;
class Label;
}  // namespace platform
class YunTuLoginService;

class YTSignInViewController : public platform::ViewController,
                               public HttpBaseServiceDelegate,
                               public iOS7AlertDelegate,
                               public platform::TextFieldDelegate {
public:
    static std::shared_ptr<YTSignInViewController> init();
    ~YTSignInViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void backMethod();
    void loginMethod();
    void pushSDPhoneMethod();
    void beginRequestDataLogin();
    void showAlertWithObject_WithImg(const std::string& title, const std::shared_ptr<const platform::Image>& image);
    void changeUser();
    void clickSuccessBtn() override {}
    void clickCancelBtn() override;
    void clickRefreshBtn() override;
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>&,
                                              const std::optional<platform::HttpError>&) override {}
    bool textFieldShouldReturn(platform::TextField& tf) override;
    void touchesBegan(const platform::Touches& touches) override;

    int32_t signInControllerState() const { return signInControllerState_; }
    bool isLock() const { return isLock_; }
    const std::shared_ptr<AlertViewiOS7>& alertView() const { return alertView_; }
    const std::shared_ptr<platform::TextField>& userName() const { return userName_; }
    const std::shared_ptr<platform::TextField>& passWord() const { return passWord_; }
    const std::shared_ptr<platform::Button>& YTloginBtn() const { return YTloginBtn_; }
    const std::shared_ptr<YunTuLoginService>& yunTuLoginSerVice() const { return yunTuLoginSerVice_; }

private:
    void endEditing();
    std::shared_ptr<YunTuLoginService> yunTuLoginSerVice_;
    int32_t signInControllerState_ = 0;
    bool isLock_ = false;
    std::shared_ptr<AlertViewiOS7> alertView_;
    std::shared_ptr<platform::TextField> userName_, passWord_;
    std::shared_ptr<platform::Label> titleLabel_;
    std::shared_ptr<platform::Button> backBtn_, YTloginBtn_, phoneBtn_;
};
