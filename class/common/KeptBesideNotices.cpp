/*
 * Sorts the damaged files noted so far into the store's and the others, and shows one notice for
 * each group that has any.
 */
#include "class/common/KeptBesideNotices.h"

#include <algorithm>
#include <string>

#include "class/store/PersistenceManager.h"
#include "class/store/UserNotice.h"
#include "platform/foundation/DamagedFiles.h"
#include "platform/foundation/RunLoop.h"

namespace keptbeside {

void tellFilesKept() {
    const auto kept = platform::damagedfiles::takeKeptThisRun();
    // A prefix test, so files named after the store file with a suffix count as the store's too.
    const auto isStores = [](const std::string& path) { return path.starts_with(PersistenceManager::dbFile()); };
    if (std::any_of(kept.begin(), kept.end(), isStores))
        UserNotice::show(kStoreUnreadableText, std::string("提示"));
    if (std::any_of(kept.begin(), kept.end(), [&](const std::string& path) {
            return path != PersistenceManager::userFile() && !isStores(path);
        }))
        UserNotice::show(kSettingsUnreadableText, std::string("提示"));
}

void tellFilesKeptFromNowOn() {
    // The telling is posted to the main thread, not run inside the listener. Files noted before it
    // runs share one telling.
    platform::damagedfiles::setKeptListener([] { platform::dispatchMain([] { tellFilesKept(); }); });
}

}  // namespace keptbeside
