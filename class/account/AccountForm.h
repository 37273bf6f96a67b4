#pragma once
// What the account screens share: the look of their fields, buttons and links (so every control is
// sized, labelled and visible without a picture), the web addresses of the account pages, and the two
// ways these screens leave (close themselves, or return past the login screen after a login).
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/uikit/Geometry.h"

namespace platform {
class Button;
struct Color;
class Label;
class TextField;
class View;
class ViewController;
}  // namespace platform
class UIHyperlinksButton;

class HttpBaseService;

namespace AccountForm {

// A rounded white one-line field with its placeholder.
std::shared_ptr<platform::TextField> field(const platform::Rect& frame, const std::string& placeholder,
                                           bool secure = false);
// A filled button with a white title.
std::shared_ptr<platform::Button> button(const platform::Rect& frame, const std::string& title,
                                         const platform::Color& colour);
// An underlined text link.
std::shared_ptr<UIHyperlinksButton> link(const platform::Rect& frame, const std::string& title);
std::shared_ptr<platform::Label> label(const platform::Rect& frame, const std::string& text, double size,
                                       const platform::Color& colour);
// Runs the action on a tap, while the owner lives (the owner is held weakly).
template <class Owner>
void onTap(const std::shared_ptr<platform::Button>& button, const std::shared_ptr<Owner>& owner,
           std::function<void(Owner&)> action);
void onTapImpl(const std::shared_ptr<platform::Button>& button, std::function<void()> action);

// A one-button alert (titled "提示" unless said).
void alert(const std::string& message, const std::string& title = "提示");
// The length of a text in characters, as the forms count it.
size_t characterCount(const std::string& text);

// The service's green, used for the main buttons.
platform::Color green();

// Web addresses, all on the service's web site (configuration): the password recovery page, the
// licence, the daily sign-in and its ranking, the partner's login and logout pages and its password
// recovery, and the web home page the partner returns to.
std::string passwordRecoveryURL();
std::string licenceURL();
std::string signBaseURL();
std::string signRankBaseURL();
std::string partnerLoginURL();
std::string partnerLogoutURL();
std::string partnerPasswordRecoveryURL();
std::string webHomePage();

// Pops the screen from its navigation stack when it lies above another screen, else dismisses its
// presentation (with the stack it is the first screen of).
void closeScreen(platform::ViewController& screen, bool animated = true);
// After a login from a screen opened by the login screen: pops to the screen below the login screen on
// the stack; without one (the login screen is the stack's first, or there is no stack) the presentation
// that holds the login screen is dismissed.
void returnPastLogin(platform::ViewController& screen);
// A registration answered after another account was logged in meanwhile (`request` tells): the new
// account exists, but the later login stands and the new one is not stored over it. Tells the person
// the account was made and to log in with it, and answers true; false (nothing done) otherwise.
bool registeredWhileAnotherLoggedIn(const HttpBaseService& request);
// Whether a successful login or registration reply's "returnData" holds the account record a login is
// stored from (a map with the "user" map). A success without it logs nobody in: reported as a login, it
// would leave the client logged out behind a "logged in" screen.
bool holdsAccountRecord(const platform::Value& returnData);
// A registration the service made but whose reply cannot log the new account in: the person is told the
// account was made and to log in with it, and answers true; false (nothing done) when the reply holds
// the record.
bool registeredWithoutAccountRecord(const platform::Value& returnData);
// Pushes on the screen's stack, else presents (animated).
void pushOrPresent(platform::ViewController& screen, const std::shared_ptr<platform::ViewController>& next);

}  // namespace AccountForm

template <class Owner>
void AccountForm::onTap(const std::shared_ptr<platform::Button>& button, const std::shared_ptr<Owner>& owner,
                        std::function<void(Owner&)> action) {
    std::weak_ptr<Owner> weak = owner;
    onTapImpl(button, [weak, action] {
        if (auto o = weak.lock()) action(*o);
    });
}
