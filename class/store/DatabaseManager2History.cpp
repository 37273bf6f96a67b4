// The recent-read list (RecentReadInfo) on the reading chain: records from a comic, chapter and page
// or from history maps, and the merge of the server's reading history.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>

#include "class/service/SystemConfig.h"
#include "class/store/UserNotice.h"
#include "class/model/Chapter1.h"
#include "class/model/Comic1.h"
#include "class/model/Page1.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/Faulter.h"
#include "class/store/RecentReadInfo.h"
#include "class/store/StoreModel.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

using platform::Value;

namespace {

using HistoryText = DatabaseManager2::Text;

Value historyIdVariable(const std::string& id) {
    return Value::map({{"ID", Value(id)}});
}

DatabaseManager2::RecentReadList historyRecentReads(const DatabaseManager2::ObjectList& objects) {
    DatabaseManager2::RecentReadList out;
    out.reserve(objects.size());
    for (const auto& o : objects)
        if (auto t = std::dynamic_pointer_cast<RecentReadInfo>(o)) out.push_back(std::move(t));
    return out;
}

DatabaseManager2::RecentReadList historyAllIn(const DatabaseManager2::ContextPtr& ctx) {
    return historyRecentReads(DatabaseManager2::fetchWithTemplate(ctx, "GetRecentReadInfo", Value(),
                                                                  StoreModel::recentReadOrder()));
}

std::shared_ptr<RecentReadInfo> historyFirstOfComic(const DatabaseManager2::ContextPtr& ctx,
                                                    const std::string& comicId) {
    auto found = historyRecentReads(
        DatabaseManager2::fetchWithTemplate(ctx, "getRecentReadInfoByComicId", historyIdVariable(comicId)));
    return found.empty() ? nullptr : found.front();
}

// The kinds of a history map's values.
std::string historyTextOf(const Value& v) {
    return v.isText() ? v.text() : std::string();
}
// A server entry the history may keep: a map naming its comic. One without its comic (damaged) would
// sit in the list as a row that opens nothing and push a real read out of the kept thirty.
bool historyEntryIsWhole(const Value& entry) {
    return entry.isMap() && !historyTextOf(entry["comic_id"]).empty();
}
int64_t historyIntegerOf(const Value& v) {
    return v.isNull() ? 0 : v.intValue();
}
// Whole Unix seconds read as 64 bits (32 would stop in 2038); absent or null: 0, the 1970 moment.
double historyDateOf(const Value& v) {
    return double(v.longLongValue());
}

enum class HistoryFillForm { AddedFromServer, Updated, AddedWhenBack };

void historyFillFromDict(RecentReadInfo& r, const Value& d, HistoryFillForm form) {
    r.setAuthorId(historyTextOf(d["author_id"]));
    r.setAuthorName(historyTextOf(d["author_name"]));
    r.setCateId(historyTextOf(d["cate_id"]));
    r.setChapterBuyed(historyIntegerOf(d["chapterBuyed"]));
    r.setChapterId(historyTextOf(d["last_read_chapter_id"]));
    r.setChapterName(historyTextOf(d["last_read_chapter_name"]));
    r.setChapterPrice(historyIntegerOf(d["chapterPrice"]));
    r.setChapterType(historyIntegerOf(d["chapterType"]));
    r.setComicId(historyTextOf(d["comic_id"]));
    r.setComicIsVIP(historyIntegerOf(d["is_vip"]));
    r.setComicName(historyTextOf(d["comic_name"]));
    r.setCoverUrl(historyTextOf(d["comic_cover"]));
    r.setCreateTime(historyDateOf(d["create_time"]));
    r.setFirstLetter(historyTextOf(d["first_letter"]));
    r.setLastUpdateTime(historyDateOf(d["last_update_time"]));
    r.setPageId(historyTextOf(d["last_read_page"]));
    r.setReadTime(historyDateOf(d["last_read_time"]));
    r.setSort(std::to_string(historyIntegerOf(d["sort"])));
    r.setUserId(historyTextOf(d["user_id"]));
    const bool fromServer = form == HistoryFillForm::AddedFromServer;
    r.setChapterIndex(fromServer ? 0 : historyIntegerOf(d["chapterIndex"]));
    r.setChapterIsView(fromServer ? 0 : historyIntegerOf(d["chapterIsView"]));
    r.setPageIndex(fromServer ? 0 : historyIntegerOf(d["pageIndex1"]));
    // An updated record keeps the comic's latest chapter; a new one has only the one read.
    const bool updated = form == HistoryFillForm::Updated;
    r.setLastUpdateChapterId(historyTextOf(d[updated ? "last_update_chapter_id" : "last_read_chapter_id"]));
    r.setLastUpdateChapterName(
        historyTextOf(d[updated ? "last_update_chapter_name" : "last_read_chapter_name"]));
}

void historySetChapterAndPage(RecentReadInfo& r, const Chapter1& chapter, const Page1& page,
                              const Comic1& comic) {
    r.setChapterId(chapter.chapterId().value_or(""));
    r.setChapterName(chapter.name().value_or(""));
    r.setChapterIndex(chapter.index());
    r.setPageId(page.pageId().value_or(""));
    r.setPageIndex(page.index());
    r.setReadTime(platform::now());
    r.setChapterType(chapter.type());
    r.setChapterIsView(chapter.is_view());
    r.setChapterBuyed(chapter.buyed());
    r.setChapterPrice(chapter.price().archived());
    r.setComicIsVIP(comic.is_vip());
}

std::shared_ptr<RecentReadInfo> historyInsertFromComic(const DatabaseManager2::ContextPtr& ctx,
                                                       const Comic1& comic, const Chapter1& chapter,
                                                       const Page1& page) {
    auto r = ctx->insertNewObject<RecentReadInfo>("RecentReadInfo");
    if (!r) return nullptr;
    r->setComicId(comic.comicId().value_or(""));
    r->setComicName(comic.name().value_or(""));
    r->setCoverUrl(comic.coverUrl().value_or(""));
    historySetChapterAndPage(*r, chapter, page, comic);
    return r;
}

void historyDeleteAndPush(const DatabaseManager2::ContextPtr& ctx, const std::shared_ptr<RecentReadInfo>& r) {
    auto id = r->objectID();
    ctx->deleteObject(r);
    Faulter::faultObjectWithID_inContext(id, ctx);
}

void historyAlertOnMain(const std::string& message, const std::optional<std::string>& title) {
    platform::dispatchMain([message, title] { UserNotice::show(message, title); });
}

}  // namespace

