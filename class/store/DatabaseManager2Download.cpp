// The download records: DownloadComic and DownloadChapter on the download chain, handed out as
// plain copies (DownloadComic1, DownloadChapter1).
#include <algorithm>

#include "class/store/DatabaseManager2.h"
#include "class/store/DownloadChapter.h"
#include "class/store/DownloadComic.h"
#include "class/store/Faulter.h"
#include "class/store/StoreModel.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

using platform::Value;

namespace {

using DownloadText = DatabaseManager2::Text;

// Variables for the templates that look up by a single comic id. Lookups by chapter id use the
// list form below, even for one chapter.
Value downloadIdVariable(const std::string& id) {
    return Value::map({{"ID", Value(id)}});
}

// Keeps the given order and any duplicates: {"a", "b"} becomes {"ID_LIST": ["a", "b"]}. An empty
// input still yields the variable, holding an empty list.
Value downloadIdListVariable(const std::vector<std::string>& ids) {
    Value list = Value::list();
    for (const auto& id : ids) list.push(Value(id));
    return Value::map({{"ID_LIST", list}});
}

// Keeps "nothing stored" apart from "empty text stored": the first comes back as nullopt, the
// second as an empty string.
DownloadText downloadStoredText(const platform::ManagedObject& o, const char* key) {
    if (!o.hasValue(key)) return std::nullopt;
    return o.textValue(key);
}

// The reverse of downloadStoredText. An absent value is written as null, so it clears what was
// stored before instead of leaving it in place.
void downloadSetStoredText(platform::ManagedObject& o, const char* key, const DownloadText& v) {
    if (v)
        o.setText(key, *v);
    else
        o.setNull(key);
}

// Must list the same fields as the overload below. inThreadChangeDownloadChapter_andComic reads
// through this one and writes back through the other, so a counter missing from either would not
// survive the round trip.
void downloadCopyCounters(const DownloadComic& from, DownloadComic1& to) {
    to.setDownloadChapterCount(from.downloadChapterCount());
    to.setDownloadPageCount(from.downloadPageCount());
    to.setDownloadPageSize(from.downloadPageSize());
    to.setDownloadingChapterCount(from.downloadingChapterCount());
    to.setDownloadingPageCount(from.downloadingPageCount());
    to.setDownloadingPageSize(from.downloadingPageSize());
    to.setDownloadingCompletePageCount(from.downloadingCompletePageCount());
    to.setDownloadingCompleteTucaoCount(from.downloadingCompleteTucaoCount());
}

// Overwrites the stored counters and adds nothing up, so the plain record must carry full totals.
// With a stored page count of 10, passing 3 leaves 3, not 13.
void downloadCopyCounters(const DownloadComic1& from, DownloadComic& to) {
    to.setDownloadChapterCount(from.downloadChapterCount());
    to.setDownloadPageCount(from.downloadPageCount());
    to.setDownloadPageSize(from.downloadPageSize());
    to.setDownloadingChapterCount(from.downloadingChapterCount());
    to.setDownloadingPageCount(from.downloadingPageCount());
    to.setDownloadingPageSize(from.downloadingPageSize());
    to.setDownloadingCompletePageCount(from.downloadingCompletePageCount());
    to.setDownloadingCompleteTucaoCount(from.downloadingCompleteTucaoCount());
}

// The copy is detached: changing it does not touch the store until it is handed to an update.
// Without withChapterName the stored downloadingChapterName is not carried over. The update
// methods write that field as well, so set it on such a copy before passing it back.
std::shared_ptr<DownloadComic1> downloadCopyComic(const DownloadComic& c, bool withChapterName) {
    auto out = DownloadComic1::init();
    out->setComicId(downloadStoredText(c, "comicId"));
    out->setComicName(downloadStoredText(c, "comicName"));
    out->setCoverUrl(downloadStoredText(c, "coverUrl"));
    if (withChapterName) out->setDownloadingChapterName(downloadStoredText(c, "downloadingChapterName"));
    downloadCopyCounters(c, *out);
    return out;
}

// Takes the whole record first and then blanks the image type when the caller is not meant to get
// it.
std::shared_ptr<DownloadChapter1> downloadCopyChapter(const DownloadChapter& c, bool withImageType) {
    auto out = DownloadChapter1::initWithChapter(c);
    if (!withImageType) out->setImageType(std::nullopt);
    return out;
}

// Keeps fetch order and leaves out objects that are not a T, so the result can be shorter than the
// fetch but holds no null.
template <class T>
std::vector<std::shared_ptr<T>> downloadAs(const DatabaseManager2::ObjectList& objects) {
    std::vector<std::shared_ptr<T>> out;
    out.reserve(objects.size());
    for (const auto& o : objects)
        if (auto t = std::dynamic_pointer_cast<T>(o)) out.push_back(std::move(t));
    return out;
}

}  // namespace

