#include "class/download/DownloadTaskTwo.h"

#include <atomic>

#include "class/download/DownloadManagerTwo.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/DownloadChapter1.h"
#include "class/store/DownloadComic1.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/Checked.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

using platform::NotificationCenter;

std::optional<DownloadTaskTwo::Paths> DownloadTaskTwo::pathsOf(const DownloadChapter1& chapter) {
    const std::string comicId = chapter.comicId().value_or(std::string());
    const std::string chapterId = chapter.chapterId().value_or(std::string());
    if (!PersistenceManager::isSafePathId(comicId) || !PersistenceManager::isSafePathId(chapterId)) return std::nullopt;
    return Paths{comicId, chapterId, PersistenceManager::chapterDirWithComicId_chapterId(comicId, chapterId)};
}

namespace {
void appendId(DownloadChapter1& record, const std::string& id, bool tucao) {
    const auto& old = tucao ? record.tucaoCompleteIds() : record.pageCompleteIds();
    std::string text = old && !old->empty() ? *old + "," + id : id;
    if (tucao)
        record.setTucaoCompleteIds(std::move(text));
    else
        record.setPageCompleteIds(std::move(text));
}
}  // namespace

const std::shared_ptr<platform::DispatchQueue>& DownloadTaskTwo::recordQueue() {
    static const auto* queue = new std::shared_ptr<platform::DispatchQueue>(
        platform::DispatchQueue::serial("DownloadManagerTwo.records"));
    return *queue;
}

void DownloadTaskTwo::waitForRecords() {
    auto& loop = platform::RunLoop::main();
    if (!loop.isMainThread()) {
        recordQueue()->sync([] {});
        return;
    }
    // The main thread never blocks on a worker: it turns its loop until the queue reaches this mark.
    auto done = std::make_shared<std::atomic<bool>>(false);
    recordQueue()->async([done] { done->store(true); });
    while (!done->load()) loop.runUntil([&] { return done->load(); }, 60);
}

void DownloadTaskTwo::fileSaved(const std::string& pageId, bool tucao) {
    auto self = std::static_pointer_cast<DownloadTaskTwo>(shared_from_this());
    recordQueue()->async([self, pageId, tucao] { self->countSavedFile(pageId, tucao); });
}

void DownloadTaskTwo::countSavedFile(const std::string& pageId, bool tucao) {
    auto db = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
    const auto& c = *downloadChapter_;
    bool completed = false;
    // The fresh records are read, changed and stored back in one go (one read and one write of each).
    auto step = [&](DownloadChapter1& record, DownloadComic1* comic) {
        appendId(record, pageId, tucao);
        auto raiseOwn = [&] {
            if (!comic) return;
            if (tucao)
                comic->setDownloadingCompleteTucaoCount(platform::saturatingAdd(comic->downloadingCompleteTucaoCount(), 1));
            else
                comic->setDownloadingCompletePageCount(platform::saturatingAdd(comic->downloadingCompletePageCount(), 1));
        };
        if (record.downloadPercent() < 100) {
            raiseOwn();
            return;
        }
        completed = true;
        record.setIsFinishDownload(true);
        if (!comic) return;
        comic->setDownloadingChapterCount(platform::saturatingSub(comic->downloadingChapterCount(), 1));
        comic->setDownloadingPageCount(platform::saturatingSub(comic->downloadingPageCount(), c.imageCount()));
        comic->setDownloadingPageSize(platform::saturatingSub(comic->downloadingPageSize(), c.imageSize()));
        comic->setDownloadingCompletePageCount(platform::saturatingSub(comic->downloadingCompletePageCount(), c.imageCount()));
        comic->setDownloadingCompleteTucaoCount(platform::saturatingSub(comic->downloadingCompleteTucaoCount(), c.imageCount()));
        raiseOwn();
        if (comic->downloadingChapterCount() < 0) {
            comic->setDownloadingChapterCount(0);
        } else {
            comic->setDownloadChapterCount(platform::saturatingAdd(comic->downloadChapterCount(), 1));
            comic->setDownloadPageCount(platform::saturatingAdd(comic->downloadPageCount(), c.imageCount()));
            comic->setDownloadPageSize(platform::saturatingAdd(comic->downloadPageSize(), c.imageSize()));
        }
    };
    auto changed = db ? db->inThreadChangeDownloadChapter_andComic(c.chapterId(), c.comicId(), step)
                      : DatabaseManager2::ChangedDownloadRecords{};
    const auto& record = changed.chapter;
    const auto& comic = changed.comic;

    // Everything the screens and the manager hear goes to the main queue, in this order.
    const std::string comicId = c.comicId().value_or(std::string());
    const std::string chapterId = c.chapterId().value_or(std::string());
    const auto& shown = record ? *record : c;
    platform::UserInfo progress{
        {tucao ? "downloadingCompleteTucaoCount" : "downloadingCompletePageCount",
         int64_t(record ? (tucao ? record->tucaoCompleteCount() : record->pageCompleteCount()) : 0)},
        {"chapterName", shown.chapterName().value_or(std::string())},
        {"imageCount", int64_t(shown.imageCount())}};
    const int64_t percent = record ? record->downloadPercent() : 0;
    platform::UserInfo ids{{DownloadManagerTwo::kComicIdKey, comicId}, {DownloadManagerTwo::kChapterIdKey, chapterId}};
    platform::UserInfo over;
    if (comic)
        over = {{"downloadChapterCount", int64_t(comic->downloadChapterCount())},
                {"downloadingChapterCount", int64_t(comic->downloadingChapterCount())}};
    auto self = shared_from_this();
    const bool hasRecord = record != nullptr;
    platform::dispatchMain([self, tucao, comicId, chapterId, progress, percent, ids, over, hasRecord, completed] {
        auto& center = NotificationCenter::defaultCenter();
        auto& task = static_cast<DownloadTaskTwo&>(*self);
        center.post(comicId + (tucao ? "tucao" : "page"), tucao ? std::shared_ptr<void>(self) : nullptr, progress);
        if (!hasRecord) return;
        center.postValue(chapterId, percent);
        center.post(DownloadManagerTwo::kDownloadUpdateNotification, self, ids);
        if (!completed) return;
        center.post(comicId + "over", nullptr, over);
        if (auto manager = task.target())
            manager->downloadChapterTaskFinish_WithImgType(task.downloadChapter_, task.imageType_, task.chain_);
        center.post(DownloadManagerTwo::kDownloadFinishNotification, self, ids);
    });
}

void DownloadTaskTwo::reportFailure(Report which) {
    std::weak_ptr<DownloadManagerTwo> target = target_;
    auto chapter = downloadChapter_;
    auto type = imageType_;
    auto chain = chain_;
    recordQueue()->async([target, chapter, type, chain, which] {
        platform::dispatchMain([target, chapter, type, chain, which] {
            auto manager = target.lock();
            if (!manager) return;
            switch (which) {
                case Report::PageListFail: manager->getDownloadTaskFail_WithImgType(chapter, type, chain); break;
                case Report::PageFail: manager->downloadPageTaskFail_WithImgType(chapter, type, chain); break;
                case Report::TucaoFail: manager->downloadTucaoTaskFail_WithImgType(chapter, type, chain); break;
            }
        });
    });
}
