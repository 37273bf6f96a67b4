/*
 * Lays out a phone number form in code and takes the number through a chain of checks, each of
 * which ends in an alert or passes it on. The local checks come first, then a single request whose
 * reply returns to the page as its delegate; only a stateCode of -1 leads on to the monthly page.
 * vipCheckService holds the current request and is shared by the sender, the reply handler and the
 * destructor. viewDidLoad must have run before the handlers, since it creates the phoneTF they
 * read.
 */
#include "class/pay/InputPhoneNumberViewController.h"

#include "class/common/AppGlobalData.h"
#include "class/common/Utility.h"
#include "class/model/User.h"
#include "class/pay/PaySupport.h"
#include "class/pay/PhoneMonthlyServices.h"
#include "class/pay/PhoneMonthlyViewController.h"
#include "class/common/AppServices.h"
#include "class/service/ServiceWords.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"

using namespace platform;

// The delegate is cleared before the cancel, so the service has no half-destroyed page to report
// to. The pointer is null when no check was ever started.
InputPhoneNumberViewController::~InputPhoneNumberViewController() {
    if (vipCheckService) {
        vipCheckService->setDelegate({});
        vipCheckService->cancelRequest();
    }
}

void InputPhoneNumberViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    const Rect screen = Screen::mainScreen().bounds();
    const double W = screen.size.width, H = screen.size.height;
    auto v = view();
    v->setBackgroundColor(paylook::background());
    auto me = std::static_pointer_cast<InputPhoneNumberViewController>(shared_from_this());
    // The button and swipe closures hold the page weakly: the page owns nextButton, so a strong
    // capture there would keep both alive for good.
    std::weak_ptr<InputPhoneNumberViewController> weak = me;
    topNav = paylook::topBar(v, Rect(0, 0, W, 64), kTitle, me);

    // Blocks are stacked with gaps of 10: the bar ends at 64, the field runs from 74 to 124 and
    // the box starts at 134.
    phoneTF = TextField::create(Rect(9, 74, W - 18, 50));
    phoneTF->setPlaceholder("   请输入手机号");
    phoneTF->setBackgroundColor(Color::white());
    phoneTF->layer().borderWidth = 1;
    phoneTF->layer().borderColor = paylook::border();
    phoneTF->layer().cornerRadius = 5;
    phoneTF->setTextColor(Utility::colorWithHexString("d7d7d7"));
    phoneTF->setKeyboardType(KeyboardType::PhonePad);
    // The phone pad limits typing only; pasted text is filtered through this delegate.
    phoneTF->setDelegate(std::static_pointer_cast<TextFieldDelegate>(me));
    v->addSubview(phoneTF);

    // Two rows split by a line at y 50; the second starts at 51 and is 49 high, ending at 100.
    // With W = 320 the box is 302 wide and the right-hand labels span 173 to 293, leaving the same
    // margin of 9 as on the left.
    auto box = paylook::whiteBox(Rect(9, 134, W - 18, 100));
    v->addSubview(box);
    box->addSubview(paylook::line(Rect(0, 50, W - 18, 1), Utility::colorWithHexString("d7d7d7")));
    const Color grey = Utility::colorWithHexString("949494");
    paylook::label(box, Rect(9, 0, 120, 50), "开通时长:", 16, grey);
    paylook::label(box, Rect(W - 18 - 129, 0, 120, 50), "包月", 16, grey)->setTextAlignment(TextAlignment::Right);
    paylook::label(box, Rect(9, 51, 120, 49), "总金额:", 16, grey);
    paylook::label(box, Rect(W - 18 - 129, 51, 120, 49), "15元/月", 16, grey)->setTextAlignment(TextAlignment::Right);
    paylook::label(v, Rect(W - 9 - 220, 240, 220, 20), "广东地区移动用户开通10元", 16, grey)
        ->setTextAlignment(TextAlignment::Right);

    nextButton = paylook::bottomBar(v, W, H, "下一步", paylook::payOrange(), me, [weak] {
        if (auto page = weak.lock()) page->clicknextPsuh();
    });
    // The phone pad has no return key, so a downward swipe puts the keyboard away.
    auto swipe = SwipeGestureRecognizer::create([weak](GestureRecognizer&) {
        if (auto page = weak.lock()) page->handleSwipeFrom();
    });
    swipe->setDirection(kSwipeDirectionDown);
    v->addGestureRecognizer(swipe);
}

void InputPhoneNumberViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    paylook::pageWillAppear(*this);
}

void InputPhoneNumberViewController::backLastPage() {
    // Popping may drop the last other reference to the page; this one keeps it alive until the
    // method returns.
    auto keep = shared_from_this();
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void InputPhoneNumberViewController::handleSwipeFrom() { phoneTF->resignFirstResponder(); }

// Sees only the text being inserted, so the length and the whole number are checked in
// clicknextPsuh.
bool InputPhoneNumberViewController::textField_shouldChangeCharactersInRange_replacementString(TextField&, TextRange,
                                                                                                const std::string& s) {
    return payflow::digitsOnly(s);
}

void InputPhoneNumberViewController::clicknextPsuh() {
    const std::string number = phoneTF->text();
    if (number.empty()) {
        Utility::requestAlertMessage_withTtle_withDelegate("请输入您的手机号", "提示", {});
        return;
    }
    // Only digits go to the server: the number is put into an address.
    if (number.size() <= 10 || !payflow::digitsOnly(number)) {
        Utility::requestAlertMessage_withTtle_withDelegate("您输入的手机号不正确", "提示", {});
        return;
    }
    // With no user, or no vip value, the string is empty and the check goes on to the server.
    auto user = AppGlobalData::shareAppGlobalData()->user();
    const std::string vip = user ? user->vipUser().value_or("") : std::string();
    if (vip == "1" || vip == "99") {
        Utility::requestAlertMessage_withTtle_withDelegate("您的账号已经是Vip,无需再次办理", "提示", {});
        return;
    }
    checkPhoneisVipData();
}

void InputPhoneNumberViewController::checkPhoneisVipData() {
    busyHUDs_.show("正在检测手机号,是否为VIP");
    // The reply handler doesn't look at which service answered and reads vipCheckService, so the
    // earlier request is detached before the member is replaced. Otherwise its late reply would be
    // judged by the new request's data.
    if (vipCheckService) {
        vipCheckService->setDelegate({});
        vipCheckService->cancelRequest();
    }
    vipCheckService = PhoneVipCheckService::init();
    vipCheckService->setMobile(phoneTF->text());
    vipCheckService->setLogin(loginInUse());
    vipCheckService->asynchronousRequestWithDelegate(std::static_pointer_cast<HttpBaseServiceDelegate>(
        std::static_pointer_cast<InputPhoneNumberViewController>(shared_from_this())));
}

void InputPhoneNumberViewController::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>&,
                                                                          const std::optional<HttpError>& error) {
    busyHUDs_.close();
    if (error) {
        Utility::requestAlertMessage_withTtle_withDelegate("请求失败，请稍后尝试", "提示", {});
        return;
    }
    const Value& d = vipCheckService->data()["data"];
    // A reply without a transport error can still be a refusal: a stateCode of 0, for example,
    // skips this branch and ends in the alert below.
    if (d["stateCode"].integerValue() == -1) {
        auto monthly = PhoneMonthlyViewController::init();
        monthly->setPhoneNumber(phoneTF->text());
        if (auto nav = navigationController()) nav->pushViewController(monthly, true);
        return;
    }
    Utility::requestAlertMessage_withTtle_withDelegate(
        serviceWords::orElse(d["message"], "请求失败,请稍候尝试"), "提示", {});
}
