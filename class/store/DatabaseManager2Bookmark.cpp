// Bookmarks and reading positions on the reading chain: bookmarks and inMain… positions on
// backgroundContext (main thread), inThread… positions on backgroundChildContext.
#include <cmath>

#include "class/model/Chapter1.h"
#include "class/model/Comic1.h"
#include "class/model/Page1.h"
#include "class/store/Bookmark.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/Faulter.h"
#include "class/store/ReadHistory.h"
#include "class/store/StoreModel.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/foundation/RunLoop.h"

using platform::Value;

namespace {

using Text = DatabaseManager2::Text;

// Fills the "ID" variable that the single-comic templates substitute: idVariable("42") gives
// {"ID": "42"}. The key must match the variable name in the template.
Value idVariable(const std::string& id) { return Value::map({{"ID", Value(id)}}); }

// Narrows a fetch result to one record class. Fetch order is kept, and a null or an object of
// another class is dropped instead of being passed on as null, so callers can dereference what
// they get.
template <class T>
std::vector<std::shared_ptr<T>> as(const DatabaseManager2::ObjectList& objects) {
    std::vector<std::shared_ptr<T>> out;
    out.reserve(objects.size());
    for (const auto& o : objects)
        if (auto t = std::dynamic_pointer_cast<T>(o)) out.push_back(std::move(t));
    return out;
}

// Returns null when no record matches. If several records carry the comic's id, the first in fetch
// order is used, and no sort is requested here. The record belongs to ctx, so callers run this
// inside onMain or performOnBackgroundChild, whichever fits the context they pass.
std::shared_ptr<ReadHistory> firstHistory(const DatabaseManager2::ContextPtr& ctx, const std::string& comicId) {
    auto found = as<ReadHistory>(DatabaseManager2::fetchWithTemplate(ctx, "GetReadHistoryByComicId", idVariable(comicId)));
    return found.empty() ? nullptr : found.front();
}

// A position read on this device now, in whole seconds like the account's history it is weighed against.
void readNow(ReadHistory& record) { record.setReadTime(std::floor(platform::now())); }

// Inserts the record into ctx without saving it; both callers follow up with
// backgroundSaveContext(). A missing id is stored as an empty string, and a failed insert comes
// back as null.
std::shared_ptr<ReadHistory> insertHistory(const DatabaseManager2::ContextPtr& ctx, const Comic1& comic,
                                           const Chapter1& chapter, const Page1& page) {
    auto record = ctx->insertNewObject<ReadHistory>("ReadHistory");
    if (!record) return nullptr;
    record->setComicId(comic.comicId().value_or(""));
    record->setChapterId(chapter.chapterId().value_or(""));
    record->setPageId(page.pageId().value_or(""));
    readNow(*record);
    return record;
}

}  // namespace

// ---- bookmarks ----

DatabaseManager2::BookmarkList DatabaseManager2::getBookmark() {
    BookmarkList out;
    // The block fills a local through a reference, so onMain has to be finished with it before the
    // return below. The other methods built this way rely on the same thing.
    onMain([&] {
        out = as<Bookmark>(fetchWithTemplate(backgroundContext_, "GetBookmark", Value(), StoreModel::bookmarkOrder()));
    });
    return out;
}

// Keeps two cases apart: nullopt means no comic id was given, while an empty list means the fetch
// found no bookmark for that comic.
std::optional<DatabaseManager2::BookmarkList> DatabaseManager2::getBookmarkWithComic(const Text& comicId) {
    if (!comicId) return std::nullopt;
    BookmarkList out;
    onMain([&] {
        out = as<Bookmark>(fetchWithTemplate(backgroundContext_, "GetBookmarkByComicId", idVariable(*comicId),
                                             StoreModel::bookmarkOrder()));
    });
    return out;
}

// Returns the stored record itself, not a copy, so it stays tied to backgroundContext_ and belongs
// on the main thread. Null means a missing argument or a failed insert. There is no lookup for an
// earlier bookmark on the same page, so a caller that wants one per page has to check first.
std::shared_ptr<Bookmark> DatabaseManager2::addBookmarkWithComic_chapter_page(const std::shared_ptr<Comic1>& comic,
                                                                              const std::shared_ptr<Chapter1>& chapter,
                                                                              const std::shared_ptr<Page1>& page) {
    if (!comic || !chapter || !page) return nullptr;
    std::shared_ptr<Bookmark> record;
    onMain([&] {
        record = backgroundContext_->insertNewObject<Bookmark>("Bookmark");
        if (!record) return;
        // Names and indexes are copied in next to the ids, so the bookmark keeps the values of
        // this moment even if the comic or chapter object changes later.
        record->setComicId(comic->comicId().value_or(""));
        record->setComicName(comic->name().value_or(""));
        record->setChapterId(chapter->chapterId().value_or(""));
        record->setChapterName(chapter->name().value_or(""));
        record->setChapterIndex(chapter->index());
        record->setPageId(page->pageId().value_or(""));
        record->setPageIndex(page->index());
        // Stored with whatever fraction the clock gives, unlike reading times, which readNow
        // floors.
        record->setAddBookmarkTime(platform::now());
        Faulter::faultObjectWithID_inContext(record->objectID(), backgroundContext_);
    });
    return record;
}

void DatabaseManager2::deleteBookmark(const std::shared_ptr<Bookmark>& bookmark) {
    if (!bookmark) return;
    onMain([&] {
        // The id is taken before the delete, because the push after it still has to name the
        // object.
        auto id = bookmark->objectID();
        backgroundContext_->deleteObject(bookmark);
        Faulter::faultObjectWithID_inContext(id, backgroundContext_);
    });
}

