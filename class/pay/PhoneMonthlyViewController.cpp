/*
 * Signs a phone number up for a monthly plan and leads the person to the text message that
 * completes it. Loading the view requests the terms, whose reply fills mesageArray_ and draws the
 * box. The bottom button asks for confirmation of the number, the confirmation sends the order,
 * and an accepted order shows a notice whose button opens the message composer. Both replies
 * arrive in one method and are told apart by comparing service pointers; the alerts are told apart
 * by tag.
 */
#include "class/pay/PhoneMonthlyViewController.h"

#include <cmath>
#include "class/store/ShelfSession.h"

#include "class/common/Utility.h"
#include "class/model/RecordText.h"
#include "class/pay/PaySupport.h"
#include "class/pay/PhoneMonthlyServices.h"
#include "class/common/AppServices.h"
#include "class/service/ServiceWords.h"
#include "platform/uikit/AttributedString.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TextMeasure.h"

using namespace platform;

// dropRequest removes the delegate before cancelling, so neither request can call back into a
// destroyed page.
PhoneMonthlyViewController::~PhoneMonthlyViewController() {
    payflow::dropRequest(phoneService);
    payflow::dropRequest(pmoService);
}

// phoneNumber_ must be set before the view loads, because the terms are requested for it here. The
// page must already be owned by a shared_ptr for shared_from_this to work.
void PhoneMonthlyViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    const Rect screen = Screen::mainScreen().bounds();
    const double W = screen.size.width, H = screen.size.height;
    auto v = view();
    v->setBackgroundColor(paylook::background());
    auto me = std::static_pointer_cast<PhoneMonthlyViewController>(shared_from_this());
    std::weak_ptr<PhoneMonthlyViewController> weak = me;
    topNav = paylook::topBar(v, Rect(0, 0, W, 64), kTitle, me);
    payPhoneDataPhoneNum(phoneNumber_);
    // The closure holds the page weakly: the page owns its view, the view the button and the
    // button this closure, so a strong pointer would close a ring and keep the page alive.
    nextButton = paylook::bottomBar(v, W, H, "下一步", paylook::payOrange(), me, [weak] {
        if (auto page = weak.lock()) page->clickImmediatelyPay();
    });
}

void PhoneMonthlyViewController::backLastPage() {
    // Popping can release the navigation stack's hold on the page; this pointer keeps it alive
    // until the method returns.
    auto keep = shared_from_this();
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

// The earlier request is dropped first, so a late reply to it cannot replace the newer terms.
void PhoneMonthlyViewController::payPhoneDataPhoneNum(const std::string& phone) {
    busyHUDs_.show("正在请求开通方式信息");
    payflow::dropRequest(phoneService);
    phoneService = VipPayPhoneService::init();
    phoneService->setMobile(phone);
    phoneService->setLogin(loginInUse());
    phoneService->asynchronousRequestWithDelegate(std::static_pointer_cast<HttpBaseServiceDelegate>(
        std::static_pointer_cast<PhoneMonthlyViewController>(shared_from_this())));
}

// While an order is running a further call returns without any notice. A finished one does not
// block, so the person can order again after a refusal.
void PhoneMonthlyViewController::phoneMonthliOrderDataPhoneNum(const std::string& phone) {
    // One order at a time: the one out bills the phone and is heard to its end, never cancelled for a
    // second that would bill it again.
    if (pmoService && pmoService->runningTransferCount() > 0) return;
    busyHUDs_.show("正在生成订单");
    payflow::dropRequest(pmoService);
    pmoService = PhoneMonthlyOrderService::init();
    pmoService->setMobile(phone);
    pmoService->setLogin(loginInUse());
    pmoService->asynchronousRequestWithDelegate(std::static_pointer_cast<HttpBaseServiceDelegate>(
        std::static_pointer_cast<PhoneMonthlyViewController>(shared_from_this())));
}

// Rounds up, 31.2 to 32, so a fraction of a point does not clip the last line.
double PhoneMonthlyViewController::heightForString_FixedWidth_font(const std::string& text, double width,
                                                                   const Font& font) {
    return std::ceil(TextMeasure::sizeOfText(text, font, width, 0).height);
}

// Runs on each terms reply, so the previous box is removed first. The height of 100 is provisional
// and is replaced once the paragraphs are measured.
void PhoneMonthlyViewController::topView() {
    if (topBgView) topBgView->removeFromSuperview();
    const double W = Screen::mainScreen().bounds().size.width;
    const double inner = W - 10 - 20;
    topBgView = paylook::whiteBox(Rect(5, 72, W - 10, 100), 0);
    view()->addSubview(topBgView);
    auto first = paylook::label(topBgView, Rect(10, 53 - 30, inner, 24), "请使用此手机(" + phoneNumber_ + ")", 16,
                                Color::black());
    first->setTextAlignment(TextAlignment::Center);
    // The message and the service number stand out in red and large.
    const std::string line = "发送短信" + term(0) + "发送到" + term(1);
    AttributedString highlighted(line);
    const size_t length = AttributedString::utf16Length(line);
    const Font big = Font::systemFont(W == 320 ? 25 : 30);
    const Color red = Utility::colorWithHexString("ff0101");
    // Offsets count UTF-16 units. Four units of lead text put the message at 4, and two units of
    // message plus three of text put the number at 9, so the ranges suit a two-unit message and an
    // eight-unit number. Each range is cut to the line: with a five-digit number the length is 14
    // and the second range shrinks from 8 to 5.
    for (TextRange r : {TextRange{4, 2}, TextRange{9, 8}}) {
        if (r.location >= length) continue;
        r.length = std::min(r.length, length - r.location);
        highlighted.addColor(red, r);
        highlighted.addFont(big, r);
    }
    auto second = Label::create(Rect(10, 53, inner, 40));
    second->setFont(Font::systemFont(16));
    second->setTextAlignment(TextAlignment::Center);
    second->setAttributedText(highlighted);
    topBgView->addSubview(second);
    // The paragraphs start at 99 and each adds its height plus 4. Four of 16 points end at 179,
    // giving a box height of 185; fewer entries end the loop early.
    double y = 53 + 40 + 6;
    const Font small = Font::systemFont(13);
    for (size_t i = 2; i < 6 && i < mesageArray_.size(); ++i) {
        const double h = heightForString_FixedWidth_font(mesageArray_[i], inner, small);
        auto p = paylook::label(topBgView, Rect(10, y, inner, h), mesageArray_[i], 13, Utility::colorWithHexString("666666"));
        p->setNumberOfLines(0);
        y += h + 4;
    }
    Rect f = topBgView->frame();
    f.size.height = y + 6;
    topBgView->setFrame(f);
}

// Nothing is ordered here; the order goes out from the alert's answer.
void PhoneMonthlyViewController::clickImmediatelyPay() {
    Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
        "为保障业务正常办理,请确认" + phoneNumber_ + "为本机号码", "提示", kConfirmNumberAlertTag, "返回修改", "确认",
        std::static_pointer_cast<TqAlertViewDelegate>(std::static_pointer_cast<PhoneMonthlyViewController>(shared_from_this())));
}

