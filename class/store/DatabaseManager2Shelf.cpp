// The shelf (Bookshelf) and the temporary shelf (BookTmpShelf) on the reading chain, and the entries
// made from server information.
#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "class/service/SystemConfig.h"
#include "class/service/UtilityBase.h"
#include "class/store/ShelfSession.h"
#include "class/store/UserNotice.h"
#include "class/store/Bookshelf1.h"
#include "class/store/BookshelfManager.h"
#include "class/model/AppStatus.h"
#include "class/model/User.h"
#include "class/store/BookTmpShelf.h"
#include "class/store/Bookshelf.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/Faulter.h"
#include "class/store/StoreModel.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/Log.h"
#include "class/store/StoreNotices.h"
#include "platform/foundation/ProgramExit.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/Window.h"

using platform::Value;

namespace {

// Stores, finds, updates and deletes the rows of the two shelves, and merges the server's shelf
// list into them. Both row types go through the same templates, which copy a Bookshelf1 record
// into a row or back over it. The inMain methods do their row work inside onMain on a long-lived
// context, while the inThread ones use a context they are given, a new worker context or the
// background child. A person's edits stamp the shelf row and their removals are noted with a time;
// mergeServerShelf compares both with the moment its request left. Screens learn of changes
// through the kFinishSync notice.
constexpr const char* kShelfShelvesFullLoggedIn =
    "书架最多保存600部漫画，临时书架最多保存10部漫画,都已存满,请整理书架！";
constexpr const char* kShelfTmpShelfFullLoggedOut = "临时书架最多保存10部漫画，请先登录或整理临时书架！";
constexpr const char* kShelfShelfOverflowAlert =
    "手机最多收藏600本漫画，刚刚已经超出上限了哟，多余漫画仍保留在临时书架中，注销帐号就可以看见了";

// Objects that are not a T are dropped without a word, so the result can be shorter than the
// input; the order of the rest is kept, which the sorted fetches below rely on.
template <class T>
std::vector<std::shared_ptr<T>> shelfAs(const DatabaseManager2::ObjectList& objects) {
    std::vector<std::shared_ptr<T>> out;
    out.reserve(objects.size());
    for (const auto& o : objects)
        if (auto t = std::dynamic_pointer_cast<T>(o)) out.push_back(std::move(t));
    return out;
}

// The GetBookshelfByComicId and GetBookTmpShelfByComicId templates take their ids under the name
// ID_LIST, and always as a list. A look-up of one comic therefore wraps its id in a list of one
// and shares the template with the bulk look-ups.
Value shelfIdListVariable(const Value& ids) {
    return Value::map({{"ID_LIST", ids}});
}
Value shelfOneIdVariable(const std::string& id) {
    Value list = Value::list();
    list.push(Value(id));
    return shelfIdListVariable(list);
}

// The comic an entry of the server's shelf names: its "comic_id" as a text, or a whole number as its
// decimal text (ids come both ways); none when the entry is not a map or names no comic that way.
std::optional<std::string> shelfEntryComicId(const Value& entry) {
    if (!entry.isMap()) return std::nullopt;
    const Value& id = entry["comic_id"];
    if (id.isText() && !id.text().empty()) return id.text();
    // A whole number 42 gives "42", the same text a text id would give, so both forms match the
    // same row. A real number such as 42.5 falls through and names no comic.
    if (id.isInt()) return std::to_string(id.longLongValue());
    return std::nullopt;
}

// A single look-up's id: only a text counts; anything else reads as "", which matches nothing.
std::string shelfTextOrEmpty(const Value& v) {
    return v.isText() ? v.text() : std::string();
}

// No session, or a session without a user, counts as logged out, and the callers then work on the
// temporary shelf.
bool shelfIsLoggedIn() {
    auto session = ShelfSession::current();
    auto user = session ? session->user() : nullptr;
    return user && user->isLogin();
}

// Call it on the main thread: the callers here are inside onMain or wrap the call in dispatchMain.
void shelfPostFinishSync() {
    kFinishSync.post();
}

// The application delegate's timed text HUD, over the key window (its window), for 2 seconds. The
// store sits below the shell, so it puts the HUD up itself the way the delegate does.
void shelfShowTextHUD(const std::string& text) {
    // The merge reports full shelves from its worker, so a call off the main thread queues itself
    // there. The text is captured by value because the caller's string may be gone by the time the
    // block runs.
    if (!platform::RunLoop::main().isMainThread()) {
        platform::dispatchMain([text] { shelfShowTextHUD(text); });
        return;
    }
    auto parent = platform::Window::keyWindow();
    // Without a key window there is nothing to put the HUD on, and the message is dropped.
    if (!parent) return;
    auto hud = platform::ProgressHUD::initWithView(parent);
    hud->setMode(platform::ProgressHUDMode::Text);
    hud->setLabelText(text);
    hud->setLabelFont(platform::Font::named("Helvetica-Bold", 13));
    // Each call makes a new HUD view, so it has to leave the window when it hides; otherwise the
    // hidden views would pile up there.
    hud->setRemoveFromSuperViewOnHide(true);
    parent->addSubview(hud);
    hud->show(true);
    hud->hide_afterDelay(true, 2.0);
}

// Both shelf entities carry the same attributes but the cloud state; T is Bookshelf or BookTmpShelf.
// A filler sets a whole record: it takes the record's lock once for all its fields.
template <class T>
void shelfFillEntry(T& entry, const Bookshelf1& r) {
    platform::ManagedObject::EditScope editing(entry);
    entry.setAuthorId(r.authorId);
    entry.setAuthorName(r.authorName);
    entry.setComicId(r.comicId);
    entry.setComicName(r.comicName);
    entry.setCateId(r.cateId);
    entry.setCoverUrl(r.coverUrl);
    entry.setLatestUpdateChapterId(r.latestUpdateChapterId);
    entry.setLatestUpdateChapterName(r.latestUpdateChapterName);
    entry.setLatestReadChapterId(r.latestReadChapterId);
    entry.setLatestReadChapterName(r.latestReadChapterName);
    entry.setNameFirstLetter(r.nameFirstLetter);
    entry.setType(r.type);
    entry.setUserId(r.userId);
    // The four dates go through checkDate, so a missing one is stored as the distant past and the
    // row has no null date. shelfCopyBack differs on purpose here: it stores the gap as null.
    entry.setAdddateTime(DatabaseManager2::checkDate(r.adddateTime));
    entry.setCreateTime(DatabaseManager2::checkDate(r.createTime));
    entry.setLastReadTime(DatabaseManager2::checkDate(r.lastReadTime));
    entry.setUpdateTime(DatabaseManager2::checkDate(r.updateTime));
    entry.setIsHasUpdate(r.isHasUpdate);
    entry.setIsNotRead(r.isNotRead);
    // The branch must be decided at compile time: BookTmpShelf has no cloud state, and an ordinary
    // if would not compile for it.
    if constexpr (std::is_same_v<T, Bookshelf>) entry.setIsCloud(r.isCloud);
}

// The write-back copy: values as they are (a missing date stays missing); a shelf entry's cloud state
// without a value becomes "3". A write-back of the person's (not of a sync's reply) marks the row.
template <class T>
void shelfCopyBack(T& entry, const Bookshelf1& r, bool byPerson = true) {
    platform::ManagedObject::EditScope editing(entry);
    // The stamp is what protects the edit: mergeServerShelf leaves a row alone when its
    // localChangeTime is at or after the time the request was sent. The sync's own write passes
    // byPerson false and leaves the stamp as it was.
    if constexpr (std::is_same_v<T, Bookshelf>)
        if (byPerson) entry.setLocalChangeTime(platform::now());
    // Tests whether a date is present, not its value, so a date of 0 is written as a date and a
    // missing one clears the attribute.
    auto date = [&](const char* key, const std::optional<double>& v) {
        if (v)
            entry.setDate(key, *v);
        else
            entry.setNull(key);
    };
    entry.setAuthorId(r.authorId);
    entry.setAuthorName(r.authorName);
    entry.setComicId(r.comicId);
    entry.setComicName(r.comicName);
    entry.setCateId(r.cateId);
    entry.setCoverUrl(r.coverUrl);
    entry.setLatestUpdateChapterId(r.latestUpdateChapterId);
    entry.setLatestUpdateChapterName(r.latestUpdateChapterName);
    entry.setLatestReadChapterId(r.latestReadChapterId);
    entry.setLatestReadChapterName(r.latestReadChapterName);
    entry.setNameFirstLetter(r.nameFirstLetter);
    entry.setType(r.type);
    entry.setUserId(r.userId);
    date("adddateTime", r.adddateTime);
    date("createTime", r.createTime);
    date("lastReadTime", r.lastReadTime);
    date("updateTime", r.updateTime);
    entry.setIsHasUpdate(r.isHasUpdate);
    entry.setIsNotRead(r.isNotRead);
    if constexpr (std::is_same_v<T, Bookshelf>) entry.setIsCloud(r.isCloud.empty() ? "3" : r.isCloud);
}

// Makes a new row without looking for one of the same comic; the ServiceInfo_withContext methods
// further down look first. Answers nullptr when the context gives no object.
template <class T>
std::shared_ptr<T> shelfInsertFilled(const DatabaseManager2::ContextPtr& ctx, const char* entity,
                                     const Bookshelf1& r) {
    auto entry = ctx->insertNewObject<T>(entity);
    if (!entry) return nullptr;
    shelfFillEntry(*entry, r);
    // Every insert of one record is the person's add (the sync's reply fills through the context forms).
    if constexpr (std::is_same_v<T, Bookshelf>) entry->setLocalChangeTime(platform::now());
    Faulter::faultObjectWithID_inContext(entry->objectID(), ctx);
    return entry;
}

// Answers the first row the template finds for the id, or nullptr when there is none. If several
// rows share a comic id, the others are left untouched by callers that edit or delete through it.
template <class T>
std::shared_ptr<T> shelfFirstById(const DatabaseManager2::ContextPtr& ctx, const char* templateName,
                                  const std::string& id) {
    auto found = shelfAs<T>(DatabaseManager2::fetchWithTemplate(ctx, templateName, shelfOneIdVariable(id)));
    return found.empty() ? nullptr : found.front();
}

void shelfDeleteAndSave(const DatabaseManager2::ContextPtr& ctx,
                        const std::shared_ptr<platform::ManagedObject>& entry) {
    if (!entry) return;
    // The id is taken before the deletion because the Faulter call after it still needs to name
    // the object.
    auto id = entry->objectID();
    ctx->deleteObject(entry);
    Faulter::faultObjectWithID_inContext(id, ctx);
}

}  // namespace