// ---- comics ----

std::shared_ptr<DownloadComic1> DatabaseManager2::getDownloadComic(const ContextPtr& ctx, const std::string& comicId) {
    // The record is turned into a copy here, while still on the queue the caller chose for ctx.
    // The first match is used if there are several, and the copy comes without the downloading
    // chapter name.
    auto found = downloadAs<DownloadComic>(
        fetchWithTemplate(ctx, "GetDownloadComicByComicId", downloadIdVariable(comicId)));
    return found.empty() ? nullptr : downloadCopyComic(*found.front(), false);
}

std::vector<std::shared_ptr<DownloadComic1>> DatabaseManager2::getAllDownloadComic() {
    std::vector<std::shared_ptr<DownloadComic1>> out;
    onMain([&] {
        // Unlike the single-comic lookup, these copies include the downloading chapter name. They
        // are made inside the block because the records belong to downLoadContext_.
        for (auto& c : downloadAs<DownloadComic>(fetchWithTemplate(
                 downLoadContext_, "GetAllDownloadComic", Value(), StoreModel::downloadComicOrder())))
            out.push_back(downloadCopyComic(*c, true));
    });
    return out;
}

std::shared_ptr<DownloadComic1> DatabaseManager2::inMainGetDownloadComicWithComic(
    const DownloadText& comicId) {
    if (!comicId) return nullptr;
    std::shared_ptr<DownloadComic1> out;
    onMain([&] { out = getDownloadComic(downLoadContext_, *comicId); });
    return out;
}

std::shared_ptr<DownloadComic1> DatabaseManager2::inThreadGetDownloadComicWithComic(
    const DownloadText& comicId) {
    if (!comicId) return nullptr;
    // Reads through a worker context instead of downLoadContext_, so this path does not go through
    // onMain.
    return getDownloadComic(newDownLoadWorkerContext(), *comicId);
}

// Takes only the id, name and cover from the record handed in. It does not check whether the comic
// is already registered, so a caller that wants one record per comic has to look it up first. A
// failed insert ends it with nothing pushed.
void DatabaseManager2::addDownloadComic(const ContextPtr& ctx, const DownloadComic1& comic) {
    auto record = ctx->insertNewObject<DownloadComic>("DownloadComic");
    if (!record) return;
    downloadSetStoredText(*record, "comicId", comic.comicId());
    downloadSetStoredText(*record, "comicName", comic.comicName());
    downloadSetStoredText(*record, "coverUrl", comic.coverUrl());
    // The creation date comes from the clock at registration, not from the caller's record.
    record->setCreateComicDate(platform::now());
    // A new registration starts from nothing, whatever the record handed in counts.
    downloadCopyCounters(DownloadComic1(), *record);
    // Comes after the last setter, because this push is what carries the new record out of the
    // context.
    Faulter::faultObjectWithID_inContext(record->objectID(), ctx);
}

void DatabaseManager2::inMainAddDownlaodComicWithComic(const std::shared_ptr<DownloadComic1>& comic) {
    if (!comic) return;
    onMain([&] { addDownloadComic(downLoadContext_, *comic); });
}

void DatabaseManager2::inThreadAddDownlaodComicWithComic(const std::shared_ptr<DownloadComic1>& comic) {
    if (!comic) return;
    addDownloadComic(newDownLoadWorkerContext(), *comic);
}

