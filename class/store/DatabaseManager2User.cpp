// The change of user: the previous account's shelf and recent reads go, the new account's come back
// through the two sync tasks.
#include "class/common/AppGlobalData.h"
#include "class/library/SynchronousBookShelfTask.h"
#include "class/library/SynchronousReadHistoryTask.h"
#include "class/model/User.h"
#include "class/store/Bookshelf.h"
#include "class/store/DatabaseManager2.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

void DatabaseManager2::inThreadChangeUser() {
    auto context = newBackgroundWorkerContext();
    auto user = AppGlobalData::shareAppGlobalData()->user();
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
    auto shelfTask = SynchronousBookShelfTask::initWithIsShowAlert_andShowLoading(false, false);
    auto historyTask = SynchronousReadHistoryTask::initWithIsShowAlert_andIsWait(false, false);
    // The completion is attached before the task is queued: attached afterwards it could miss a task
    // that already ran, and the post would be lost.
    historyTask->setCompletionBlock(
        [] { platform::NotificationCenter::defaultCenter().post("UserIsLoginOrLogOut"); });
    backgroundTaskQueue_->addOperation(shelfTask);
    backgroundTaskQueue_->addOperation(historyTask);
}