void DatabaseManager2::showTextHUDForTwoSeconds(const std::string& text) {
    shelfShowTextHUD(text);
}

// ---- date check ----

double DatabaseManager2::checkDate(const std::optional<double>& value) {
    // Gives the fillers a date in every case: 1000 stays 1000, and no value becomes the distant
    // past, which sorts before real dates.
    return value ? *value : platform::DateFormat::distantPast();
}

// ---- shelf: adding ----

bool DatabaseManager2::inMainAddBookshelfWithBookshelfList(const Bookshelf1List& list) {
    // The answer is true when the records went where the person expects: on the shelf when logged
    // in, on the temporary shelf when logged out. It stays false when nothing was stored for lack
    // of room, and also when a logged-in person's records had to go to the temporary shelf.
    bool shown = false;
    onMain([&] {
        auto session = ShelfSession::current();
        auto manager = session ? session->bookshelfManager() : nullptr;
        const bool loggedIn = shelfIsLoggedIn();
        size_t count = 0;
        if (manager) {
            // The manager is made to re-read the store first, so that the count compared with the
            // capacity is that of the stored rows and not of an older list. Without a manager the
            // count is 0.
            manager->getAllBookshelfFromDB();
            count = size_t(manager->count());
        }
        if (loggedIn && int64_t(count) < SystemConfig::getMaxBookshelfCapacity()) {
            for (const auto& r : list) {
                if (!r) continue;
                platform::log(platform::LogLevel::Info, "插入");
                shelfInsertFilled<Bookshelf>(backgroundContext_, "Bookshelf", *r);
            }
            shown = true;
            return;
        }
        const long tmpCount = manager ? manager->backTmpShelfCount() : 0;
        // Reached when the person is logged out or the shelf is full. With 9 temporary entries the
        // list is still taken; with 10 it is refused and the HUD text depends on the login.
        if (tmpCount > 9) {
            shelfShowTextHUD(loggedIn ? kShelfShelvesFullLoggedIn : kShelfTmpShelfFullLoggedOut);
            return;
        }
        for (const auto& r : list) {
            if (!r) continue;
            shelfInsertFilled<BookTmpShelf>(backgroundContext_, "BookTmpShelf", *r);
            platform::log(platform::LogLevel::Info, "插入tmp");
        }
        // Being here while logged in means the shelf was full and the records were put on the
        // temporary shelf instead, so the person is told where they went and the answer stays
        // false.
        if (loggedIn) UserNotice::show(kShelfShelfOverflowAlert, std::string("提示"));
        shown = !loggedIn;
    });
    return shown;
}