// Requires a comic id, which is dereferenced without a check; both callers test it first. A comic
// that is not stored is left that way, as no record is inserted. Id, name, cover and creation date
// stay as they were.
void DatabaseManager2::updateDownloadComic(const ContextPtr& ctx, const DownloadComic1& comic) {
    auto found = downloadAs<DownloadComic>(
        fetchWithTemplate(ctx, "GetDownloadComicByComicId", downloadIdVariable(*comic.comicId())));
    if (found.empty()) return;
    auto& record = found.front();
    // An absent name clears the stored one, which is how a comic with no chapter in progress can
    // be written.
    downloadSetStoredText(*record, "downloadingChapterName", comic.downloadingChapterName());
    downloadCopyCounters(comic, *record);
    Faulter::faultObjectWithID_inContext(record->objectID(), ctx);
}

void DatabaseManager2::inMainUpdateDownlaodComicWithComic(const std::shared_ptr<DownloadComic1>& comic) {
    if (!comic || !comic->comicId()) return;
    onMain([&] { updateDownloadComic(downLoadContext_, *comic); });
}

void DatabaseManager2::inThreadUpdateDownlaodComicWithComic(const std::shared_ptr<DownloadComic1>& comic) {
    if (!comic || !comic->comicId()) return;
    updateDownloadComic(newDownLoadWorkerContext(), *comic);
}

// Shared by the single-id and list deletes: the caller picks the template and supplies variables
// of the matching shape, "ID" or "ID_LIST". An empty fetch does nothing.
void DatabaseManager2::deleteDownloadComics(const ContextPtr& ctx, const std::string& templateName,
                                            const Value& vars) {
    for (auto& record : fetchWithTemplate(ctx, templateName, vars)) {
        // Read before the delete, since the push afterwards needs the id. Each record is deleted
        // and pushed in turn, so a long list goes out in steps and not as one change.
        auto id = record->objectID();
        ctx->deleteObject(record);
        Faulter::faultObjectWithID_inContext(id, ctx);
    }
}

void DatabaseManager2::inMainDelDownLoadComicID(const DownloadText& comicId) {
    if (!comicId) return;
    onMain([&] {
        deleteDownloadComics(downLoadContext_, "GetDownloadComicByComicId", downloadIdVariable(*comicId));
    });
}

void DatabaseManager2::inThreadDelDownLoadComicID(const DownloadText& comicId) {
    if (!comicId) return;
    // The long-lived child is shared: its work runs on its own queue, one caller at a time.
    performOnDownLoadChild([&] {
        deleteDownloadComics(downLoadChildContext_, "GetDownloadComicByComicId",
                             downloadIdVariable(*comicId));
    });
}

// Deletes by id list, built from plain copies. Null elements are skipped, but an element without
// an id still adds an entry.
void DatabaseManager2::inMainDelDownLoadComic(const std::vector<std::shared_ptr<DownloadComic1>>& comics) {
    std::vector<std::string> ids;
    for (const auto& c : comics) {
        if (!c) continue;
        // Writes an empty string into the caller's own object, so the dereference on the next line
        // has a value. For a comic with id "7" and one with none, the list is ["7", ""].
        if (!c->comicId() || c->comicId()->empty()) c->setComicId(std::string());
        ids.push_back(*c->comicId());
    }
    onMain([&] {
        deleteDownloadComics(downLoadContext_, "GetAllDownloadComicByList", downloadIdListVariable(ids));
    });
}

void DatabaseManager2::inMainDelDownLoadComic(const std::vector<std::shared_ptr<DownloadComic>>& comics) {
    std::vector<std::string> ids;
    // The ids are read inside the block because these are stored records tied to a context. They
    // are collected as strings before the first delete, so the deletion does not depend on the
    // objects passed in.
    onMain([&] {
        for (const auto& c : comics)
            if (c) ids.push_back(c->comicId());
        deleteDownloadComics(downLoadContext_, "GetAllDownloadComicByList", downloadIdListVariable(ids));
    });
}

// ---- chapters ----

