#include "class/download/DownloadTaskTwo.h"

#include "class/common/Notices.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "class/download/DownloadManagerTwo.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/DownloadChapter1.h"
#include "class/store/DownloadComic1.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/Checked.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ProgramExit.h"
#include "platform/foundation/RunLoop.h"

using platform::NotificationCenter;

std::optional<DownloadTaskTwo::Paths> DownloadTaskTwo::pathsOf(const DownloadChapter1& chapter) {
    const std::string comicId = chapter.comicId().value_or(std::string());
    const std::string chapterId = chapter.chapterId().value_or(std::string());
    std::string dir = PersistenceManager::chapterDirWithComicId_chapterId(comicId, chapterId);
    if (dir.empty()) return std::nullopt;  // ids that cannot name the chapter's folder
    return Paths{comicId, chapterId, std::move(dir), nullptr};  // the folder is opened by the page-list task
}

std::optional<DownloadTaskTwo::Paths> DownloadTaskTwo::chapterPaths() const {
    if (paths_) return paths_;
    auto paths = pathsOf(*downloadChapter_);
    if (paths) paths->folder = platform::files::KeptFolder::open(paths->chapterDir, false);
    return paths;
}

bool DownloadTaskTwo::writeChapterFile(const Paths& paths, const std::string& file, const std::string& bytes,
                                       unsigned mode) {
    // No folder: it could not be made or opened (a link or a file stands on the way), and the file fails.
    return paths.folder && paths.folder->writeAtomic(file, bytes, mode, false);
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

const std::shared_ptr<platform::SavesQueue>& DownloadTaskTwo::recordQueue() {
    static const auto* queue =
        new std::shared_ptr<platform::SavesQueue>(platform::SavesQueue::make("DownloadManagerTwo.records"));
    // Counts still waiting to be batched go to the queue at once on the way to the background.
    static const auto* saver = new std::shared_ptr<void>(platform::addSaver([] { flushCounts(); }));
    (void)saver;
    return *queue;
}

const std::shared_ptr<platform::SavesQueue>& DownloadTaskTwo::fileQueue() {
    static const auto* queue =
        new std::shared_ptr<platform::SavesQueue>(platform::SavesQueue::make("DownloadManagerTwo.files"));
    return *queue;
}

void DownloadTaskTwo::waitForRecords() {
    auto& loop = platform::RunLoop::main();
    if (!loop.isMainThread()) {
        fileQueue()->sync([] {});
        flushCounts();
        recordQueue()->sync([] {});
        return;
    }
    // The main thread never blocks on a worker: it turns its loop until the queues reach this mark
    // (the files written so far, then their counts).
    auto done = std::make_shared<std::atomic<bool>>(false);
    fileQueue()->async([done] {
        flushCounts();
        recordQueue()->async([done] { done->store(true); });
    });
    while (!done->load()) loop.runUntil([&] { return done->load(); }, 60);
}

// A saved file's count or a failure report, waiting for the record queue.
struct DownloadTaskTwo::PendingCount {
    std::shared_ptr<DownloadTaskTwo> task;  // nil for a report
    std::string pageId;
    bool tucao = false;
    platform::Block report;
    bool filesFollow = false;  // more files of the chain come after this one
};

namespace {
using SteadyClock = std::chrono::steady_clock;
struct Pending {
    std::mutex mutex;
    std::vector<DownloadTaskTwo::PendingCount> counts;
    bool drainQueued = false;
    // When the timer sending waiting counts falls due; none when no timer is out. A due time rather
    // than a flag: a timer that never fires (its loop reset or gone) stops counting as scheduled once
    // it is well overdue, instead of keeping the counts waiting for good.
    std::optional<SteadyClock::time_point> flushDue;
};
Pending& pending() {
    static auto* p = new Pending();
    return *p;
}
}  // namespace

void DownloadTaskTwo::queueDrainLocked() {
    auto& p = pending();
    if (p.drainQueued || p.counts.empty()) return;
    p.drainQueued = true;
    // Queued under the lock, so a mark queued by waitForRecords after this call is behind it.
    recordQueue()->async([] { drainCounts(); });
}

void DownloadTaskTwo::scheduleFlushLocked() {
    auto& p = pending();
    const auto wait = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(kCountsWaitAtMost));
    const auto now = SteadyClock::now();
    if (p.flushDue && now <= *p.flushDue + 4 * wait) return;
    p.flushDue = now + wait;
    platform::dispatchAfter(kCountsWaitAtMost, [] {
        std::lock_guard<std::mutex> lock(pending().mutex);
        pending().flushDue.reset();
        queueDrainLocked();
    });
}

