// The change of user: the previous account's shelf and recent reads go, the new account's come back
// through the two sync tasks.
#include <mutex>

#include "class/model/User.h"
#include "class/service/Session.h"
#include "class/store/Bookshelf.h"
#include "class/store/DatabaseManager2.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "class/store/StoreNotices.h"
#include "platform/foundation/RunLoop.h"

namespace {

// Function-local: common may fill the hook while the program's statics are being made.
std::mutex& syncTasksMutex() {
    static std::mutex m;
    return m;
}
DatabaseManager2::AccountSyncTasks& syncTasksSlot() {
    static DatabaseManager2::AccountSyncTasks make;
    return make;
}

}  // namespace

void DatabaseManager2::setAccountSyncTasks(AccountSyncTasks make) {
    std::lock_guard lock(syncTasksMutex());
    syncTasksSlot() = std::move(make);
}

void DatabaseManager2::inThreadChangeUser() {
    auto context = newBackgroundWorkerContext();
    auto session = Session::current();
    auto user = session ? session->user() : nullptr;
    // The wipe runs on the context's own queue, so its saves have gone up the chain before the sync
    // tasks (which read the shelf) are queued, even when the call comes from the main thread.
    performAndWait(context, [&] {
        inThreadDeleteAllReadInfoWithShowAlert_withContext(false, context);
        for (const auto& entry : inThreadGetAllBookshelfWithContext(context))
            inThreadDeleteBookshelfID_withContext(platform::Value(entry->comicId()), context);
    });
    if (!user || !user->isLogin()) return;
    // The wipe's operation ends only once both sync tasks are queued behind it.
    if (platform::RunLoop::main().isMainThread())
        syncBookShellfInfo();
    else
        platform::dispatchMainSync([this] { syncBookShellfInfo(); });
}

void DatabaseManager2::syncBookShellfInfo() {
    AccountSyncTasks make;
    {
        std::lock_guard lock(syncTasksMutex());
        make = syncTasksSlot();
    }
    auto tasks = make ? make() : std::vector<std::shared_ptr<platform::Operation>>();
    std::erase(tasks, nullptr);
    if (tasks.empty()) {
        // Nothing refills the lists; the screens still hear of the change of account.
        platform::log(platform::LogLevel::Error, "DatabaseManager2: no account sync tasks provided");
        kUserIsLoginOrLogOut.post();
        return;
    }
    // The completion is attached before the task is queued: attached afterwards it could miss a task
    // that already ran, and the post would be lost.
    tasks.back()->setCompletionBlock(
        [] { kUserIsLoginOrLogOut.post(); });
    for (const auto& task : tasks) backgroundTaskQueue_->addOperation(task);
}