// Neither the login nor the number of entries is looked at here; a caller that cares about the
// limit checks it first. Missing records are skipped, and one notice follows the whole list, even
// an empty one.
void DatabaseManager2::inMainAddBookTmpShelfWithBookshelfList(const Bookshelf1List& list) {
    onMain([&] {
        for (const auto& r : list)
            if (r) shelfInsertFilled<BookTmpShelf>(backgroundContext_, "BookTmpShelf", *r);
        shelfPostFinishSync();
    });
}

// ---- write-back ----

void DatabaseManager2::inMainUpdateBookshelfWithBookshelfList(const Bookshelf1List& list) {
    // The ids are gathered first so that one fetch serves the whole list. Records without a row
    // are passed over: this method changes rows and never adds them.
    Value ids = Value::list();
    for (const auto& r : list)
        if (r) ids.push(Value(r->comicId));
    onMain([&] {
        if (shelfIsLoggedIn()) {
            auto entries = inMainGetBookshelfWithComicIdList(ids).value_or(BookshelfList{});
            for (const auto& r : list) {
                if (!r) continue;
                // Takes the first row of the comic. If the list holds two records of one comic,
                // both are copied into that same row and the later one stands.
                auto it = std::find_if(entries.begin(), entries.end(),
                                       [&](const auto& e) { return e->comicId() == r->comicId; });
                if (it != entries.end()) shelfCopyBack(**it, *r);
            }
        } else {
            auto entries = inMainGetBookTmpShelfWithComicIdList(ids).value_or(BookTmpShelfList{});
            for (const auto& r : list) {
                if (!r) continue;
                auto it = std::find_if(entries.begin(), entries.end(),
                                       [&](const auto& e) { return e->comicId() == r->comicId; });
                if (it != entries.end()) shelfCopyBack(**it, *r);
            }
        }
    });
    // The edits above change only the objects in the context; this call, made once after the whole
    // list, saves them.
    backgroundSaveContext();
}

