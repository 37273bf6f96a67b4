/*
 * Builds a registration form, checks what was typed and sends it through one
 * CreateQuenloUserService that lives as long as the controller. viewDidLoad creates the fields the
 * other methods read, so it has to run before any of them. A tap on submit goes through
 * checkSignUpAccount, then the request, and the answer comes back to
 * requestDidFinishWithService_andError. A success there may store the new account and start the
 * change of user, and then closes the screen; a failure leaves the form open with its text, ready
 * for another try.
 */
#include "class/account/SignUpController.h"

#include "class/account/AccountForm.h"
#include "class/account/SignInController.h"
#include "class/common/AppGlobalData.h"
#include "class/common/Notices.h"
#include "class/common/UIHyperlinksButton.h"
#include "class/common/Utility.h"
#include "class/model/User.h"
#include "class/more/AboutOurController.h"
#include "class/service/CreateQuenloUserService.h"
#include "class/service/HttpBaseService.h"
#include "class/service/ServiceWords.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"

using platform::Color;
using platform::Rect;

namespace {
// Returns a reference to a function-local static, so agreementBtnClick flips the value in place
// and it outlives each controller.
bool& agreement() {
    static bool flag = true;
    return flag;
}
}  // namespace

bool SignUpController::agreementFlag() { return agreement(); }

std::shared_ptr<SignUpController> SignUpController::init() { return std::make_shared<SignUpController>(); }

SignUpController::SignUpController() : service_(CreateQuenloUserService::init()) {}

// Cancels the request with the screen, so leaving before the reply abandons it.
SignUpController::~SignUpController() { service_->cancelRequest(); }

void SignUpController::viewDidLoad() {
    auto v = view();
    // shared_from_this needs a shared_ptr owner, which init() provides; the constructor would be
    // too early for this wiring.
    auto self = std::static_pointer_cast<SignUpController>(shared_from_this());
    v->setBackgroundColor(Color::white());
    auto bar = TopBarView::initWithFrame(Rect(0, 20, 320, 45));
    bar->setDelegate(self);
    if (bar->title()) bar->title()->setText("蓝蛟阁会员注册");
    if (auto option = bar->optionBtn()) {
        option->setBackgroundImage(platform::Image::named("back_backgroud.png"), platform::kControlStateNormal);
        option->setBackgroundImage(platform::Image::named("back_backgroud_pressed.png"), platform::kControlStateHighlighted);
        option->setTitle("登录");
        option->setTitleColor(Color::white());
        option->setHidden(false);
    }
    v->addSubview(bar);
    userNameField_ = AccountForm::field(Rect(20, 80, 280, 40), "账号 (5-26位字母或数字)");
    userNameField_->setTag(kNameTag);
    userPswField_ = AccountForm::field(Rect(20, 128, 280, 40), "密码 (5-26位字母或数字)", true);
    userPswField_->setTag(kPasswordTag);
    // Despite its name this field holds the nickname: it is shown in clear and sent through
    // setNickname. It gets no tag of its own, which is what exempts it from the character filter.
    verifyPswField_ = AccountForm::field(Rect(20, 176, 280, 40), "昵称");
    for (const auto& f : {userNameField_, userPswField_, verifyPswField_}) {
        f->setDelegate(self);
        v->addSubview(f);
    }
    agreementButton_ = platform::Button::create(Rect(20, 226, 24, 24));
    agreementButton_->setImage(platform::Image::named("agree.png"));
    agreementButton_->setTitle("✓");
    agreementButton_->setTitleColor(AccountForm::green());
    AccountForm::onTap<SignUpController>(agreementButton_, self, [](SignUpController& s) { s.agreementBtnClick(); });
    agreementLink_ = AccountForm::link(Rect(50, 226, 200, 24), "我已阅读并同意用户协议");
    AccountForm::onTap<SignUpController>(agreementLink_, self, [](SignUpController& s) { s.lookAtAgreement(); });
    submitButton_ = AccountForm::button(Rect(20, 262, 280, 42), "注 册", AccountForm::green());
    AccountForm::onTap<SignUpController>(submitButton_, self, [](SignUpController& s) { s.signUpBtnClick(); });
    for (const auto& b : {agreementButton_, agreementLink_, submitButton_}) v->addSubview(b);
}

bool SignUpController::textField_shouldChangeCharactersInRange_replacementString(platform::TextField& tf,
                                                                                 platform::TextRange,
                                                                                 const std::string& replacement) {
    // Only the account and password fields are filtered; a nickname may hold any characters.
    if (tf.tag() != kNameTag && tf.tag() != kPasswordTag) return true;
    static const std::string kAllowed = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789@.";
    // The whole replacement is accepted or refused: pasting "ab_1" inserts nothing because of the
    // underscore. A deletion arrives as an empty string, finds no forbidden character and passes.
    return replacement.find_first_not_of(kAllowed) == std::string::npos;
}

void SignUpController::endEditing() {
    for (const auto& f : {userNameField_, userPswField_, verifyPswField_}) f->resignFirstResponder();
}

bool SignUpController::textFieldShouldReturn(platform::TextField&) {
    endEditing();
    return true;
}

