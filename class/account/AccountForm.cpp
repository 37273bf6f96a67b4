/*
 * Builds the account screens' controls in one look, makes their web addresses and decides how a
 * screen leaves. The free functions keep no state of their own: controls come back to the caller,
 * addresses are put together from SystemConfig on every call, and navigation is read from the live
 * stacks and presentations. A registration reply passes through the two registered... checks,
 * which show their own alert and answer true when the caller must not treat it as a login. After a
 * login, returnPastLogin looks for the login screen and falls back to closeScreen when it finds
 * none.
 */
#include "class/account/AccountForm.h"
#include "class/store/ShelfSession.h"

#include "class/service/HttpBaseService.h"

#include "class/account/SignInController.h"
#include "class/service/SystemConfig.h"
#include "class/common/UIHyperlinksButton.h"
#include "class/common/Utility.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/ViewController.h"

using platform::Color;
using platform::Rect;

namespace AccountForm {

std::shared_ptr<platform::TextField> field(const Rect& frame, const std::string& placeholder, bool secure) {
    auto f = platform::TextField::create(frame);
    f->setPlaceholder(placeholder);
    f->setBorderStyle(platform::TextBorderStyle::RoundedRect);
    f->setBackgroundColor(Color::white());
    f->setFont(platform::Font::systemFont(15));
    f->setSecureTextEntry(secure);
    f->setClearButtonMode(platform::TextFieldViewMode::WhileEditing);
    return f;
}

std::shared_ptr<platform::Button> button(const Rect& frame, const std::string& title, const Color& colour) {
    auto b = platform::Button::create(frame);
    b->setBackgroundColor(colour);
    b->setTitle(title);
    b->setTitleColor(Color::white());
    b->titleLabel()->setFont(platform::Font::boldSystemFont(16));
    b->layer().cornerRadius = 4;
    return b;
}

std::shared_ptr<UIHyperlinksButton> link(const Rect& frame, const std::string& title) {
    auto l = UIHyperlinksButton::initWithFrame(frame);
    l->setTitle(title);
    l->setTitleColor(Color::rgb255(60, 120, 200));
    l->setColor(Color::rgb255(60, 120, 200));
    l->titleLabel()->setFont(platform::Font::systemFont(14));
    return l;
}

std::shared_ptr<platform::Label> label(const Rect& frame, const std::string& text, double size, const Color& colour) {
    auto l = platform::Label::create(frame);
    l->setText(text);
    l->setFont(platform::Font::systemFont(size));
    l->setTextColor(colour);
    l->setBackgroundColor(Color::clear());
    return l;
}

void onTapImpl(const std::shared_ptr<platform::Button>& button, std::function<void()> action) {
    // The button is its own target, so nothing here ties the action to a screen's life. A caller
    // that needs its screen in the action should capture it weakly, as onTap does.
    button->addTarget(button, [action](platform::Control&) { action(); }, platform::kControlEventTouchUpInside);
}

void alert(const std::string& message, const std::string& title) {
    Utility::requestAlertMessage_withTtle_withDelegate(message, title, {});
}

size_t characterCount(const std::string& text) {
    size_t n = 0;
    // Counts each UTF-8 byte that does not continue a character, that is, each one not of the form
    // 10xxxxxx. "中a" is E4 B8 AD 61: E4 and 61 count, B8 and AD do not, so the answer is 2.
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

Color green() { return Color::rgb255(124, 173, 22); }

std::string passwordRecoveryURL() { return SystemConfig::getWebSiteBase() + "/member/get_password.php"; }
std::string licenceURL() { return SystemConfig::getWebSiteBase() + "/z/help/license.html"; }
std::string signBaseURL() { return SystemConfig::getWebSiteBase() + "/sign"; }
std::string signRankBaseURL() { return SystemConfig::getWebSiteBase() + "/sign/rank"; }
std::string partnerLoginURL() { return SystemConfig::getWebSiteBase() + "/yto/wap/"; }
std::string partnerLogoutURL() { return SystemConfig::partnerLogoutURL(); }
std::string partnerPasswordRecoveryURL() { return SystemConfig::getWebSiteBase() + "/yto/get_password"; }
std::string webHomePage() { return SystemConfig::webHomePage(); }

void closeScreen(platform::ViewController& screen, bool animated) {
    auto nav = screen.navigationController();
    // The first screen of a stack has nothing below it to pop to, so it falls through to the
    // dismissals, as does a screen alone on its stack.
    if (nav && nav->viewControllers().size() > 1 && nav->viewControllers().front().get() != &screen) {
        nav->popViewControllerAnimated(animated);
        return;
    }
    if (screen.presentingViewController()) {
        screen.dismissViewControllerAnimated(animated);
    } else if (nav && nav->presentingViewController()) {
        nav->dismissViewControllerAnimated(animated);
    }
}

namespace {

// The login screen's index on a stack, or -1.
long loginIndex(const platform::NavigationController& nav) {
    // Searches from the bottom of the stack, so with two login screens the lower one is found.
    const auto& vcs = nav.viewControllers();
    for (size_t i = 0; i < vcs.size(); ++i)
        if (std::dynamic_pointer_cast<SignInController>(vcs[i])) return static_cast<long>(i);
    return -1;
}

}  // namespace

bool holdsAccountRecord(const platform::Value& returnData) {
    return returnData.isMap() && returnData["user"].isMap();
}

bool registeredWithoutAccountRecord(const platform::Value& returnData) {
    if (holdsAccountRecord(returnData)) return false;
    alert("注册成功!请输入新的用户名登录~!^_^");
    return true;
}

bool registeredWhileAnotherLoggedIn(const HttpBaseService& request) {
    // Compares the login the request was sent in with what has happened since, so the request must
    // still carry that login when its reply is handled.
    if (!anotherLoginSince(request.sentInLogin())) return false;
    alert("注册成功!请输入新的用户名登录~!^_^");
    return true;
}

void returnPastLogin(platform::ViewController& screen) {
    // Up the chain of stacks and presentations until the login screen is found.
    std::shared_ptr<platform::ViewController> cur = screen.shared_from_this();
    // The walk stops after 16 steps, so a long or circular chain of presenters cannot keep it
    // going.
    for (int depth = 0; cur && depth < 16; ++depth) {
        auto nav = std::dynamic_pointer_cast<platform::NavigationController>(cur);
        if (!nav) nav = cur->navigationController();
        if (nav) {
            const long i = loginIndex(*nav);
            // On a stack of home, login and register the index is 1, so it pops to index 0 and
            // both login and register go at once.
            if (i > 0) {
                nav->popToViewController(nav->viewControllers()[static_cast<size_t>(i) - 1], true);
                return;
            }
            // With login at the bottom there is no screen to pop to. The whole stack is dismissed
            // by its presenter; an unpresented stack stays as it is.
            if (i == 0) {
                if (auto presenter = nav->presentingViewController()) presenter->dismissViewControllerAnimated(true);
                return;
            }
        }
        // Covers a login screen presented by itself, outside a stack.
        if (std::dynamic_pointer_cast<SignInController>(cur)) {
            if (auto presenter = cur->presentingViewController()) presenter->dismissViewControllerAnimated(true);
            return;
        }
        auto next = cur->presentingViewController();
        // A screen inside a stack may have no presenter of its own, so the climb goes on from the
        // stack's presenter.
        if (!next && nav) next = nav->presentingViewController();
        cur = next;
    }
    // No login screen was found on the way up, so only this screen closes.
    closeScreen(screen);
}

void pushOrPresent(platform::ViewController& screen, const std::shared_ptr<platform::ViewController>& next) {
    if (auto nav = screen.navigationController()) nav->pushViewController(next, true);
    else screen.presentViewController(next, true);
}

}  // namespace AccountForm