// Relies on the terms loaded earlier, not on the order reply. The composer is only filled in; the
// person still has to press send.
void PhoneMonthlyViewController::sendSMS() {
    // A message without its text or its number would go nowhere useful.
    if (term(0).empty() || term(1).empty()) {
        Utility::requestAlertMessage_withTtle_withDelegate("请求失败,请重新尝试", "提示", {});
        return;
    }
    auto me = std::static_pointer_cast<PhoneMonthlyViewController>(shared_from_this());
    if (!MessageComposeViewController::canSendText()) {
        Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
            "无法跳转短信页面", "提示", kNoComposerAlertTag, "确认", std::nullopt, std::static_pointer_cast<TqAlertViewDelegate>(me));
        return;
    }
    auto composer = MessageComposeViewController::create();
    composer->setMessageComposeDelegate(me);
    composer->setBody(term(0));
    composer->setRecipients({term(1)});
    presentViewController(composer, true);
}

// The result is ignored: sent, cancelled and failed all just close the composer.
void PhoneMonthlyViewController::messageComposeViewController_didFinishWithResult(MessageComposeViewController&,
                                                                                  MessageComposeResult) {
    dismissViewControllerAnimated(true);
}

void PhoneMonthlyViewController::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                                      const std::optional<HttpError>& error) {
    // Closed before any branch, so the error return does not leave the HUD on screen.
    busyHUDs_.close();
    if (error) {
        Utility::requestAlertMessage_withTtle_withDelegate("请求失败,请重新尝试", "提示", {});
        return;
    }
    if (service == phoneService) {
        // Positions carry the meaning: 0 is the message, 1 the number, 2 to 5 the paragraphs.
        // Clearing first keeps a second reply from being appended behind the first, and an entry
        // that is not text or a number is stored as empty so the later ones keep their places.
        mesageArray_.clear();
        const Value& terms = phoneService->data()["data"]["returnData"]["terms"];
        if (terms.isList())
            for (const auto& t : terms.items()) mesageArray_.push_back(payflow::textOf(t));
        topView();
        return;
    }
    if (service == pmoService) {
        const Value& date = pmoService->data()["date"];
        // The order leads the person to send the message that bills their phone: only the service's plain
        // yes (a 2xx answer whose state is the whole number 1; never true, 1.5 or "1abc") is an order.
        const int status = pmoService->statusCode();
        if (status >= 200 && status < 300 && RecordText::wholeNumberOf(date["stateCode"]) == 1) {
            Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
                "办理VIP需15分钟,过程中可能提示办理业务为\"rari\",无须担心.提示成为VIP后请重新登录账号.每月1日恢复短信领取月票",
                "提示", kOrderedAlertTag, "确认", std::nullopt,
                std::static_pointer_cast<TqAlertViewDelegate>(std::static_pointer_cast<PhoneMonthlyViewController>(shared_from_this())));
            return;
        }
        // A refusal says why in the service's words, or in ours when it gives none: an empty notice
        // would read as nothing.
        Utility::requestAlertMessage_withTtle_withDelegate(
            serviceWords::orElse(date["message"], serviceWords::kRefusedText), "提示", {});
    }
}

// On the confirmation alert index 1 is the confirming button and index 0 goes back without
// ordering. The ordered alert has a single button, index 0, which opens the composer. The alert
// about a missing composer needs no action.
void PhoneMonthlyViewController::alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) {
    if (alert.tag() == kConfirmNumberAlertTag && buttonIndex == 1) phoneMonthliOrderDataPhoneNum(phoneNumber_);
    else if (alert.tag() == kOrderedAlertTag && buttonIndex == 0) sendSMS();
}