std::vector<std::shared_ptr<DownloadChapter1>> DatabaseManager2::chaptersWithComicId(const ContextPtr& ctx,
                                                                                     const std::string& templateName,
                                                                                     const std::string& comicId,
                                                                                     bool ordered,
                                                                                     bool withImageType) {
    std::vector<std::shared_ptr<DownloadChapter1>> out;
    // An empty descriptor list means no sort is requested, and the chapters then come in whatever
    // order the fetch gives.
    auto order = ordered ? StoreModel::downloadChapterOrder() : std::vector<platform::SortDescriptor>();
    // Runs on the queue the caller chose for ctx, and the copies are made before leaving it.
    for (auto& c : downloadAs<DownloadChapter>(
             fetchWithTemplate(ctx, templateName, downloadIdVariable(comicId), order)))
        out.push_back(downloadCopyChapter(*c, withImageType));
    return out;
}

std::vector<std::shared_ptr<DownloadChapter1>> DatabaseManager2::inMainGetAllDownloadChapter() {
    std::vector<std::shared_ptr<DownloadChapter1>> out;
    onMain([&] {
        // No variables and no sort are passed, so callers that need chapter order have to sort the
        // result themselves.
        for (auto& c :
             downloadAs<DownloadChapter>(fetchWithTemplate(downLoadContext_, "GetAllDownloadChapter")))
            out.push_back(downloadCopyChapter(*c, true));
    });
    return out;
}

std::vector<std::shared_ptr<DownloadChapter1>> DatabaseManager2::inMainGetAllDownloadChapterWichComicID(
    const DownloadText& comicId) {
    if (!comicId) return {};
    std::vector<std::shared_ptr<DownloadChapter1>> out;
    // The template name is a lookup key, so its spelling has to stay the same as in the model.
    // This variant asks for chapter order and keeps the image type.
    onMain([&] { out = chaptersWithComicId(downLoadContext_, "GetAllDownloadChapterByComidId", *comicId, true, true); });
    return out;
}

std::vector<std::shared_ptr<DownloadChapter1>> DatabaseManager2::inMainGetDownloadChapterWithComicId(
    const DownloadText& comicId) {
    if (!comicId) return {};
    std::vector<std::shared_ptr<DownloadChapter1>> out;
    // Uses a different template from the method above, with no sort and the image type blanked.
    // The two are not interchangeable.
    onMain([&] { out = chaptersWithComicId(downLoadContext_, "GetDownloadChapterByComicId", *comicId, false, false); });
    return out;
}

std::vector<std::shared_ptr<DownloadChapter1>> DatabaseManager2::inThreadGetDownloadChapterWithComicId(
    const DownloadText& comicId) {
    if (!comicId) return {};
    // Same template and options as the inMain version, read through a worker context.
    return chaptersWithComicId(newDownLoadWorkerContext(), "GetDownloadChapterByComicId", *comicId, false, false);
}

// The result follows the fetch, not the id list, and an id with no stored chapter leaves no gap.
// Asking for {"a", "b", "c"} when "b" is not stored gives two elements, so match them by chapterId
// and not by position.
std::vector<std::shared_ptr<DownloadChapter1>> DatabaseManager2::inMainGetDownloadChapterWithChapterIdList(
    const std::vector<std::string>& chapterIds) {
    std::vector<std::shared_ptr<DownloadChapter1>> out;
    onMain([&] {
        for (auto& c : downloadAs<DownloadChapter>(fetchWithTemplate(
                 downLoadContext_, "GetDownloadChapterByChapterId", downloadIdListVariable(chapterIds))))
            out.push_back(downloadCopyChapter(*c, false));
    });
    return out;
}

std::shared_ptr<DownloadChapter1> DatabaseManager2::inMainGetDownloadChapterWithChapterId(
    const DownloadText& chapterId) {
    if (!chapterId) return nullptr;
    // The braces build a one-element id list, so a single chapter goes through the same fetch as a
    // batch.
    auto list = inMainGetDownloadChapterWithChapterIdList({*chapterId});
    if (list.empty()) return nullptr;
    auto out = DownloadChapter1::initWithChapter(*list.front());
    out->setImageType(std::nullopt);
    return out;
}

