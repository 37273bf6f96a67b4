/*
 * Puts into the shared route table the functions that make the login, daily sign-in and profile
 * screens, so callers can open them without including their classes. Each call makes a new screen
 * and sets its values before handing it back.
 */
#include "class/account/AccountRoutes.h"

#include "class/account/ChangeKuvUserInfoViewController.h"
#include "class/account/SignInController.h"
#include "class/account/UserSignWebViewController.h"
#include "class/common/Routes.h"

void registerAccountRoutes() {
    auto& t = Routes::table();
    t.signIn = [](int32_t state, uint64_t previousPageType) -> Routes::Screen {
        auto signIn = SignInController::init();
        signIn->setSignInControllerState(state);
        signIn->setPreviousPageType(previousPageType);
        return signIn;
    };
    t.signCalendar = []() -> Routes::Screen { return UserSignWebViewController::init(); };
    t.userInfo = [](const std::weak_ptr<changeUserPhotoDelegate>& delegate) -> Routes::Screen {
        auto page = ChangeKuvUserInfoViewController::init();
        page->setDelegate(delegate);
        return page;
    };
}
