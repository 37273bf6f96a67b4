/*
 * Keeps a shelf list and the count of its entries with an update behind one mutex, replacing both
 * together on the main thread and then posting a notification.
 */
#include "class/library/BookshelfManager.h"

#include "class/library/Bookshelf1.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

void BookshelfManager::getAllBookshelfFromDB() {
    if (platform::RunLoop::main().isMainThread()) {
        reloadOnMain();
        return;
    }
    // The queued block holds the manager weakly, so a reload still waiting when the manager is
    // destroyed does nothing.
    std::weak_ptr<BookshelfManager> weak = weak_from_this();
    platform::dispatchMain([weak] {
        if (auto self = weak.lock()) self->reloadOnMain();
    });
}

void BookshelfManager::reloadOnMain() {
    std::vector<std::shared_ptr<Bookshelf1>> loaded;  // the stored shelves arrive with the store
    long updated = 0;
    for (auto& entry : loaded)
        if (entry && entry->isHasUpdate) ++updated;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shelf_ = std::move(loaded);
        latestCount_ = updated;
    }
    // Posted after the lock's scope has ended: an observer calling latestCount() from within the
    // post would otherwise lock mutex_ twice on one thread.
    platform::NotificationCenter::defaultCenter().post(kBookshelfLatestCountChangeNotification);
}

std::vector<std::shared_ptr<Bookshelf1>> BookshelfManager::getAllBookshelf() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shelf_;
}

long BookshelfManager::backTmpShelfCount() const { return 0; }

long BookshelfManager::latestCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return latestCount_;
}