// The rows changed here are Bookshelf entries, whether or not anyone is logged in. With sync false
// the edits stay unsaved in the context until something else saves it.
void DatabaseManager2::inMainUpdateBookTmpShelfWithBookshelfList_WithSync(const Bookshelf1List& list, bool sync) {
    Value ids = Value::list();
    for (const auto& r : list)
        if (r) ids.push(Value(r->comicId));
    onMain([&] {
        auto entries = inMainGetBookshelfWithComicIdList(ids).value_or(BookshelfList{});
        for (const auto& r : list) {
            if (!r) continue;
            auto it = std::find_if(entries.begin(), entries.end(),
                                   [&](const auto& e) { return e->comicId() == r->comicId; });
            if (it == entries.end()) continue;
            // The copy has to come before the cloud state is set: shelfCopyBack writes the
            // record's own state, which "3" then replaces whatever it was.
            shelfCopyBack(**it, *r);
            (*it)->setIsCloud("3");
        }
    });
    if (sync) backgroundSaveContext();
}

namespace {
// Shared by the person's write-back and the merge's. A comic without a row is ignored, and the
// row's id is compared with the record's once more before it is overwritten.
void shelfWriteBackOne(const DatabaseManager2::ContextPtr& ctx, const Bookshelf1& r, bool byPerson) {
    auto entry = shelfFirstById<Bookshelf>(ctx, "GetBookshelfByComicId", r.comicId);
    if (!entry || entry->comicId() != r.comicId) return;
    shelfCopyBack(*entry, r, byPerson);
    Faulter::faultObjectWithID_inContext(entry->objectID(), ctx);
}
}  // namespace

void DatabaseManager2::inMainUpdateBookshelfWithBookshlef1(const std::shared_ptr<Bookshelf1>& record) {
    if (!record || record->comicId.empty()) return;
    // Works in downLoadContext_ rather than the backgroundContext_ of the neighbouring methods.
    // Passing true stamps the row, so a sync reply requested before this edit will not overwrite
    // it.
    onMain([&] { shelfWriteBackOne(downLoadContext_, *record, true); });
}

void DatabaseManager2::inThreadUpdateBookshelfWithGCD_withBookshlef1(const ContextPtr& context,
                                                                     const std::shared_ptr<Bookshelf1>& record) {
    if (!context || !record || record->comicId.empty()) return;
    // With false the row's localChangeTime is not touched, so what the server sent is not taken
    // for an edit of the person's at the next merge.
    shelfWriteBackOne(context, *record, false);  // the sync's merge is its only caller
}

// ---- deletes ----

void DatabaseManager2::inMainDeleteBookshelf(const std::shared_ptr<Bookshelf1>& record) {
    // The login decides which shelf loses the row. The notice at the end goes out in every case,
    // even when the record is null or no row was found.
    onMain([&] {
        if (record) {
            const Value id(record->comicId);
            std::shared_ptr<platform::ManagedObject> entry;
            if (shelfIsLoggedIn()) {
                entry = inMainGetBookshelfWithComicId(id);
                // Noted only when a row is really there, and before it is deleted. A merge whose
                // request left earlier then finds the id among the removals and does not add the
                // comic again.
                if (entry) noteShelfRemoved(record->comicId);
            } else
                entry = inMainGetBookTmpShelfWithComicId(id);
            shelfDeleteAndSave(backgroundContext_, entry);
        }
        shelfPostFinishSync();
    });
}

// The login is read once, so all records are removed from the same shelf. The rows are grouped by
// comic id, and records without a remaining row are skipped.
void DatabaseManager2::inMainDeleteBookshelves(const Bookshelf1List& records) {
    onMain([&] {
        const bool loggedIn = shelfIsLoggedIn();
        Value ids = Value::list();
        for (const auto& r : records)
            if (r) ids.push(Value(r->comicId));
        // One look-up for all; each record takes the next entry of its comic, as one delete per record would.
        std::map<std::string, std::vector<std::shared_ptr<platform::ManagedObject>>> byComic;
        auto collect = [&](const auto& entries) {
            for (const auto& e : entries) byComic[e->comicId()].push_back(e);
        };
        if (loggedIn)
            collect(inMainGetBookshelfWithComicIdList(ids).value_or(BookshelfList{}));
        else
            collect(inMainGetBookTmpShelfWithComicIdList(ids).value_or(BookTmpShelfList{}));
        bool deleted = false;
        for (const auto& r : records) {
            if (!r) continue;
            auto it = byComic.find(r->comicId);
            if (it == byComic.end() || it->second.empty()) continue;
            if (loggedIn) noteShelfRemoved(r->comicId);
            // Each record uses up one row. With two rows of comic "7" and three records naming it,
            // the first two records delete one row each and the third finds the list empty.
            backgroundContext_->deleteObject(it->second.front());
            it->second.erase(it->second.begin());
            deleted = true;
        }
        // One save of the main context and one write of the file for the whole list.
        if (deleted) Faulter::saveContext(backgroundContext_);
        // The observers re-read the store: one notice tells them all of it.
        shelfPostFinishSync();
    });
}

