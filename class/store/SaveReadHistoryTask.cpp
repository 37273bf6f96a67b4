/*
 * Writes a reader's position twice through DatabaseManager2: first as the comic's ReadHistory,
 * then as its entry in the recent-read list. The task takes the manager when it is made, and
 * comic, chapter and page must be set before main() runs. Each half updates the record it finds
 * and adds one otherwise.
 */
#include "class/store/SaveReadHistoryTask.h"

#include "class/model/Chapter1.h"
#include "class/model/Comic1.h"
#include "class/model/Page1.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/PersistenceManager.h"
#include "class/store/RecentReadInfo.h"
#include "class/store/ReadHistory.h"

std::shared_ptr<SaveReadHistoryTask> SaveReadHistoryTask::init() {
    auto t = std::make_shared<SaveReadHistoryTask>();
    // Without a PersistenceManager dm_ stays null, and main() then writes nothing.
    if (auto pm = PersistenceManager::sharePersistenceManagerObj()) t->dm_ = pm->databaseManager2();
    return t;
}

std::shared_ptr<SaveReadHistoryTask> SaveReadHistoryTask::initWithComic_andChapter_andPage(
    const std::shared_ptr<Comic1>& comic, const std::shared_ptr<Chapter1>& chapter, const std::shared_ptr<Page1>& page) {
    auto t = init();
    t->comic_ = comic;
    t->chapter_ = chapter;
    t->page_ = page;
    return t;
}

void SaveReadHistoryTask::main() {
    auto dm = dm_;
    if (!comic_ || !chapter_ || !page_ || !dm) return;
    if (auto history = dm->inThreadGetReadHistoryWithComic(comic_->comicId()))
        dm->inThreadUpdateReadHistory_chapter_page(history, chapter_, page_);
    else
        dm->inThreadAddReadHistoryWithComic_chapter_page(comic_, chapter_, page_);

    const auto list = dm->inThreadGetRecentReadInfo();
    for (const auto& record : list) {
        if (!record || record->comicId() != comic_->comicId().value_or("")) continue;
        // The record belongs to the long-lived child it was fetched from: it is changed and saved there,
        // on that context's own queue.
        dm->performOnBackgroundChild([&] {
            // The block borrows record by reference, so it must have run before the return below
            // ends the life of list.
            dm->inMainUpdateRecentReadInfo_chapter_page_WithComic(record, chapter_, page_, comic_);
            dm->backgroundSaveContext();
        });
        return;
    }
    dm->inThreadAddRecentReadInfoWithComic_chapter_page(comic_, chapter_, page_);
    // list was read before the insert: with 30 entries in it there are now 31, and deleting its
    // last one brings them back to 30.
    if (list.size() >= kRecentReadLimit && list.back()) dm->inThreadDeleteRecentReadInfo(list.back());
}
