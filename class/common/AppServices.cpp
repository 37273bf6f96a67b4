/*
 * Looks up the running application's delegate as this interface and builds the store link from
 * kAppStoreId.
 */
#include "class/common/AppServices.h"

#include "platform/uikit/Application.h"

std::shared_ptr<AppServices> AppServices::shared() {
    return platform::Application::sharedApplication().delegateAs<AppServices>();
}

std::string AppServices::appStorePageURL() { return std::string("itms-apps://store.app/app/id") + kAppStoreId; }
