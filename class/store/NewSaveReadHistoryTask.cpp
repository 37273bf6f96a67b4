/*
 * Turns a comic, the chapter and page reached and a user id into one dictionary and hands it to
 * the record store. The factories only gather the inputs and the store; main() checks them, looks
 * the chapter up in the comic's own list and builds the dictionary from both.
 */
#include "class/store/NewSaveReadHistoryTask.h"

#include <cmath>

#include "class/model/Chapter1.h"
#include "class/model/Comic1.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/RunLoop.h"

using platform::Value;

std::shared_ptr<NewSaveReadHistoryTask> NewSaveReadHistoryTask::init() {
    auto t = std::make_shared<NewSaveReadHistoryTask>();
    // Without a persistence manager dm_ stays null, and main() then returns without writing.
    if (auto pm = PersistenceManager::sharePersistenceManagerObj()) t->dm_ = pm->databaseManager2();
    return t;
}

std::shared_ptr<NewSaveReadHistoryTask> NewSaveReadHistoryTask::initWithComic_andChapterId_andPageId_andPageIndex_andUserId(
    const std::shared_ptr<Comic1>& comic, const Text& chapterId, const Text& pageId, int64_t pageIndex,
    const Text& userId) {
    auto t = init();
    t->comic_ = comic;
    t->chapterId_ = chapterId;
    t->pageId_ = pageId;
    t->pageIndex_ = pageIndex;
    t->userId_ = userId;
    return t;
}

Value NewSaveReadHistoryTask::recentReadDictionary(const Chapter1& chapter, double now) const {
    Value d = Value::map();
    // An absent text adds no key, while a present but empty one is stored as "".
    auto text = [&d](const char* key, const Text& v) {
        if (v) d.set(key, *v);
    };
    // Dereferenced unchecked: comic_ must be set before this is called, as main() ensures.
    const Comic1& comic = *comic_;
    text("author_name", comic.authorName());
    text("cate_id", comic.cate_id());
    d.set("read_state", chapter.read_state());
    d.set("chapterBuyed", chapter.buyed());
    text("last_read_chapter_id", chapterId_);
    d.set("chapterIndex", chapter.index());
    d.set("chapterIsView", chapter.is_view());
    text("last_read_chapter_name", chapter.name());
    d.set("chapterPrice", chapter.price().archived());
    d.set("chapterType", chapter.type());
    text("comic_id", comic.comicId());
    d.set("is_vip", comic.is_vip());
    text("comic_name", comic.name());
    text("comic_cover", comic.coverUrl());
    text("first_letter", comic.nameFirstLetter());
    // Times are stored as decimal text with the fraction cut off: 1500.9 becomes "1500".
    if (comic.lastUpdateTime()) d.set("last_update_time", std::to_string(int64_t(std::trunc(*comic.lastUpdateTime()))));
    text("last_read_page", pageId_);
    d.set("pageIndex1", pageIndex_);
    d.set("last_read_time", std::to_string(int64_t(std::trunc(now))));
    d.set("user_id", userId_.value_or(""));
    return d;
}

void NewSaveReadHistoryTask::main() {
    // Index 0, the field's default, counts as not set, so nothing is recorded for it.
    if (!comic_ || !chapterId_ || !pageId_ || pageIndex_ == 0 || !dm_) return;
    for (const auto& chapter : comic_->chapterList()) {
        if (!chapter || chapter->chapterId() != chapterId_) continue;
        dm_->inThreadAddReadInfoToContextWhenBack(recentReadDictionary(*chapter, platform::now()));
        // Only the first chapter with the id is recorded; if none matches, the store is left
        // untouched.
        return;
    }
}