// ---- local records ----

DatabaseManager2::RecentReadList DatabaseManager2::inThreadGetRecentReadInfo() {
    RecentReadList out;
    performOnBackgroundChild([&] { out = historyAllIn(backgroundChildContext_); });
    return out;
}

DatabaseManager2::RecentReadList DatabaseManager2::inThreadGetRecentReadInfoWithContext(const ContextPtr& context) {
    return historyAllIn(context);
}

std::shared_ptr<RecentReadInfo> DatabaseManager2::inThreadGetRecentReadInfoWithComic(
    const HistoryText& comicId) {
    if (!comicId) return nullptr;
    std::shared_ptr<RecentReadInfo> out;
    performOnBackgroundChild([&] { out = historyFirstOfComic(backgroundChildContext_, *comicId); });
    return out;
}

std::shared_ptr<RecentReadInfo> DatabaseManager2::inThreadAddRecentReadInfoWithComic_chapter_page(
    const std::shared_ptr<Comic1>& comic, const std::shared_ptr<Chapter1>& chapter, const std::shared_ptr<Page1>& page) {
    if (!comic || !chapter || !page) return nullptr;
    std::shared_ptr<RecentReadInfo> out;
    performOnBackgroundChild([&] {
        out = historyInsertFromComic(backgroundChildContext_, *comic, *chapter, *page);
        backgroundSaveContext();
    });
    return out;
}

std::shared_ptr<RecentReadInfo> DatabaseManager2::inMainAddRecentReadInfoWithComic_chapter_page(
    const std::shared_ptr<Comic1>& comic, const std::shared_ptr<Chapter1>& chapter, const std::shared_ptr<Page1>& page) {
    if (!comic || !chapter || !page) return nullptr;
    std::shared_ptr<RecentReadInfo> out;
    onMain([&] { out = historyInsertFromComic(backgroundContext_, *comic, *chapter, *page); });
    backgroundSaveContext();
    return out;
}

void DatabaseManager2::inMainUpdateRecentReadInfo_chapter_page_WithComic(const std::shared_ptr<RecentReadInfo>& record,
                                                                         const std::shared_ptr<Chapter1>& chapter,
                                                                         const std::shared_ptr<Page1>& page,
                                                                         const std::shared_ptr<Comic1>& comic) {
    if (!record || !chapter || !page || !comic) return;
    auto own = record->managedObjectContext();
    if (!own) return;
    performAndWait(own, [&] { historySetChapterAndPage(*record, *chapter, *page, *comic); });
    Faulter::faultObjectWithID_inContext(record->objectID(), backgroundContext_);
}