// Unlike inMainDeleteBookshelf, this posts nothing when the record is null or its comic has no
// temporary entry.
void DatabaseManager2::inMainDeleteBookTmpShelf(const std::shared_ptr<Bookshelf1>& record) {
    if (!record) return;
    onMain([&] {
        auto entry = inMainGetBookTmpShelfWithComicId(Value(record->comicId));
        if (!entry) return;
        // Observers are told first; while they handle it they still see the entry.
        shelfPostFinishSync();
        shelfDeleteAndSave(backgroundContext_, entry);
    });
}

// Here the row is deleted in the context before the notice goes out, the reverse of
// inMainDeleteBookTmpShelf. With update true the notice and the save happen even if no entry was
// found; with update false neither does, so a caller can delete several entries and save once.
void DatabaseManager2::inMainDeleteBookTmpShelf_isUpdate(const std::shared_ptr<Bookshelf1>& record, bool update) {
    onMain([&] {
        auto entry = record ? inMainGetBookTmpShelfWithComicId(Value(record->comicId)) : nullptr;
        if (entry) backgroundContext_->deleteObject(entry);
        if (!update) return;  // the deletion waits for the context's next save
        shelfPostFinishSync();
        backgroundSaveContext();
    });
}

// Only a text id is accepted; a number does nothing. The removal is noted before the row goes, so
// a merge running at the same time cannot miss it in between.
void DatabaseManager2::inThreadDeleteBookshelfID(const Value& comicId) {
    if (!comicId.isText()) return;
    noteShelfRemoved(comicId.text());  // the person's (the sync's merge deletes through the context form)
    inThreadDeleteBookshelfID_withContext(comicId, newBackgroundWorkerContext());
}

// ---- the person's removals, for the replies of syncs that left before them ----

RemovalMemory& DatabaseManager2::shelfRemovals() {
    // One memory for the whole process, made at first use and shared by all callers. A change of
    // account clears it, since removals under one account say nothing about another's shelf.
    static RemovalMemory removed;
    return removed;
}

void DatabaseManager2::noteShelfRemoved(const std::string& comicId) { shelfRemovals().note(comicId, platform::now()); }

// The merge passes the time its request was sent and does not bring back the comics answered here.
std::vector<std::string> DatabaseManager2::shelfRemovedSince(double since) { return shelfRemovals().since(since); }

// Leaves the removal memory alone, because its callers, the merge and the wipe at a change of
// account, do not act for the person. At most one row is deleted per call.
void DatabaseManager2::inThreadDeleteBookshelfID_withContext(const Value& comicId, const ContextPtr& context) {
    if (!comicId.isText() || !context) return;
    shelfDeleteAndSave(context, shelfFirstById<Bookshelf>(context, "GetBookshelfByComicId", comicId.text()));
}

// The look-up and the deletion both run on the background child context, inside its own perform
// call. Nothing is noted, as the removal memory covers the shelf and not the temporary one.
void DatabaseManager2::inThreadDeleteBookTmpshelfWithComicIDStr(const Value& comicId) {
    if (!comicId.isText()) return;
    performOnBackgroundChild([&] {
        shelfDeleteAndSave(backgroundChildContext_,
                           shelfFirstById<BookTmpShelf>(backgroundChildContext_, "GetBookTmpShelfByComicId",
                                                        comicId.text()));
    });
}

// ---- look-ups ----

std::optional<DatabaseManager2::BookshelfList> DatabaseManager2::inMainGetBookshelfWithComicIdList(const Value& ids) {
    // A value that is not a list answers nullopt, while a list that matches nothing answers an
    // empty result. The callers in this code treat both as no rows.
    if (!ids.isList()) return std::nullopt;
    BookshelfList out;
    // The block fills a local by reference, so the method depends on onMain having finished the
    // block before it returns; the other inMain look-ups do the same.
    onMain([&] {
        out = shelfAs<Bookshelf>(
            fetchWithTemplate(backgroundContext_, "GetBookshelfByComicId", shelfIdListVariable(ids)));
    });
    return out;
}

std::shared_ptr<Bookshelf> DatabaseManager2::inMainGetBookshelfWithComicId(const Value& comicId) {
    std::shared_ptr<Bookshelf> out;
    onMain([&] {
        out =
            shelfFirstById<Bookshelf>(backgroundContext_, "GetBookshelfByComicId", shelfTextOrEmpty(comicId));
    });
    return out;
}

std::shared_ptr<Bookshelf> DatabaseManager2::inThreadGetBookshelfWithComicIdGCD_withContext(const Value& comicId,
                                                                                            const ContextPtr& context) {
    if (!context || comicId.isNull()) return nullptr;
    std::string id;
    // So the number 42 and the text "42" find the same row, unlike in
    // inMainGetBookshelfWithComicId, which takes texts only. A value of another kind leaves the id
    // empty, and the fetch still runs.
    if (comicId.isText() || comicId.isInt() || comicId.isReal()) id = comicId.stringValue();  // a number: its decimal text
    return shelfFirstById<Bookshelf>(context, "GetBookshelfByComicId", id);
}

