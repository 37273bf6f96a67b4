#pragma once
// The login screen. Every login gate of the client opens it, says how it closes after a login
// (signInControllerState) and which page asked (previousPageType), and may give it a delegate. It logs
// in with the own account form, QQ, Weibo, WeChat or the partner's web ticket, and opens the phone
// registration, the SMS login, the password recovery page and the older sign-up form. A successful
// login stores the user, hands the library to the new user and tells the rest of the client
// ("LoginSuccessed", "bendi", "shareToReadSuccess").
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/common/TopBarView.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "class/common/OwnedBusyHUDs.h"
#include "platform/sdk/QQAuth.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/WebView.h"

namespace platform {
class Button;
class Label;
class View;
}  // namespace platform
class SignInController;
class KuvLoginService;
class YunTuLoginService;
class OpenPlatformService;
class UIHyperlinksButton;

class SignInControllerDeleagate {
public:
    virtual ~SignInControllerDeleagate() = default;
    // The user left the screen without logging in.
    virtual void moveToIndex() {}
    // A partner-ticket login succeeded; sent before the screen closes.
    virtual void backRefeshVIPchapter() {}
};

class SignInController : public platform::ViewController,
                         public HttpBaseServiceDelegate,
                         public platform::TextFieldDelegate,
                         public platform::QQAuthDelegate,
                         public platform::WebViewDelegate,
                         public TopBarViewDelegate {
public:
    SignInController();
    ~SignInController() override;
    static std::shared_ptr<SignInController> init();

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
    const std::shared_ptr<YunTuLoginService>& yunTuLoginSerVice() const { return yunTuLoginSerVice_; }
    const std::shared_ptr<OpenPlatformService>& openService() const { return openService_; }
    const std::shared_ptr<OpenPlatformService>& serviceOpen() const { return serviceOpen_; }
    const std::shared_ptr<platform::QQAuth>& qqAuth() const { return qqAuth_; }
    const std::vector<std::string>& permissions() const { return permissions_; }
    // 2 own account, 3 partner account, 4 prefilled QQ account: the form's look only.
    int32_t userLoginIn() const { return userLoginIn_; }
    const std::string& titleText() const;
    // The picture hint shown after the reply code -1302.
    const std::shared_ptr<platform::ImageView>& AlertImageView() const { return alertImageView_; }
    const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::Button>& submitButton() const { return submitButton_; }
    const std::shared_ptr<platform::Button>& btn_switch() const { return btn_switch_; }
    const std::shared_ptr<platform::Button>& forgetPswBtn() const { return forgetPswBtn_; }
    const std::shared_ptr<platform::Button>& mobileReceiveBtn() const { return mobileReceiveBtn_; }
    const std::shared_ptr<platform::Button>& phoneLoginBtn() const { return phoneLoginBtn_; }
    const std::shared_ptr<platform::Button>& QQBtn() const { return QQBtn_; }
    const std::shared_ptr<platform::Button>& sinaLoginBtn() const { return sinaLoginBtn_; }
    const std::shared_ptr<platform::Button>& weiXinBtn() const { return weiXinBtn_; }
    const std::shared_ptr<platform::Button>& ytoLoginBtn() const { return ytoLoginBtn_; }
    const std::shared_ptr<UIHyperlinksButton>& ytoLoginBtn2() const { return ytoLoginBtn2_; }
    const std::shared_ptr<platform::Label>& otherLoginLabel() const { return otherLoginLabel_; }
    // The partner's login page while its popup is up.
    const std::shared_ptr<platform::WebView>& ytoWebView() const { return ytoWebView_; }
    // The analytics label of previousPageType.
    std::string previousPage() const;

    void viewDidLoad() override;
    // The tab bar is hidden while the screen shows and comes back when it goes.
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // The top bar's back and the right swipe: leaves without logging in.
    void backLastPage() override;
    // The top bar's hidden option button: the older sign-up form.
    void optionExecute() override;
    // The top bar: title "登录"; its option button (the older sign-up form) stays hidden.
    void initTopBarView();
    const std::shared_ptr<TopBarView>& topBarView() const { return topBarView_; }
    void setBtn_switchStateWithUserType(int32_t type);

    // The submit button: checks the fields and sends the own-account login 1 s later.
    void signInBtnClick();
    bool checkSignInAccount();
    void forgotPswBtnClick();
    void mobileReceiveLogin();
    void pushRegistryKeyVC();

    // The outside ways in and the partner ticket.
    void QQLoginBtnClick();
    void sinaWeiBoLogin();
    void sinaWeiBoLogin1(const std::string& userID, const std::string& accessToken);
    void weixinInBtnClick();
    void yuntuPermitBtnClick();
    void showYtoWapLoginPopover();
    void beginRequestDataLogin();
    void qqDidLogin() override;
    void qqDidNotLogin(bool cancelled) override;
    void qqDidNotNetWork() override;
    void getUserInfoResponse(const platform::QQApiResponse& response) override;
    bool webView_shouldStartLoadWithRequest_navigationType(platform::WebView& webView,
                                                           const platform::URLRequest& request,
                                                           platform::WebViewNavigationType type) override;
    void webViewDidFinishLoad(platform::WebView& webView) override;
    void webView_didFailLoadWithError(platform::WebView& webView, const platform::WebError& error) override;

    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;
    void checkNetwork();
    // Hands the library to the new user (queued on the store's background queue, not waited for),
    // tells analytics and posts "shareToReadSuccess": every way in runs it after storing a login.
    void changeUser() { runChangeOfUser(); }
    static void runChangeOfUser();
    void popToMoreViewController();
    bool textFieldShouldReturn(platform::TextField& tf) override;
    void textFieldDidBeginEditing(platform::TextField& tf) override;
    void touchesBegan(const platform::Touches& touches) override;
    void saveQQName(const std::string& name);

private:
    // The busy HUDs of its requests, closed with the screen when it goes before their replies.
    OwnedBusyHUDs busyHUDs_;
    void closeScreen();
    void endEditing();
    void layoutForm();
    // Stores the login of a success reply's "data" and runs the change of user; false when it holds no
    // login to store.
    bool storeLogin(const platform::Value& data, int32_t userType, const std::string& siteMark);
    static std::string refusalText(const platform::Value& reply);
    void handleKuvLoginReply(const platform::Value& reply);
    void handlePartnerReply(const platform::Value& reply);
    void handleOpenReply(const OpenPlatformService& request, const platform::Value& reply);
    void sendOpenLogin(std::shared_ptr<OpenPlatformService>& slot, const std::string& openId,
                       const std::string& token, const std::string& siteMark, const std::string& hud);

    int32_t signInControllerState_ = 0;
    uint64_t previousPageType_ = 0;
    int32_t userLoginIn_ = 2;
    std::weak_ptr<SignInControllerDeleagate> delegate_;
    std::shared_ptr<platform::TextField> userNameField_;
    std::shared_ptr<platform::TextField> userPswField_;
    std::shared_ptr<KuvLoginService> kuvLoginService_;
    std::shared_ptr<YunTuLoginService> yunTuLoginSerVice_;
    std::shared_ptr<OpenPlatformService> openService_;
    std::shared_ptr<OpenPlatformService> serviceOpen_;
    std::shared_ptr<platform::QQAuth> qqAuth_;
    std::vector<std::string> permissions_;
    std::shared_ptr<platform::ImageView> alertImageView_;
    std::shared_ptr<platform::Label> titleLabel_;
    std::shared_ptr<platform::Button> submitButton_;
    std::shared_ptr<platform::Button> btn_switch_;
    std::shared_ptr<platform::Button> forgetPswBtn_;
    std::shared_ptr<platform::Button> mobileReceiveBtn_;
    std::shared_ptr<platform::Button> phoneLoginBtn_;
    std::shared_ptr<platform::Button> QQBtn_;
    std::shared_ptr<platform::Button> sinaLoginBtn_;
    std::shared_ptr<platform::Button> weiXinBtn_;
    std::shared_ptr<platform::Button> ytoLoginBtn_;
    std::shared_ptr<UIHyperlinksButton> ytoLoginBtn2_;
    std::shared_ptr<platform::Label> otherLoginLabel_;
    std::shared_ptr<platform::WebView> ytoWebView_;
    std::shared_ptr<TopBarView> topBarView_;
    uint64_t sinaToken_ = 0;
};