void DownloadTaskTwo::flushCounts() {
    std::lock_guard<std::mutex> lock(pending().mutex);
    queueDrainLocked();
}

void DownloadTaskTwo::forgetFlushTimerForTests() {
    std::lock_guard<std::mutex> lock(pending().mutex);
    pending().flushDue.reset();
}

void DownloadTaskTwo::queueCount(PendingCount entry) {
    auto& p = pending();
    std::lock_guard<std::mutex> lock(p.mutex);
    const bool waits = entry.task && entry.filesFollow;
    p.counts.push_back(std::move(entry));
    // A drain already queued takes this one too. Otherwise the count waits for the chain's next files
    // while they follow and fewer than kCountsTogether wait; a report goes at once.
    if (p.drainQueued) return;
    if (waits && p.counts.size() < kCountsTogether)
        scheduleFlushLocked();
    else
        queueDrainLocked();
}

void DownloadTaskTwo::fileSaved(const std::string& pageId, bool tucao) {
    queueCount({std::static_pointer_cast<DownloadTaskTwo>(shared_from_this()), pageId, tucao, nullptr, filesFollow_});
}

void DownloadTaskTwo::drainCounts() {
    std::vector<PendingCount> batch;
    {
        std::lock_guard<std::mutex> lock(pending().mutex);
        batch.swap(pending().counts);
        pending().drainQueued = false;
    }
    // Files of one chapter that came in a row are counted with one read and one save of its records
    // (the chain ran ahead of this queue); every file still has its own notifications, in order, and
    // the main queue hears all of them in one turn.
    std::vector<platform::Block> toMain;
    for (size_t i = 0; i < batch.size();) {
        if (!batch[i].task) {
            toMain.push_back(std::move(batch[i].report));
            ++i;
            continue;
        }
        size_t j = i + 1;
        const auto& first = *batch[i].task->downloadChapter_;
        while (j < batch.size() && batch[j].task && batch[j].task->downloadChapter_->chapterId() == first.chapterId() &&
               batch[j].task->downloadChapter_->comicId() == first.comicId())
            ++j;
        countSavedFiles(batch.data() + i, j - i, toMain);
        i = j;
    }
    platform::dispatchMain([toMain = std::move(toMain)] {
        for (const auto& block : toMain) block();
    });
}

bool DownloadTaskTwo::pageListReadsBack(const DownloadChapter1& record) {
    const std::string file = PersistenceManager::chapterInfoFileWithComicId_chapterId(
        record.comicId().value_or(std::string()), record.chapterId().value_or(std::string()));
    const auto pages = PersistenceManager::sharePersistenceManagerObj()->loadChapterInfoWithFile(file);
    return !pages.empty() && int64_t(pages.size()) == record.imageCount();
}

