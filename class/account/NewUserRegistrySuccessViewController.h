#pragma once
// After a phone login: the account's card (nickname, avatar, level and VIP icons, the number) and the
// password to give it, with a user name unless the service names the account by the number (action 1).
#include <cstdint>
#include <memory>
#include <optional>

#include "class/common/TqAlertView.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "class/common/OwnedBusyHUDs.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/ViewController.h"

namespace platform {
class Button;
class ImageView;
class Label;
}  // namespace platform
class RegistryKeyService;

class NewUserRegistrySuccessViewController : public platform::ViewController,
                                             public HttpBaseServiceDelegate,
                                             public TqAlertViewDelegate {
public:
    static constexpr long kSuccessAlertTag = 10000;
    static std::shared_ptr<NewUserRegistrySuccessViewController> init();
    ~NewUserRegistrySuccessViewController() override;

    int64_t action() const { return action_; }
    void setAction(int64_t a) { action_ = a; }
    int64_t mobile() const { return mobile_; }
    void setMobile(int64_t m) { mobile_ = m; }

    void viewDidLoad() override;
    void successMethod();
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;
    void alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) override;
    void keyboardWillShow(double keyboardHeight);
    void keyboardWillHide();
    void touchesBegan(const platform::Touches& touches) override;

    const std::shared_ptr<RegistryKeyService>& registryService() const { return registryService_; }
    const std::shared_ptr<platform::Label>& UserName() const { return UserName_; }
    const std::shared_ptr<platform::Label>& userLabel() const { return userLabel_; }
    const std::shared_ptr<platform::ImageView>& userImg() const { return userImg_; }
    const std::shared_ptr<platform::ImageView>& userLevel() const { return userLevel_; }
    const std::shared_ptr<platform::ImageView>& userVIPlevel() const { return userVIPlevel_; }
    const std::shared_ptr<platform::TextField>& userTextField() const { return userTextField_; }
    const std::shared_ptr<platform::TextField>& changeNameLabel() const { return changeNameLabel_; }
    const std::shared_ptr<platform::TextField>& passWordField1() const { return passWordField1_; }
    const std::shared_ptr<platform::TextField>& passWordField2() const { return passWordField2_; }
    const std::shared_ptr<platform::Button>& confirmButton() const { return confirmButton_; }

private:
    // The busy HUDs of its requests, closed with the screen when it goes before their replies.
    OwnedBusyHUDs busyHUDs_;
    void endEditing();
    std::shared_ptr<RegistryKeyService> registryService_;
    int64_t action_ = 0;
    int64_t mobile_ = 0;
    std::shared_ptr<platform::Label> UserName_, userLabel_;
    std::shared_ptr<platform::ImageView> userImg_, userLevel_, userVIPlevel_;
    std::shared_ptr<platform::TextField> userTextField_, changeNameLabel_, passWordField1_, passWordField2_;
    std::shared_ptr<platform::View> TIPSView_, userView_;
    std::shared_ptr<platform::Button> confirmButton_;
    std::optional<platform::Rect> viewRect_;  // the page's place while a keyboard lifts it
};
