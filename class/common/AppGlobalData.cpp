#include "class/common/AppGlobalData.h"
#include "class/service/SpendLedger.h"

#include <ctime>

#include "class/model/AppStatus.h"
#include "class/common/Drafts.h"
#include "class/common/LowerHooks.h"
#include "class/common/Utility.h"
#include "class/store/BookshelfManager.h"
#include "class/common/SynchronousBookShelfTask.h"
#include "class/common/SynchronousReadHistoryTask.h"
#include "class/model/User.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/DamagedFiles.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Application.h"

namespace {

std::mutex gInstanceMutex;
std::shared_ptr<AppGlobalData> gInstance;

// Every program that has the shared state provides it to the layers below from the start, as when they
// made it themselves on first use; the launch and the first instance install the same hooks again.
[[maybe_unused]] const bool kLowerHooksInstalled = (installLowerHooks(), true);

std::string defaultTimeZoneName() {
    if (const char* tz = std::getenv("TZ"); tz && *tz) return tz[0] == ':' ? std::string(tz + 1) : std::string(tz);
    tzset();
    return tzname[0] ? std::string(tzname[0]) : std::string("UTC");
}

}  // namespace

std::shared_ptr<AppGlobalData> AppGlobalData::shareAppGlobalData() {
    std::shared_ptr<AppGlobalData> made;
    {
        std::lock_guard lock(gInstanceMutex);
        if (gInstance) return gInstance;
        gInstance.reset(new AppGlobalData());
        made = gInstance;
    }
    // The first one made provides the session from now on (made again on first use after a reset),
    // as it was when the layers below asked for it directly.
    static std::once_flag hooks;
    std::call_once(hooks, installLowerHooks);
    // Outside the lock: the job may finish before this returns and must not wait for it.
    readLoadingGif(made);
    return made;
}

void AppGlobalData::resetForTests() {
    std::lock_guard lock(gInstanceMutex);
    gInstance.reset();
    Drafts::resetForTests();  // kept in memory only: a new process has none
    SpendLedger::resetForTests();  // so are the spends open
}

AppGlobalData::AppGlobalData() {
    appStatus_ = loadAppStatus();
    if (!appStatus_ && platform::files::exists(PersistenceManager::appStatusFile())) {
        // There but unreadable: put beside so the next save does not write over it, and told by the
        // launch. This is no first launch: the welcome pages and the reader's first settings, which
        // would replace the person's own, are not given again.
        platform::damagedfiles::keepBeside(PersistenceManager::appStatusFile());
        appStatus_ = AppStatus::initWithDefaults();
        appStatus_->setAppOpenCount(1);
    }
    // A first launch; the launch archives it once it has counted itself.
    if (!appStatus_) appStatus_ = AppStatus::initWithDefaults();

    user_ = loadUser();
    if (!user_ && platform::files::exists(PersistenceManager::userFile())) {
        // There but unreadable: the login is lost, which must not pass unsaid; the file is put beside so
        // the next save does not write over what is left of it.
        userRecordWasDamaged_ = true;
        platform::damagedfiles::keepBeside(PersistenceManager::userFile());
    }
    if (!user_) {
        user_ = User::init();
        user_->setUserType(1);
    } else if (auto password = user_->str_passWord(); password && !password->empty()) {
        // A file from before passwords were kept off the disk: rewrite it without the password.
        saveUser();
    }
    isLogIn_ = user_->isLogin();
    // A login kept from before the store named whose shelf it holds: it is this account's.
    if (isLogIn_ && DatabaseManager2::accountOfShelfOnDevice().empty())
        DatabaseManager2::setAccountOfShelfOnDevice(user_->userId().value_or(""));
    bookshelfManager_ = std::make_shared<BookshelfManager>();
}

AppGlobalData::~AppGlobalData() = default;

void AppGlobalData::readLoadingGif(std::weak_ptr<AppGlobalData> weak) {
    platform::dispatchGlobal([weak] {
        std::string path = platform::Bundle::pathForResource("loadingGif", "gif");
        std::optional<std::string> bytes;
        if (!path.empty()) bytes = platform::files::read(path);
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->mutex_);
            self->gifData_ = std::move(bytes);
        }
    });
}

std::shared_ptr<User> AppGlobalData::logOutUser() const {
    std::lock_guard lock(mutex_);
    return logOutUser_;
}

void AppGlobalData::setLogOutUser(std::shared_ptr<User> user) {
    std::lock_guard lock(mutex_);
    logOutUser_ = std::move(user);
}

std::optional<std::string> AppGlobalData::gifData() const {
    std::lock_guard lock(mutex_);
    return gifData_;
}

bool AppGlobalData::saveAppStatus() {
    return PersistenceManager::saveObject_WithKey_toFile(*appStatus_, "AppStatus", PersistenceManager::appStatusFile());
}

bool AppGlobalData::saveUser() {
    return PersistenceManager::saveObject_WithKey_toFile(*user_, "User", PersistenceManager::userFile());
}

std::shared_ptr<AppStatus> AppGlobalData::loadAppStatus() {
    return PersistenceManager::loadObjectWithKey_fromFile<AppStatus>("AppStatus", PersistenceManager::appStatusFile());
}

std::shared_ptr<User> AppGlobalData::loadUser() {
    return PersistenceManager::loadObjectWithKey_fromFile<User>("User", PersistenceManager::userFile());
}

bool AppGlobalData::isBookShelfSyncDue(std::optional<double> at) const {
    if (!user_->isLogin()) return false;
    // A record without a time counts as never synchronised.
    double last = appStatus_->bookshelfUpdateTime().value_or(0);
    if (!(at.value_or(platform::now()) - last > kBookShelfSyncInterval)) return false;
    return Utility::isExistenceNetwork();
}

void AppGlobalData::updateBookShelfMethod() {
    if (!isBookShelfSyncDue()) return;
    // The shelf task, then the history task, on the store's background queue (one at a time); the
    // shelf sync stamps bookshelfUpdateTime itself once it has merged the server's shelf.
    auto db = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
    const auto queue = db ? db->backgroundTaskQueue() : nullptr;
    if (!queue) return;
    queue->addOperation(SynchronousBookShelfTask::initWithIsShowAlert_andShowLoading(false, false));
    queue->addOperation(SynchronousReadHistoryTask::init());
}

void AppGlobalData::checkLocalNotification() {
    platform::LocalNotification reminder;
    reminder.fireDate = platform::now() + kReminderInterval;
    reminder.timeZone = defaultTimeZoneName();
    reminder.repeatInterval = platform::CalendarUnit::Week;
    reminder.soundName = kDefaultSoundName;
    reminder.alertBody = kReminderText;
    reminder.applicationIconBadgeNumber = 1;
    reminder.userInfo = platform::Value::map({{"local", "kuv"}});
    // The application object belongs to the main thread.
    platform::dispatchMain([reminder] {
        auto& app = platform::Application::sharedApplication();
        app.cancelAllLocalNotifications();
        app.scheduleLocalNotification(reminder);
    });
}