void DatabaseManager2::inThreadDeleteRecentReadInfo(const std::shared_ptr<RecentReadInfo>& record) {
    if (!record) return;
    performOnBackgroundChild([&] { historyDeleteAndPush(backgroundChildContext_, record); });
}

void DatabaseManager2::inMainDeleteRecentReadInfo(const std::shared_ptr<RecentReadInfo>& record) {
    if (!record) return;
    onMain([&] { historyDeleteAndPush(backgroundContext_, record); });
}

// ---- the person's deletions, for the history replies of syncs that left before them ----

RemovalMemory& DatabaseManager2::recentReadRemovals() {
    static RemovalMemory removed;
    return removed;
}

std::vector<std::string> DatabaseManager2::recentReadsRemovedSince(double since) {
    return recentReadRemovals().since(since);
}

void DatabaseManager2::inMainDeleteRecentReadInfoWithArray(const std::vector<std::string>& comicIds) {
    onMain([&] {
        for (const auto& r : historyAllIn(backgroundContext_))
            for (const auto& id : comicIds)
                if (r->comicId() == id && !r->isDeleted()) {
                    // The history page's deletion, the person's: a history sync under way must not undo it.
                    recentReadRemovals().note(id, platform::now());
                    historyDeleteAndPush(backgroundContext_, r);
                }
    });
}

void DatabaseManager2::inThreadDeleteAllReadInfoWithShowAlert_withContext(bool showAlert, const ContextPtr& context) {
    if (!context) return;
    auto all = historyAllIn(context);
    if (all.empty()) return;
    for (const auto& r : all) historyDeleteAndPush(context, r);
    if (showAlert) historyAlertOnMain("历史记录清除成功^_^", std::nullopt);
}

void DatabaseManager2::inThreadDeleteAllReadInfoWithShowAlert(bool showAlert) {
    inThreadDeleteAllReadInfoWithShowAlert_withContext(showAlert, newBackgroundWorkerContext());
}

// ---- from history maps ----

void DatabaseManager2::inThreadAddReadInfoToContextWithDict_withContext(const Value& dict, const ContextPtr& context) {
    if (!context || !dict.isMap()) return;
    auto r = context->insertNewObject<RecentReadInfo>("RecentReadInfo");
    if (!r) return;
    historyFillFromDict(*r, dict, HistoryFillForm::AddedFromServer);
    inThreadUpdateReadHistoryWithComicID_withChapterID_withPageID(r->comicId(), r->chapterId(), r->pageId(),
                                                                  r->readTime());
}

void DatabaseManager2::inThreadUpdateRecentReadInfoWithGCDWithContext_withDict(const ContextPtr& context,
                                                                               const Value& dict) {
    if (!context || !dict.isMap()) return;
    auto r = historyFirstOfComic(context, historyTextOf(dict["comic_id"]));
    if (!r) return;
    const std::string chapterBefore = r->chapterId(), pageBefore = r->pageId();
    const int64_t chapterIndexBefore = r->chapterIndex(), pageIndexBefore = r->pageIndex();
    historyFillFromDict(*r, dict, HistoryFillForm::Updated);
    // The server's record names the place by its ids only: the indexes that go with those ids stay.
    if (!dict.has("chapterIndex") && r->chapterId() == chapterBefore) r->setChapterIndex(chapterIndexBefore);
    if (!dict.has("pageIndex1") && r->chapterId() == chapterBefore && r->pageId() == pageBefore)
        r->setPageIndex(pageIndexBefore);
    inThreadUpdateReadHistoryWithComicID_withChapterID_withPageID(r->comicId(), r->chapterId(), r->pageId(),
                                                                  r->readTime());
}

void DatabaseManager2::inThreadAddReadInfoToContextWhenBack(const Value& dict) {
    if (!dict.isMap()) return;
    const std::string comicId = historyTextOf(dict["comic_id"]);
    if (inThreadGetRecentReadInfoWithComic(comicId)) {
        performOnBackgroundChild([&] {
            inThreadUpdateRecentReadInfoWithGCDWithContext_withDict(backgroundChildContext_, dict);
            backgroundSaveContext();
        });
        return;
    }
    performOnBackgroundChild([&] {
        auto r = backgroundChildContext_->insertNewObject<RecentReadInfo>("RecentReadInfo");
        if (!r) return;
        historyFillFromDict(*r, dict, HistoryFillForm::AddedWhenBack);
        Faulter::faultObjectWithID_inContext(r->objectID(), backgroundChildContext_);
    });
}