void DownloadTaskTwo::countSavedFiles(const PendingCount* files, size_t n, std::vector<platform::Block>& toMain) {
    auto db = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
    // What each file's notifications tell, as its records stood right after its own change.
    struct Shown {
        int64_t count = 0;
        int64_t percent = 0;
        std::string chapterName;
        int64_t imageCount = 0;
        bool completed = false;
        bool listLost = false;
        DownloadOver over;
    };
    std::vector<Shown> shown(n);
    // The fresh records are read, changed and stored back in one go (one read and one write of each).
    auto step = [&](DownloadChapter1& record, DownloadComic1* comic) {
        for (size_t k = 0; k < n; ++k) {
            const bool tucao = files[k].tucao;
            const auto& c = *files[k].task->downloadChapter_;
            const auto before = tucao ? record.tucaoCompleteIds() : record.pageCompleteIds();
            appendId(record, files[k].pageId, tucao);
            if (record.downloadPercent() >= 100 && !pageListReadsBack(record)) {
                // Finished and unreadable offline is worse than failed: the last file stays uncounted,
                // and a new start fetches the list again and this file with it.
                if (tucao)
                    record.setTucaoCompleteIds(before);
                else
                    record.setPageCompleteIds(before);
                shown[k].listLost = true;
            }
            auto raiseOwn = [&] {
                if (!comic) return;
                if (tucao)
                    comic->setDownloadingCompleteTucaoCount(
                        platform::saturatingAdd(comic->downloadingCompleteTucaoCount(), 1));
                else
                    comic->setDownloadingCompletePageCount(
                        platform::saturatingAdd(comic->downloadingCompletePageCount(), 1));
            };
            auto& out = shown[k];
            if (out.listLost) {
            } else if (record.downloadPercent() < 100) {
                raiseOwn();
            } else {
                out.completed = true;
                record.setIsFinishDownload(true);
                if (comic) {
                    // The stored record's page count, not the queued instance's: the page-list task may
                    // have corrected it (and the comic's counters with it) after the chapter was queued.
                    const int64_t pages = record.imageCount();
                    comic->setDownloadingChapterCount(platform::saturatingSub(comic->downloadingChapterCount(), 1));
                    comic->setDownloadingPageCount(platform::saturatingSub(comic->downloadingPageCount(), pages));
                    comic->setDownloadingPageSize(platform::saturatingSub(comic->downloadingPageSize(), c.imageSize()));
                    comic->setDownloadingCompletePageCount(
                        platform::saturatingSub(comic->downloadingCompletePageCount(), pages));
                    comic->setDownloadingCompleteTucaoCount(
                        platform::saturatingSub(comic->downloadingCompleteTucaoCount(), pages));
                    raiseOwn();
                    if (comic->downloadingChapterCount() < 0) {
                        comic->setDownloadingChapterCount(0);
                    } else {
                        comic->setDownloadChapterCount(platform::saturatingAdd(comic->downloadChapterCount(), 1));
                        comic->setDownloadPageCount(platform::saturatingAdd(comic->downloadPageCount(), pages));
                        comic->setDownloadPageSize(platform::saturatingAdd(comic->downloadPageSize(), c.imageSize()));
                    }
                }
            }
            out.count = tucao ? record.tucaoCompleteCount() : record.pageCompleteCount();
            out.percent = record.downloadPercent();
            out.chapterName = record.chapterName().value_or(std::string());
            out.imageCount = record.imageCount();
            if (comic)
                out.over = {int64_t(comic->downloadChapterCount()), int64_t(comic->downloadingChapterCount())};
        }
    };
    const auto& c = *files[0].task->downloadChapter_;
    auto changed = db ? db->inThreadChangeDownloadChapter_andComic(c.chapterId(), c.comicId(), step)
                      : DatabaseManager2::ChangedDownloadRecords{};
    const bool hasRecord = changed.chapter != nullptr;

    // Everything the screens and the manager hear goes to the main queue, in this order.
    const std::string comicId = c.comicId().value_or(std::string());
    const std::string chapterId = c.chapterId().value_or(std::string());
    const DownloadChange ids{comicId, chapterId, std::nullopt};
    for (size_t k = 0; k < n; ++k) {
        const bool tucao = files[k].tucao;
        const auto& own = *files[k].task->downloadChapter_;
        auto& out = shown[k];
        const DownloadProgress progress{hasRecord ? out.count : 0,
                                        hasRecord ? out.chapterName : own.chapterName().value_or(std::string()),
                                        hasRecord ? out.imageCount : int64_t(own.imageCount())};
        const int64_t percent = hasRecord ? out.percent : 0;
        const bool completed = out.completed;
        std::shared_ptr<DownloadTaskTwo> self = files[k].task;
        if (out.listLost) {
            platform::logf(platform::LogLevel::Error, "download: the page list of chapter %s does not read back",
                           chapterId.c_str());
            self->reportFailure(tucao ? Report::TucaoFail : Report::PageFail);
            continue;
        }
        toMain.push_back([self, tucao, comicId, chapterId, progress, percent, ids, over = std::move(out.over), hasRecord,
                          completed] {
            (tucao ? kComicTucaoProgress : kComicPageProgress).post(comicId, progress);
            if (!hasRecord) return;
            kChapterPercent.post(chapterId, percent);
            kDownloadUpdate.post(ids);
            if (!completed) return;
            kComicDownloadOver.post(comicId, over);
            if (auto manager = self->target())
                manager->downloadChapterTaskFinish_WithImgType(self->downloadChapter_, self->imageType_, self->chain_);
            kDownloadFinish.post(ids);
        });
    }
}

void DownloadTaskTwo::reportFailure(Report which) {
    std::weak_ptr<DownloadManagerTwo> target = target_;
    auto chapter = downloadChapter_;
    auto type = imageType_;
    auto chain = chain_;
    platform::Block report = [target, chapter, type, chain, which] {
        auto manager = target.lock();
        if (!manager) return;
        switch (which) {
            case Report::PageListFail: manager->getDownloadTaskFail_WithImgType(chapter, type, chain); break;
            case Report::PageFail: manager->downloadPageTaskFail_WithImgType(chapter, type, chain); break;
            case Report::TucaoFail: manager->downloadTucaoTaskFail_WithImgType(chapter, type, chain); break;
        }
    };
    // Behind the files still being written: their counts come first.
    if (fileQueue()->isCurrent())
        queueCount({nullptr, std::string(), false, std::move(report)});
    else
        fileQueue()->async([report = std::move(report)]() mutable {
            queueCount({nullptr, std::string(), false, std::move(report)});
        });
}