// Keeps the image type in the copy, which the inMain lookup by chapter id blanks.
std::shared_ptr<DownloadChapter1> DatabaseManager2::inThreadGetDownloadChapterWithChapterId(
    const DownloadText& chapterId) {
    if (!chapterId) return nullptr;
    auto found = downloadAs<DownloadChapter>(fetchWithTemplate(
        newDownLoadWorkerContext(), "GetDownloadChapterByChapterId", downloadIdListVariable({*chapterId})));
    return found.empty() ? nullptr : downloadCopyChapter(*found.front(), true);
}

std::vector<std::shared_ptr<DownloadChapter1>> DatabaseManager2::inThreadGetDownloadChapterWithChapterIdList(
    const std::vector<std::string>& chapterIds) {
    std::vector<std::shared_ptr<DownloadChapter1>> out;
    // With nothing to look up, it returns before a worker context is made.
    if (chapterIds.empty()) return out;
    for (auto& c : downloadAs<DownloadChapter>(fetchWithTemplate(
             newDownLoadWorkerContext(), "GetDownloadChapterByChapterId", downloadIdListVariable(chapterIds))))
        out.push_back(downloadCopyChapter(*c, true));
    return out;
}

// A null element is skipped and the loop goes on, but a failed insert ends it. Chapters before the
// failure have already been pushed and stay, while those after it are not tried. There is no check
// for a chapter that is already stored.
void DatabaseManager2::addDownloadChapters(const ContextPtr& ctx,
                                           const std::vector<std::shared_ptr<DownloadChapter1>>& chapters) {
    for (const auto& c : chapters) {
        if (!c) continue;
        auto record = ctx->insertNewObject<DownloadChapter>("DownloadChapter");
        if (!record) return;
        downloadSetStoredText(*record, "chapterId", c->chapterId());
        downloadSetStoredText(*record, "chapterName", c->chapterName());
        downloadSetStoredText(*record, "comicId", c->comicId());
        record->setChapterIndex(c->chapterIndex());
        record->setImageCount(c->imageCount());
        record->setImageSize(c->imageSize());
        // Progress starts empty and unfinished whatever the plain record says, while the image
        // count and size are taken from it.
        record->setPageCompleteIds("");
        record->setTucaoCompleteIds("");
        record->setIsFinishDownload(false);
        // Each chapter reaches the file by its own push, before the next one is made.
        Faulter::faultObjectWithID_inContext(record->objectID(), ctx);
    }
}

void DatabaseManager2::inMainAddDownlaodChapterList(const std::vector<std::shared_ptr<DownloadChapter1>>& chapters) {
    onMain([&] { addDownloadChapters(downLoadContext_, chapters); });
}

// A single chapter is handled as a list of one, so both entry points store the same fields.
void DatabaseManager2::inMainAddDownlaodChapter(const std::shared_ptr<DownloadChapter1>& chapter) {
    if (!chapter) return;
    inMainAddDownlaodChapterList({chapter});
}

void DatabaseManager2::inThreadAddDownlaodChapterList(const std::vector<std::shared_ptr<DownloadChapter1>>& chapters) {
    // The list runs through one worker context, with a push for each chapter stored.
    addDownloadChapters(newDownLoadWorkerContext(), chapters);
}

namespace {
// The chapter's first stored record with the plain record's page count, saved ids and finished flag.
std::shared_ptr<DownloadChapter> downloadApplyChapterUpdate(const DatabaseManager2::ContextPtr& ctx,
                                                            const DownloadChapter1& chapter) {
    // The chapter id must be set, as it is dereferenced here; both callers check it. The record is
    // changed in ctx but not pushed, which lets the caller add more changes before it does so.
    auto found = downloadAs<DownloadChapter>(DatabaseManager2::fetchWithTemplate(
        ctx, "GetDownloadChapterByChapterId", downloadIdListVariable({*chapter.chapterId()})));
    if (found.empty()) return nullptr;
    auto& record = found.front();
    record->setImageCount(chapter.imageCount());
    downloadSetStoredText(*record, "pageCompleteIds", chapter.pageCompleteIds());
    downloadSetStoredText(*record, "tucaoCompleteIds", chapter.tucaoCompleteIds());
    record->setIsFinishDownload(chapter.isFinishDownload());
    return record;
}
}  // namespace