// ---- the server's history ----

void DatabaseManager2::inThreadUpdateReadInfoToServiceReadInfo_withShow(const Value& list, bool show) {
    // A list with no request time: nothing on the device is newer than it.
    mergeServerHistory(list, show, std::numeric_limits<double>::infinity());
}

void DatabaseManager2::inThreadUpdateReadInfoToServiceReadInfo_withShow_sentAt(const Value& list, bool show,
                                                                               double sentAt, const SameLogin&) {
    mergeServerHistory(list, show, sentAt);
}

void DatabaseManager2::mergeServerHistory(const Value& list, bool show, double sentAt) {
    if (!list.isList() || list.empty()) return;
    // What the person did after the request left stands: a comic deleted from the list since stays
    // deleted, and one read since keeps that read (read times are whole seconds).
    const auto removedSince = recentReadsRemovedSince(sentAt);
    const auto removedMeanwhile = [&](const std::string& comicId) {
        return std::find(removedSince.begin(), removedSince.end(), comicId) != removedSince.end();
    };
    const double readSince = std::floor(sentAt);
    if (sentAt != std::numeric_limits<double>::infinity()) recentReadRemovals().forgetBefore(sentAt);
    auto c = newBackgroundWorkerContext();
    const size_t capacity = size_t(SystemConfig::getMaxReadInfoCapacity());
    if (!inThreadGetRecentReadInfo().empty()) {
        auto local = historyAllIn(c);
        for (const auto& entry : list.items()) {
            if (!historyEntryIsWhole(entry)) continue;
            const std::string comicId = historyTextOf(entry["comic_id"]);
            auto same = std::find_if(local.begin(), local.end(), [&](const auto& r) { return r->comicId() == comicId; });
            if (same == local.end()) {
                if (!removedMeanwhile(comicId)) inThreadAddReadInfoToContextWithDict_withContext(entry, c);
            }
            // The server's history lags the device (the read log goes up in batches, never offline):
            // only a newer read replaces the record and moves the reading position.
            else if ((*same)->readTime() < readSince &&
                     historyDateOf(entry["last_read_time"]) > (*same)->readTime())
                inThreadUpdateRecentReadInfoWithGCDWithContext_withDict(c, entry);
        }
        Faulter::saveContext(c);
        // Keep the most recently read ones.
        auto merged = historyAllIn(c);
        if (merged.size() > capacity) {
            // The oldest go first, one after the other from the end of the list.
            while (merged.size() > capacity) {
                c->deleteObject(merged.back());
                merged.pop_back();
            }
            Faulter::saveContext(c);
        }
    } else {
        platform::log(platform::LogLevel::Info, "全部加入");
        size_t added = 0;
        for (const auto& entry : list.items()) {
            if (added == capacity) break;
            if (!historyEntryIsWhole(entry) || removedMeanwhile(historyTextOf(entry["comic_id"]))) continue;
            inThreadAddReadInfoToContextWithDict_withContext(entry, c);
            ++added;
        }
        Faulter::saveContext(c);
    }
    // The fills moved the reading positions in the shared child: take them to the file now, so
    // "continue reading" sees them and a quit keeps them.
    performOnBackgroundChild([&] { backgroundSaveContext(); });
    if (show) historyAlertOnMain("历史记录同步成功", std::string("提示"));
}

void DatabaseManager2::inThreadUpdateReadInfoToDBFromServerNewGCD_WithShow(const Value& reply, bool show) {
    readServerHistoryReply(reply, show, std::numeric_limits<double>::infinity());
}

void DatabaseManager2::inThreadUpdateReadInfoToDBFromServerNewGCD_WithShow_sentAt(const Value& reply, bool show,
                                                                                double sentAt, const SameLogin&) {
    readServerHistoryReply(reply, show, sentAt);
}

void DatabaseManager2::readServerHistoryReply(const Value& reply, bool show, double sentAt) {
    const int64_t code = reply["code"].intValue();
    const Value& list = reply["data"]["returnData"];
    if (code == 1 && reply["data"]["message"].stringValue() == "成功" && list.isList()) {
        platform::log(platform::LogLevel::Info, "成功获取信息");
        mergeServerHistory(list, show, sentAt);
        return;
    }
    // A reply without a history to take (not a map, or handled without one) is the service's error
    // too: a sync that ends in silence would look as if it had nothing to bring.
    const char* text = code == -1 ? "用户没有登录" : code == -2 ? "用户帐号已封停" : code == -20 ? "系统错误" : "服务器错误";
    showTextHUDForTwoSeconds(text);
}
