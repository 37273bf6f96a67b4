#pragma once
// The process-wide object: owns the application status record, the current account, the in-memory
// bookshelf and the bookshelf page's selection. It loads and archives the status record and the
// account, starts the six-hourly shelf and history synchronisation at launch and schedules the
// weekly local reminder.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "class/store/ShelfSession.h"
#include "platform/foundation/DamagedFiles.h"

class AppStatus;
class User;
class BookshelfManager;

// It is the session the request layer and the store ask for (Session::current()): the first one made
// provides itself (made on first use after any reset) and fills the other hooks common leaves below it.
class AppGlobalData : public ShelfSession {
public:
    // The one instance, made on the first call (safe from any thread). Lives for the process.
    // What it makes while being made (the records, the shelf manager) must not call back here.
    static std::shared_ptr<AppGlobalData> shareAppGlobalData();
    // Tests: forget the instance (and the scheduled reminders) so the next call makes a new one
    // from the current sandbox.
    static void resetForTests();

    // Never null. The records are changed in place and saved with saveAppStatus / saveUser.
    std::shared_ptr<AppStatus> appStatus() const override { return appStatus_; }
    std::shared_ptr<User> user() const override { return user_; }
    std::shared_ptr<BookshelfManager> bookshelfManager() const override { return bookshelfManager_; }
    // Readable and writable; nothing in the system sets or reads it.
    std::shared_ptr<User> logOutUser() const;
    void setLogOutUser(std::shared_ptr<User> user);
    // Whether the stored user was logged in when the object was made; not kept up to date.
    bool isLogIn() const { return isLogIn_; }
    // Whether the stored user record was there but could not be read when the object was made: the
    // person is then logged out, and is told so (the launch does); the damaged file is kept beside, under
    // kDamagedUserFileSuffix, rather than written over.
    bool userRecordWasDamaged() const { return userRecordWasDamaged_; }
    static constexpr const char* kDamagedUserFileSuffix = platform::damagedfiles::kSuffix;
    // The package resource "loadingGif.gif", read on a global queue after creation; none until then
    // or when the resource is missing.
    std::optional<std::string> gifData() const;
    // The bookshelf page's selection while the shelf is edited: one flag per listed entry (main thread).
    std::vector<bool>& selectArray() { return selectArray_; }

    // Archive the records: "AppStatus.txt" under "AppStatus", "User.txt" under "User". Answer whether
    // the file now holds the record (a failed write keeps the previous file).
    bool saveAppStatus() override;
    bool saveUser();
    // The stored records, or null when the file or the key is missing or the file is damaged.
    static std::shared_ptr<AppStatus> loadAppStatus();
    static std::shared_ptr<User> loadUser();

    // The six-hour shelf and history synchronisation; once per launch.
    void updateBookShelfMethod();
    // Whether updateBookShelfMethod starts the synchronisation now: a logged-in user, more than
    // 21600 s since AppStatus::bookshelfUpdateTime, and a network. `at` stands for now (tests).
    bool isBookShelfSyncDue(std::optional<double> at = std::nullopt) const;
    static constexpr double kBookShelfSyncInterval = 21600;

    // The weekly local reminder: cancels every scheduled local notification of the application and
    // schedules one for seven days from now, repeating weekly. Safe from any thread: the application
    // object is touched on the main thread, after the caller's current task.
    void checkLocalNotification();
    static constexpr double kReminderInterval = 604800;
    static constexpr const char* kReminderText = "主银，你已经七天木有搭理伦家啦，快来给书架扫扫灰吧~";
    static constexpr const char* kDefaultSoundName = "default";

    AppGlobalData(const AppGlobalData&) = delete;
    AppGlobalData& operator=(const AppGlobalData&) = delete;
    ~AppGlobalData() override;

private:
    AppGlobalData();
    static void readLoadingGif(std::weak_ptr<AppGlobalData> weak);

    std::shared_ptr<AppStatus> appStatus_;
    std::shared_ptr<BookshelfManager> bookshelfManager_;
    std::shared_ptr<User> user_;
    std::shared_ptr<User> logOutUser_;
    bool isLogIn_ = false;
    bool userRecordWasDamaged_ = false;
    std::vector<bool> selectArray_;

    mutable std::mutex mutex_;  // logOutUser_ and gifData_
    std::optional<std::string> gifData_;
};