// Nothing is pushed when the chapter is not stored, as the helper returns null and inserts
// nothing.
void DatabaseManager2::inThreadUpdateDownloadChapter(const std::shared_ptr<DownloadChapter1>& chapter) {
    if (!chapter || !chapter->chapterId()) return;
    auto ctx = newDownLoadWorkerContext();
    if (auto record = downloadApplyChapterUpdate(ctx, *chapter))
        Faulter::faultObjectWithID_inContext(record->objectID(), ctx);
}

// Either half may be missing. A null object, one without an id, or one that is not stored is
// passed over, and the other half is still written.
void DatabaseManager2::inThreadUpdateDownloadChapter_andComic(const std::shared_ptr<DownloadChapter1>& chapter,
                                                              const std::shared_ptr<DownloadComic1>& comic) {
    auto ctx = newDownLoadWorkerContext();
    std::shared_ptr<DownloadChapter> record;
    if (chapter && chapter->chapterId()) record = downloadApplyChapterUpdate(ctx, *chapter);
    // The comic's change goes into the same context, so the one save below carries both.
    if (comic && comic->comicId()) {
        auto found = downloadAs<DownloadComic>(
            fetchWithTemplate(ctx, "GetDownloadComicByComicId", downloadIdVariable(*comic->comicId())));
        if (!found.empty()) {
            downloadSetStoredText(*found.front(), "downloadingChapterName", comic->downloadingChapterName());
            downloadCopyCounters(*comic, *found.front());
            // One push carries all pending changes of the context, so the comic gets its own only
            // when there is no chapter record to push at the end.
            if (!record) Faulter::faultObjectWithID_inContext(found.front()->objectID(), ctx);
        }
    }
    // Has to stay after the comic's block: pushed earlier, the chapter would go out without the
    // comic's new counters.
    if (record) Faulter::faultObjectWithID_inContext(record->objectID(), ctx);
}

// Reads the stored chapter and comic, lets the callback alter plain copies, then writes selected
// fields back in one save. The returned copies include the callback's changes. Without a chapter
// id both members stay empty, and if the chapter is not stored the callback is not run.
DatabaseManager2::ChangedDownloadRecords DatabaseManager2::inThreadChangeDownloadChapter_andComic(
    const DownloadText& chapterId, const DownloadText& comicId,
    const std::function<void(DownloadChapter1&, DownloadComic1*)>& change) {
    ChangedDownloadRecords out;
    if (!chapterId) return out;
    auto ctx = newDownLoadWorkerContext();
    auto chapters = downloadAs<DownloadChapter>(
        fetchWithTemplate(ctx, "GetDownloadChapterByChapterId", downloadIdListVariable({*chapterId})));
    std::vector<std::shared_ptr<DownloadComic>> comics;
    if (comicId)
        comics = downloadAs<DownloadComic>(
            fetchWithTemplate(ctx, "GetDownloadComicByComicId", downloadIdVariable(*comicId)));
    // Done before the chapter check, so the caller still gets the comic's copy when the chapter is
    // missing.
    if (!comics.empty()) out.comic = downloadCopyComic(*comics.front(), false);
    if (chapters.empty()) return out;
    auto& record = chapters.front();
    out.chapter = downloadCopyChapter(*record, true);
    // The comic pointer is null when no comic id was given or none is stored, so the callback has
    // to test it. It may change any field of the copies, but what goes back to the store is the
    // chapter's image count, the two id lists and the finished flag, plus the comic's counters.
    // Other edits, such as a new downloadingChapterName, live only in the returned copies.
    if (change) change(*out.chapter, out.comic.get());
    record->setImageCount(out.chapter->imageCount());
    downloadSetStoredText(*record, "pageCompleteIds", out.chapter->pageCompleteIds());
    downloadSetStoredText(*record, "tucaoCompleteIds", out.chapter->tucaoCompleteIds());
    record->setIsFinishDownload(out.chapter->isFinishDownload());
    // Both in the same context: the one save below carries the chapter and the comic together.
    if (out.comic) downloadCopyCounters(*out.comic, *comics.front());
    // With nothing pending there is no save to make, and the copies are returned as they are.
    if (!ctx->hasChanges()) return out;
    // Into the main context at once (the next file's read sees it there); that context's own save and
    // the file's write after it follow on their queues without this worker waiting for the main
    // thread: the pair moves up as one change, so every save of the file still carries both records.
    performAndWait(ctx, [&] {
        auto err = Faulter::save(*ctx);
        if (err.failed()) platform::logf(platform::LogLevel::Error, "error saving : %s", err.description().c_str());
    });
    // Must follow the worker's save: scheduled before it, the later save could run without this
    // change. It is also reached when that save failed, which is logged but not reported in the
    // returned records.
    saveDownloadMiddleLater();
    return out;
}