// Stops at the first broken rule, so one tap raises at most one alert. Nothing is sent unless
// every rule holds.
bool SignUpController::checkSignUpAccount() {
    const std::string name = userNameField_->text(), psw = userPswField_->text(), nick = verifyPswField_->text();
    const char* lengthText = "长度必须在5到26个字符之间且只能使用数字或者字母!";
    // The test for a non-empty name matters: an empty string has no non-digit either and would get
    // the all-digits message instead of the empty one. "12345" is refused here, "a1234" goes on.
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
        AccountForm::alert("不可以全部为数字^_^", "友情提示");
        return false;
    }
    if (name.empty()) {
        AccountForm::alert("账号不能为空!", "友情提示");
        return false;
    }
    // Both bounds are inclusive: "abcd" with 4 characters is refused, 5 and 26 pass.
    if (AccountForm::characterCount(name) < 5 || AccountForm::characterCount(name) > 26) {
        AccountForm::alert(std::string("账号") + lengthText, "友情提示");
        return false;
    }
    if (psw.empty()) {
        AccountForm::alert("密码不能为空!", "友情提示");
        return false;
    }
    if (AccountForm::characterCount(psw) < 5 || AccountForm::characterCount(psw) > 26) {
        AccountForm::alert(std::string("密码") + lengthText, "友情提示");
        return false;
    }
    if (nick.empty()) {
        AccountForm::alert("昵称不能为空!", "友情提示");
        return false;
    }
    return true;
}

void SignUpController::signUpBtnClick() {
    if (checkSignUpAccount()) {
        service_->setUserName(userNameField_->text());
        service_->setPassWord(userPswField_->text());
        // Raw, as typed: the request base escapes every query value once.
        service_->setNickname(verifyPswField_->text());
        // Records on the request the login in use at sending, before it goes out.
        service_->setLogin(loginInUse());
        service_->asynchronousRequestWithDelegate(std::static_pointer_cast<SignUpController>(shared_from_this()));
    }
    // Runs after a refused form as well, so the keyboard goes down either way.
    endEditing();
}

void SignUpController::agreementBtnClick() {
    // Flips first, so the picture and title below show the new state: from true it becomes false,
    // giving "disagree.png" and a blank title.
    agreement() = !agreement();
    agreementButton_->setImage(platform::Image::named(agreement() ? "agree.png" : "disagree.png"));
    agreementButton_->setTitle(agreement() ? "✓" : " ");
}

void SignUpController::lookAtAgreement() {
    if (auto nav = navigationController())
        nav->pushViewController(UserAgreementController::init(), true);
}

// The option button titled "登录" ends here too, through optionExecute.
void SignUpController::backLastPage() { AccountForm::closeScreen(*this); }

void SignUpController::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>&,
                                                            const std::optional<platform::HttpError>& error) {
    // No usable reply came: the alert's wording depends on whether a network exists, and the form
    // stays open.
    if (error) {
        AccountForm::alert(Utility::isExistenceNetwork() ? "请求服务器失败，请检查网络设置" : "网络死掉了，请揉捏客户端或刷新重试",
              "提醒");
        return;
    }
    if (service_->code() == 1) {
        // When this holds, the screen closes without storing the new account, so the current login
        // is left alone.
        if (AccountForm::registeredWhileAnotherLoggedIn(*service_)) {
            // Closing may drop the last other reference to this controller; holding one here keeps
            // the destructor from running before the callback is done.
            auto keepAlive = shared_from_this();
            AccountForm::closeScreen(*this);
            return;
        }
        // The new account is logged in by the one road every way in takes: a new login generation (what
        // was asked while logged out is not this account's), the copies kept before it dropped, the
        // change of user and "LoginSuccessed", so the shelf and history follow the new account. An answer
        // without the account record logs nobody in: the person is told to log in with the new account.
        platform::Value record = service_->data().isMap() ? service_->data() : platform::Value::map();
        // Fills in "0" when the reply has no textual group_user. An empty map made for a reply
        // without a record gets it too, but the isMap test below keeps that from being saved.
        if (!record["group_user"].isText()) record.set("group_user", std::string("0"));
        const platform::Value returnData = platform::Value::map({{"user", record}, {"key", service_->key()}});
        // The tests run left to right, so the save is tried only with a real record and a
        // non-empty key. If it returns false, neither the change of user nor the notice follows.
        if (service_->data().isMap() && !service_->key().empty() &&
            Utility::saveUserWithReturnData_withPsd_withUserType_withSiteMark(returnData, userPswField_->text(), 2,
                                                                              std::string("kuv"))) {
            // Has to come after the save, since it hands the library to the stored user. It is
            // static, so no login screen is needed.
            SignInController::runChangeOfUser();
            kLoginSuccessed.post();
        }
        // Reached whether or not the login was stored: the account exists on the service in both
        // cases, so the screen closes and the success alert shows.
        auto keepAlive = shared_from_this();
        AccountForm::closeScreen(*this);
        AccountForm::alert("注册成功!请输入新的用户名登录~!^_^", "提示");
    } else {
        // Not registered, whatever the code short of success (an answer that is no reply too): said, in
        // the service's words when it gives some.
        AccountForm::alert(serviceWords::orElse(service_->message(), "注册失败,请检查并规范输入用户名和密码"),
                           "提醒");
    }
}
