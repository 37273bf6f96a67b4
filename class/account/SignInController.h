#pragma once
// The login screen. Every login gate of the client opens it, says how it closes after a login
// (signInControllerState) and which page asked (previousPageType), and may give it a delegate. The own
// account form logs in here; a successful login stores the user, clears and refills the library for
// the new user and tells the rest of the client ("LoginSuccessed", "bendi", "shareToReadSuccess").
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "class/common/TopBarView.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/ViewController.h"

class SignInController;
class KuvLoginService;

class SignInControllerDeleagate {
public:
    virtual ~SignInControllerDeleagate() = default;
    // The user logged in through the screen.
    virtual void signInControllerDidLogin(SignInController& controller) { (void)controller; }
    // The user left the screen without logging in.
    virtual void moveToIndex() {}
};

class SignInController : public platform::ViewController,
                         public HttpBaseServiceDelegate,
                         public platform::TextFieldDelegate,
                         public TopBarViewDelegate {
public:
    SignInController();
    ~SignInController() override;
    static std::shared_ptr<SignInController> init() { return std::make_shared<SignInController>(); }

    int32_t signInControllerState() const { return signInControllerState_; }
    // 1 closes back to the opener (More page, comments); 2 and 0 post "bendi" and close.
    void setSignInControllerState(int32_t state) { signInControllerState_ = state; }
    uint64_t previousPageType() const { return previousPageType_; }
    void setPreviousPageType(uint64_t type) { previousPageType_ = type; }
    std::shared_ptr<SignInControllerDeleagate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<SignInControllerDeleagate> delegate) { delegate_ = std::move(delegate); }

    const std::shared_ptr<platform::TextField>& userNameField() const { return userNameField_; }
    const std::shared_ptr<platform::TextField>& userPswField() const { return userPswField_; }
    const std::shared_ptr<KuvLoginService>& kuvLoginService() const { return kuvLoginService_; }
    // 2 own account, 3 partner account, 4 prefilled QQ account: the form's look only.
    int32_t userLoginIn() const { return userLoginIn_; }
    const std::string& titleText() const { return titleText_; }
    // The picture hint shown after the reply code -1302.
    const std::shared_ptr<platform::ImageView>& AlertImageView() const { return alertImageView_; }
    // The analytics label of previousPageType.
    std::string previousPage() const;

    void viewDidLoad() override;
    // The tab bar is hidden while the screen shows and comes back when it goes.
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // Leaves the screen: in state 0 it closes itself (dismissed when presented, popped when pushed).
    void backMethod();
    // The top bar's back and the right swipe: leaves without logging in.
    void backLastPage() override;
    // The top bar: title "登录"; its option button (the older sign-up form) stays hidden.
    void initTopBarView();
    const std::shared_ptr<TopBarView>& topBarView() const { return topBarView_; }
    void setBtn_switchStateWithUserType(int32_t type);
    // The submit button: checks the fields and sends the own-account login 1 s later.
    void signInBtnClick();
    bool checkSignInAccount();
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;
    void checkNetwork();
    // Hands the library to the new user (queued on the store's background queue, not waited for).
    void changeUser();
    void popToMoreViewController();
    bool textFieldShouldReturn(platform::TextField& tf) override;
    void textFieldDidBeginEditing(platform::TextField& tf) override;

private:
    void closeScreen();
    void endEditing();
    void handleKuvLoginReply(const platform::Value& reply);

    int32_t signInControllerState_ = 0;
    uint64_t previousPageType_ = 0;
    int32_t userLoginIn_ = 2;
    std::string titleText_;
    std::weak_ptr<SignInControllerDeleagate> delegate_;
    std::shared_ptr<platform::TextField> userNameField_;
    std::shared_ptr<platform::TextField> userPswField_;
    std::shared_ptr<KuvLoginService> kuvLoginService_;
    std::shared_ptr<platform::ImageView> alertImageView_;
    std::shared_ptr<TopBarView> topBarView_;
};