DatabaseManager2::BookshelfList DatabaseManager2::inMainGetAllBookshelf() {
    BookshelfList out;
    onMain([&] { out = inThreadGetAllBookshelfWithContext(backgroundContext_); });
    return out;
}

DatabaseManager2::BookshelfList DatabaseManager2::inMainGetUpdatedBookshelf() {
    BookshelfList out;
    onMain([&] {
        auto request = platform::FetchRequest::fetchRequestWithEntityName("Bookshelf");
        request->setPredicate(platform::Predicate::equal("isHasUpdate", Value(true)));
        request->setSortDescriptors(StoreModel::bookshelfOrder());
        auto result = backgroundContext_->executeFetchRequest(*request);
        // A failed fetch looks the same to the caller as no updated comics: both give an empty
        // list.
        if (result.ok()) out = shelfAs<Bookshelf>(result.objects);
    });
    return out;
}

long DatabaseManager2::inMainCountUpdatedBookshelf() {
    long count = 0;
    onMain([&] {
        auto request = platform::FetchRequest::fetchRequestWithEntityName("Bookshelf");
        // Keep this condition the same as the one in inMainGetUpdatedBookshelf, or the count and
        // the list will disagree.
        request->setPredicate(platform::Predicate::equal("isHasUpdate", Value(true)));
        // Counted by the store when nothing is unsaved: no record is read.
        count = long(backgroundContext_->countForFetchRequest(*request));
    });
    return count;
}

long DatabaseManager2::inMainCountShelfEntries(bool temporary) {
    long count = 0;
    onMain([&] {
        auto request = platform::FetchRequest::fetchRequestWithEntityName(temporary ? "BookTmpShelf" : "Bookshelf");
        count = long(backgroundContext_->countForFetchRequest(*request));
    });
    return count;
}

// The main-thread reader, the worker reader, the merge and the account wipe all read the shelf
// through here, so a change of order or template reaches all of them.
DatabaseManager2::BookshelfList DatabaseManager2::inThreadGetAllBookshelfWithContext(const ContextPtr& context) {
    return shelfAs<Bookshelf>(
        fetchWithTemplate(context, "GetAllBookshelf", Value(), StoreModel::bookshelfOrder()));
}

DatabaseManager2::BookshelfList DatabaseManager2::inThreadGetAllBookshelf() {
    return inThreadGetAllBookshelfWithContext(newBackgroundWorkerContext());
}

std::optional<DatabaseManager2::BookTmpShelfList> DatabaseManager2::inMainGetBookTmpShelfWithComicIdList(
    const Value& ids) {
    if (!ids.isList()) return std::nullopt;
    BookTmpShelfList out;
    onMain([&] {
        out = shelfAs<BookTmpShelf>(
            fetchWithTemplate(backgroundContext_, "GetBookTmpShelfByComicId", shelfIdListVariable(ids)));
    });
    return out;
}

std::shared_ptr<BookTmpShelf> DatabaseManager2::inMainGetBookTmpShelfWithComicId(const Value& comicId) {
    std::shared_ptr<BookTmpShelf> out;
    onMain([&] { out = inThreadGetBookTmpShelfWithComicId_withContext(comicId, backgroundContext_); });
    return out;
}

// The main-thread and worker look-ups both end here. An id that is not a text is turned into an
// empty one and finds nothing.
std::shared_ptr<BookTmpShelf> DatabaseManager2::inThreadGetBookTmpShelfWithComicId_withContext(
    const Value& comicId, const ContextPtr& context) {
    return shelfFirstById<BookTmpShelf>(context, "GetBookTmpShelfByComicId", shelfTextOrEmpty(comicId));
}

std::shared_ptr<BookTmpShelf> DatabaseManager2::inThreadGetBookTmpShelfWithComicId(const Value& comicId) {
    return inThreadGetBookTmpShelfWithComicId_withContext(comicId, newBackgroundWorkerContext());
}

DatabaseManager2::BookTmpShelfList DatabaseManager2::inMainGetAllTmpBookshelf() {
    BookTmpShelfList out;
    onMain([&] { out = inThreadGetAllTmpBookshelfWithContext(backgroundContext_); });
    return out;
}

DatabaseManager2::BookTmpShelfList DatabaseManager2::inThreadGetAllTmpBookshelfWithContext(const ContextPtr& context) {
    return shelfAs<BookTmpShelf>(
        fetchWithTemplate(context, "GetAllTmpBookshelf", Value(), StoreModel::tmpShelfOrder()));
}

DatabaseManager2::BookTmpShelfList DatabaseManager2::inThreadGetAllTmpBookshelf() {
    return inThreadGetAllTmpBookshelfWithContext(newBackgroundWorkerContext());
}

// ---- entries from server information ----

void DatabaseManager2::inThreadAddBookshelfWithServiceInfo_withContext(const std::shared_ptr<Bookshelf1>& record,
                                                                       const ContextPtr& context) {
    if (!record || !context) return;
    auto entry = inThreadGetBookshelfWithComicIdGCD_withContext(Value(record->comicId), context);
    // An existing row is filled again and a new one is made only when there is none, so repeating
    // a merge does not double the shelf. localChangeTime is not set, which marks the content as
    // the server's and not the person's.
    if (!entry) entry = context->insertNewObject<Bookshelf>("Bookshelf");
    if (!entry) return;
    shelfFillEntry(*entry, *record);
    Faulter::faultObjectWithID_inContext(entry->objectID(), context);
}