// ---- reading positions ----

std::shared_ptr<ReadHistory> DatabaseManager2::inMainGetReadHistoryWithComic(const Text& comicId) {
    if (!comicId) return nullptr;
    std::shared_ptr<ReadHistory> out;
    onMain([&] { out = firstHistory(backgroundContext_, *comicId); });
    return out;
}

// The record returned belongs to backgroundChildContext_. Pass it to the inThread update, which
// works on that context, and not to the inMain one.
std::shared_ptr<ReadHistory> DatabaseManager2::inThreadGetReadHistoryWithComic(const Text& comicId) {
    if (!comicId) return nullptr;
    std::shared_ptr<ReadHistory> out;
    performOnBackgroundChild([&] { out = firstHistory(backgroundChildContext_, *comicId); });
    return out;
}

std::shared_ptr<ReadHistory> DatabaseManager2::inMainAddReadHistoryWithComic_chapter_page(
    const std::shared_ptr<Comic1>& comic, const std::shared_ptr<Chapter1>& chapter, const std::shared_ptr<Page1>& page) {
    if (!comic || !chapter || !page) return nullptr;
    std::shared_ptr<ReadHistory> out;
    onMain([&] { out = insertHistory(backgroundContext_, *comic, *chapter, *page); });
    // Saves after the main-thread block has inserted the record. The inThread version makes this
    // call inside its block instead.
    backgroundSaveContext();
    return out;
}

std::shared_ptr<ReadHistory> DatabaseManager2::inThreadAddReadHistoryWithComic_chapter_page(
    const std::shared_ptr<Comic1>& comic, const std::shared_ptr<Chapter1>& chapter, const std::shared_ptr<Page1>& page) {
    if (!comic || !chapter || !page) return nullptr;
    std::shared_ptr<ReadHistory> out;
    performOnBackgroundChild([&] {
        out = insertHistory(backgroundChildContext_, *comic, *chapter, *page);
        backgroundSaveContext();
    });
    return out;
}

// Moves an existing position in place; the comic id is left alone. The history has to come from
// backgroundContext_, since its object id is pushed in that context.
void DatabaseManager2::inMainUpdateReadHistory_chapter_page(const std::shared_ptr<ReadHistory>& history,
                                                            const std::shared_ptr<Chapter1>& chapter,
                                                            const std::shared_ptr<Page1>& page) {
    if (!history || !chapter || !page) return;
    onMain([&] {
        history->setChapterId(chapter->chapterId().value_or(""));
        history->setPageId(page->pageId().value_or(""));
        readNow(*history);
        Faulter::faultObjectWithID_inContext(history->objectID(), backgroundContext_);
    });
}

// The counterpart for records from inThreadGetReadHistoryWithComic: the setters and the push run
// on the child context's own queue.
void DatabaseManager2::inThreadUpdateReadHistory_chapter_page(const std::shared_ptr<ReadHistory>& history,
                                                              const std::shared_ptr<Chapter1>& chapter,
                                                              const std::shared_ptr<Page1>& page) {
    if (!history || !chapter || !page) return;
    performOnBackgroundChild([&] {
        history->setChapterId(chapter->chapterId().value_or(""));
        history->setPageId(page->pageId().value_or(""));
        readNow(*history);
        Faulter::faultObjectWithID_inContext(history->objectID(), backgroundChildContext_);
    });
}

// Takes bare ids, and only a null history stops it. A missing chapter or page id overwrites the
// stored one with an empty string, whereas the overload-like methods above return early when
// either object is null.
void DatabaseManager2::inMainUpdateReadHistoryNewInfo_chapter_page(const std::shared_ptr<ReadHistory>& history,
                                                                   const Text& chapterId, const Text& pageId) {
    if (!history) return;
    onMain([&] {
        history->setChapterId(chapterId.value_or(""));
        history->setPageId(pageId.value_or(""));
        readNow(*history);
        Faulter::faultObjectWithID_inContext(history->objectID(), backgroundContext_);
    });
}

// Updates the comic's position or inserts a new one, with the time supplied by the caller instead
// of the clock.
void DatabaseManager2::inThreadUpdateReadHistoryWithComicID_withChapterID_withPageID(const Text& comicId,
                                                                                     const Text& chapterId,
                                                                                     const Text& pageId,
                                                                                     double readTime) {
    performOnBackgroundChild([&] {
        // Equal times let the given position through. A local read at 100.9 is stored as 100, so a
        // given time of 100 replaces it, while a given time of 99 leaves it untouched. A record
        // with no time stored is replaced too.
        auto record = comicId ? firstHistory(backgroundChildContext_, *comicId) : nullptr;
        // A position read here after the given read stays: the account's history lags the device (the
        // read log goes up in batches, never offline or logged out), and a login wipes the recent reads
        // that the history merge weighs first, but not the positions.
        if (record && record->hasValue("readTime") && record->readTime() > readTime) return;
        if (!record) record = backgroundChildContext_->insertNewObject<ReadHistory>("ReadHistory");
        if (!record) return;
        // Needed for a record just inserted; for one that was found it writes the same id again.
        record->setComicId(comicId.value_or(""));
        record->setChapterId(chapterId.value_or(""));
        record->setPageId(pageId.value_or(""));
        record->setReadTime(readTime);
        // Not saved: it goes to the file with this context's next save.
    });
}