// An empty id list ends here without a fetch. Ids that match no stored chapter are ignored, and
// the comic's record and its counters are not adjusted.
void DatabaseManager2::deleteDownloadChapters(const ContextPtr& ctx, const std::vector<std::string>& chapterIds) {
    if (chapterIds.empty()) return;
    for (auto& record :
         fetchWithTemplate(ctx, "GetDownloadChapterByChapterId", downloadIdListVariable(chapterIds))) {
        // Taken while the record still exists in the context, for the push that follows its
        // deletion.
        auto id = record->objectID();
        ctx->deleteObject(record);
        Faulter::faultObjectWithID_inContext(id, ctx);
    }
}

namespace {
// Every stored chapter has an id, so an element without one names nothing and is left out.
std::vector<std::string> downloadChapterIdsOf(
    const std::vector<std::shared_ptr<DownloadChapter1>>& chapters) {
    // Order and duplicates are kept. A repeated id does no harm, as the list serves as a set of
    // ids to match in one fetch.
    std::vector<std::string> ids;
    for (const auto& c : chapters)
        if (c && c->chapterId()) ids.push_back(*c->chapterId());
    return ids;
}
}  // namespace

void DatabaseManager2::inMainDeleteDownloadChapterList(const std::vector<std::shared_ptr<DownloadChapter1>>& chapters) {
    // Plain copies are not tied to a context, so their ids can be gathered before going to the
    // main thread.
    auto ids = downloadChapterIdsOf(chapters);
    onMain([&] { deleteDownloadChapters(downLoadContext_, ids); });
}

void DatabaseManager2::inMainDeleteDownloadChapterList(const std::vector<std::shared_ptr<DownloadChapter>>& chapters) {
    // Here the elements are stored records, so even reading their ids happens inside the block.
    onMain([&] {
        std::vector<std::string> ids;
        for (const auto& c : chapters)
            if (c) ids.push_back(c->chapterId());
        deleteDownloadChapters(downLoadContext_, ids);
    });
}

void DatabaseManager2::inMainDeleteDownloadChapter(const std::shared_ptr<DownloadChapter1>& chapter) {
    if (!chapter) return;
    // The vector type is written out because the list method has two overloads, one for plain
    // copies and one for stored records.
    inMainDeleteDownloadChapterList(std::vector<std::shared_ptr<DownloadChapter1>>{chapter});
}

void DatabaseManager2::inThreadDeleteDownloadChapterList(
    const std::vector<std::shared_ptr<DownloadChapter1>>& chapters) {
    // The ids are drawn from the plain copies, and the deletion then runs on a worker context, not
    // on downLoadContext_.
    deleteDownloadChapters(newDownLoadWorkerContext(), downloadChapterIdsOf(chapters));
}

// Clears the chapter records one by one, with a push after each. The DownloadComic records and
// their counters remain, so a caller that wants those gone or reset has to do it separately.
void DatabaseManager2::inMainDelAllDownloadChapter() {
    onMain([&] {
        for (auto& record : fetchWithTemplate(downLoadContext_, "GetAllDownloadChapter")) {
            auto id = record->objectID();
            downLoadContext_->deleteObject(record);
            Faulter::faultObjectWithID_inContext(id, downLoadContext_);
        }
    });
}