// The same look-first rule for the temporary shelf: a comic already there is overwritten in place.
void DatabaseManager2::inThreadAddBookTmpshelfWithServiceInfo_withContext(const std::shared_ptr<Bookshelf1>& record,
                                                                          const ContextPtr& context) {
    if (!record || !context) return;
    auto entry = inThreadGetBookTmpShelfWithComicId_withContext(Value(record->comicId), context);
    if (!entry) entry = context->insertNewObject<BookTmpShelf>("BookTmpShelf");
    if (!entry) return;
    shelfFillEntry(*entry, *record);
    Faulter::faultObjectWithID_inContext(entry->objectID(), context);
}

// Inserts without looking for an existing row, and stamps it as a change of the person's, which
// the variant with a context does not.
void DatabaseManager2::inThreadAddBookshelfWithServiceInfo(const std::shared_ptr<Bookshelf1>& record) {
    if (!record) return;
    performOnBackgroundChild(
        [&] { shelfInsertFilled<Bookshelf>(backgroundChildContext_, "Bookshelf", *record); });
}

void DatabaseManager2::inThreadAddBookTmpshelfWithServiceInfo(const std::shared_ptr<Bookshelf1>& record) {
    if (!record) return;
    performOnBackgroundChild(
        [&] { shelfInsertFilled<BookTmpShelf>(backgroundChildContext_, "BookTmpShelf", *record); });
}

void DatabaseManager2::inMainAddBookshelfWithServiceInfo(const std::shared_ptr<Bookshelf1>& record) {
    if (!record) return;
    onMain([&] { shelfInsertFilled<Bookshelf>(backgroundContext_, "Bookshelf", *record); });
}

// ---- the server shelf merge ----

void DatabaseManager2::inThreadUpdateBookshelfToServiceBookshelfGCD_WithShow(const Value& list, bool show) {
    // A reply with no request time: nothing on the device is newer than it.
    mergeServerShelf(list, show, std::numeric_limits<double>::infinity(), Value());
}

void DatabaseManager2::inThreadUpdateBookshelfToServiceBookshelfGCD_WithShow_sentAt(const Value& list, bool show,
                                                                                 double sentAt,
                                                                                 const Value& updateRecords,
                                                                                 const SameLogin&) {
    // sentAt must be on the clock of platform::now(), because it is compared with the rows' change
    // times and the noted removals. The login argument is asked of the caller but not read here.
    mergeServerShelf(list, show, sentAt, updateRecords);
}

// Works in stages: check that all entries name a comic, stamp the sync, take in the update
// records, then either fill an empty shelf or reconcile a filled one. Reconciling walks the local
// rows first, updating or deleting them, and then adds the server's remaining comics, so places
// freed by deletions can be used. An empty list returns at once, so it deletes nothing, stamps
// nothing and posts nothing.
void DatabaseManager2::mergeServerShelf(const Value& list, bool show, double sentAt, const Value& updateRecords) {
    if (!list.isList() || list.empty()) return;
    // The shelf is matched against the list: a list with an entry that names no comic is damaged, and
    // merged it would delete the rows it fails to name. It changes nothing, and the person is told.
    std::vector<std::string> ids;
    // ids runs parallel to the list: ids[i] is the comic of entry i. The code below depends on
    // this to get from a matching id back to its entry, so no entry may be skipped while filling
    // it.
    ids.reserve(list.size());
    for (const auto& entry : list.items()) {
        auto id = shelfEntryComicId(entry);
        if (!id) {
            platform::log(platform::LogLevel::Warning, "shelf: the server's shelf names no comic in an entry; the shelf is left as it is");
            shelfShowTextHUD("服务器错误");
            platform::dispatchMain([] { shelfPostFinishSync(); });
            return;
        }
        ids.push_back(std::move(*id));
    }
    const auto& entries = list.items();
    auto context = newBackgroundWorkerContext();
    // What the person did after the request left stands: rows added or changed since are left as they
    // are, and comics taken off since are not brought back.
    const auto removedSince = shelfRemovedSince(sentAt);
    const auto removedMeanwhile = [&](const std::string& id) {
        return std::find(removedSince.begin(), removedSince.end(), id) != removedSince.end();
    };
    // A record of the entry, named by the id read above (a number's too).
    const auto recordOf = [&](size_t i) {
        // The id is set after updateDictInfo so that the checked text form wins over whatever that
        // call read from the entry.
        auto record = std::make_shared<Bookshelf1>();
        record->updateDictInfo(entries[i]);
        record->comicId = ids[i];
        return record;
    };
    // Comes after removedSince was taken, so this merge keeps its own list. An infinite sentAt is
    // left out because all noted removals lie before it, and a sync still under way may need them.
    if (sentAt != std::numeric_limits<double>::infinity()) shelfRemovals().forgetBefore(sentAt);

    // Stamped first: a merge that stops early still counts as a sync.
    if (auto session = ShelfSession::current()) {
        session->appStatus()->setBookshelfUpdateTime(platform::now());
        session->saveAppStatus();
        if (auto manager = session->bookshelfManager()) manager->getAllBookshelfFromDB();
    }
    // The records the sync fetched for this login; those the person made meanwhile stand.
    if (updateRecords.isList() && !updateRecords.empty()) addUpdateRecordsUnderPresent(updateRecords);

    // A snapshot of the rows before the merge changes any. Both counts start from the store here
    // and are then kept up by hand, so each insert or deletion below has to adjust them.
    const auto local = inThreadGetAllBookshelfWithContext(context);
    int64_t shelfCount = int64_t(local.size());
    int64_t tmpCount = int64_t(inThreadGetAllTmpBookshelfWithContext(context).size());

    // Answers false when both shelves are full: the merge stops there.
    auto place = [&](const std::shared_ptr<Bookshelf1>& record) {
        // The shelf is filled before the temporary one. With a capacity of 600 and 599 rows, the
        // next record goes on the shelf, the count reaches 600 and the HUD says so; the one after
        // goes to the temporary shelf.
        if (shelfCount < SystemConfig::getMaxBookshelfCapacity()) {
            inThreadAddBookshelfWithServiceInfo_withContext(record, context);
            ++shelfCount;
            if (shelfCount == SystemConfig::getMaxBookshelfCapacity())
                shelfShowTextHUD("书架已满,现在加入临时书架");
            return true;
        }
        if (tmpCount >= SystemConfig::getMaxBookTmpshelfCapacity()) {
            shelfShowTextHUD("临时书架与用户书架都已满,请整理书架");
            return false;
        }
        inThreadAddBookTmpshelfWithServiceInfo_withContext(record, context);
        ++tmpCount;
        return true;
    };

    // Both shelves full: the merge stops, but what it stored so far must still reach the shelf pages.
    const auto stopped = [] { platform::dispatchMain([] { shelfPostFinishSync(); }); };
    // At the program's exit the merge stops between records: each record's save is whole, and the
    // next launch's sync merges the rest.
    const auto exiting = [] { return platform::isProgramExiting(); };
    // Fixed before the loops because shelfCount changes in them: a shelf whose rows were all
    // deleted by the merge still counts as reconciled.
    const bool reconciled = shelfCount != 0;
    if (!reconciled) {
        platform::log(platform::LogLevel::Info, "全部加入");
        for (size_t i = 0; i < entries.size(); ++i) {
            if (exiting()) return;
            if (removedMeanwhile(ids[i])) continue;
            if (!place(recordOf(i))) return stopped();
        }
    } else {
        for (const auto& entry : local) {
            if (exiting()) return;
            // For a request sent at 100, a row changed at 105 is kept as it is and one changed at
            // 90 is merged. The test comes before the matching, so a newer row is not deleted
            // either when the server's list lacks it.
            if (entry->localChangeTime() >= sentAt) continue;
            auto record = std::make_shared<Bookshelf1>();
            // The record starts as a copy of the row, and the server's entry is then applied over
            // it.
            record->updateInfo(*entry);
            const auto match = std::find(ids.begin(), ids.end(), record->comicId);
            if (match != ids.end()) {
                // The distance from the start of ids is the entry's index: with ids "5" and "8", a
                // row of "8" matches at 1 and takes the second entry.
                record->updateDictInfo(entries[size_t(match - ids.begin())]);
                record->comicId = *match;
                record->isCloud = "1";
                platform::logf(platform::LogLevel::Info, "网络修改本地书架 name = %s", match->c_str());
                inThreadUpdateBookshelfWithGCD_withBookshlef1(context, record);
            } else {
                platform::log(platform::LogLevel::Info, "网络上已删除");
                // The server dropped this comic, so the form that notes no removal is used; the
                // deletion is not the person's.
                inThreadDeleteBookshelfID_withContext(Value(record->comicId), newBackgroundWorkerContext());
                --shelfCount;  // its place is free for the server's new entries
            }
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            if (exiting()) return;
            if (removedMeanwhile(ids[i])) continue;
            // Rows that the first loop updated or left alone are found here and skipped, as is a
            // comic an earlier entry of this same list has just put on the shelf.
            if (inThreadGetBookshelfWithComicIdGCD_withContext(Value(ids[i]), context)) continue;
            auto record = recordOf(i);
            record->isCloud = "1";
            platform::logf(platform::LogLevel::Info, "网络添加本地书架 name = %s ", ids[i].c_str());
            if (!place(record)) return stopped();
        }
    }

    // Reached when the loops ran to their end; a merge stopped by full shelves or the program's
    // exit reports no success. The flags are captured by value so the block does not depend on
    // this call's locals, and the notice goes out whether or not a message is shown.
    platform::dispatchMain([show, reconciled] {
        if (show)
            UserNotice::show("同步成功^_^", std::string("提示"));
        else if (reconciled)
            platform::log(platform::LogLevel::Info, "同步成功");
        shelfPostFinishSync();
    });
}
