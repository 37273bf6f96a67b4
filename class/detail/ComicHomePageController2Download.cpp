// The detail page's registration of chapter downloads: the chooser's batch and a row's one chapter
// become download records (the comic's file and record made when missing, its counters raised) and
// are handed to the download manager.
#include <algorithm>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "class/common/Notices.h"
#include "class/common/Utility.h"
#include "class/detail/ComicHomePageController2.h"
#include "class/download/DownloadComicViewController.h"
#include "class/download/DownloadManagerTwo.h"
#include "class/model/Chapter1.h"
#include "class/model/Comic1.h"
#include "class/model/DownloadChapterDTO.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/DownloadChapter1.h"
#include "class/store/DownloadComic1.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/Checked.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/TableView.h"

using namespace platform;

namespace {

constexpr const char* kImageTypeFirst = "1";

int64_t neighbourSpan(const Comic1& comic) {
    const std::string cate = comic.cate_id().value_or(std::string());
    return (cate == "绘本" || cate == "四格多格") ? 6 : 3;
}

// Ids of the comic's chapters at positions [from, to).
std::vector<std::string> chapterIdsBetween(const Comic1& comic, int64_t from, int64_t to) {
    std::vector<std::string> ids;
    const auto& chapters = comic.chapterList();
    to = std::min<int64_t>(to, int64_t(chapters.size()));
    for (int64_t i = std::max<int64_t>(from, 0); i < to; ++i)
        if (chapters[size_t(i)] && chapters[size_t(i)]->chapterId()) ids.push_back(*chapters[size_t(i)]->chapterId());
    return ids;
}

// The chapters whose replies a finished batch puts in the chapter cache: those within the span of each
// chapter started, and the window of chapters just before the span past the last one (a short comic
// keeps all its earlier chapters). The walk never runs from the first chapter of a long comic: one
// late chapter of a thousand would cost a request for every chapter before it.
constexpr int64_t kNeighbourWindow = 20;

std::vector<std::string> neighbourIds(const Comic1& comic, const std::vector<int64_t>& started, int64_t span) {
    std::vector<std::string> ids;
    if (started.empty()) return ids;
    const int64_t end = *std::max_element(started.begin(), started.end()) + span;
    const auto& chapters = comic.chapterList();
    const int64_t last = std::min<int64_t>(end, int64_t(chapters.size()));
    int64_t first = end - kNeighbourWindow;
    for (int64_t i : started) first = std::min(first, i - span);
    first = std::max<int64_t>(first, 0);
    if (first >= last) return ids;
    // The positions near a started chapter, marked once each: a long comic started whole costs a pass.
    std::vector<char> near(size_t(last - first), 0);
    for (int64_t p = std::max(first, end - kNeighbourWindow); p < last; ++p) near[size_t(p - first)] = 1;
    for (int64_t i : started)
        for (int64_t p = std::max(first, i - span); p < std::min(last, i + span); ++p) near[size_t(p - first)] = 1;
    for (int64_t p = first; p < last; ++p)
        if (near[size_t(p - first)] && chapters[size_t(p)] && chapters[size_t(p)]->chapterId())
            ids.push_back(*chapters[size_t(p)]->chapterId());
    return ids;
}

std::shared_ptr<DownloadComic1> newComicRecord(const std::string& comicId, const Comic1& comic) {
    auto record = DownloadComic1::init();
    record->setComicId(comicId);
    record->setComicName(comic.name());
    record->setCoverUrl(comic.coverUrl());
    return record;
}

std::shared_ptr<DownloadChapter1> newChapterRecord(const std::string& comicId, const Chapter1& chapter) {
    auto record = DownloadChapter1::init();
    record->setChapterId(chapter.chapterId());
    record->setChapterName(chapter.name());
    record->setComicId(comicId);
    record->setChapterIndex(chapter.index());
    record->setImageCount(chapter.imageCount());
    record->setImageSize(chapter.imageSize());
    record->setPageCompleteIds(std::string());
    record->setTucaoCompleteIds(std::string());
    record->setIsFinishDownload(false);
    return record;
}

// Writes the comic's "comicInfo.txt" when it is missing (the offline reader needs it).
void writeComicInfoOnce(const std::string& comicId, const std::shared_ptr<Comic1>& comic) {
    const std::string file = PersistenceManager::comicInfoFileWithComicId(comicId);
    if (Utility::isFileExist(file)) return;
    Utility::createDir(PersistenceManager::comicDirWithComicId(comicId));
    if (!PersistenceManager::sharePersistenceManagerObj()->saveComicInfo_toFile(comic, file))
        log(LogLevel::Error, "download: the comic's information file was not written");
}

// Takes an old record of a chapter chosen again off the comic's counters, so they stay the sums of
// its records.
void lowerCountersFor(DownloadComic1& comic, const DownloadChapter1& old) {
    auto floor0 = [](int64_t v) { return std::max<int64_t>(v, 0); };
    if (old.isFinishDownload()) {
        comic.setDownloadChapterCount(floor0(platform::saturatingSub(comic.downloadChapterCount(), 1)));
        comic.setDownloadPageCount(floor0(platform::saturatingSub(comic.downloadPageCount(), old.imageCount())));
        comic.setDownloadPageSize(floor0(platform::saturatingSub(comic.downloadPageSize(), old.imageSize())));
        return;
    }
    comic.setDownloadingChapterCount(floor0(platform::saturatingSub(comic.downloadingChapterCount(), 1)));
    comic.setDownloadingPageCount(floor0(platform::saturatingSub(comic.downloadingPageCount(), old.imageCount())));
    comic.setDownloadingPageSize(floor0(platform::saturatingSub(comic.downloadingPageSize(), old.imageSize())));
    comic.setDownloadingCompletePageCount(floor0(platform::saturatingSub(comic.downloadingCompletePageCount(), old.pageCompleteCount())));
    comic.setDownloadingCompleteTucaoCount(floor0(platform::saturatingSub(comic.downloadingCompleteTucaoCount(), old.tucaoCompleteCount())));
}

}  // namespace

std::vector<std::string> ComicHomePageController2::prefetchChapterIdsForIndex(int64_t index) const {
    if (!comic1_) return {};
    const int64_t span = neighbourSpan(*comic1_);
    return chapterIdsBetween(*comic1_, index - span, index + span);
}

void ComicHomePageController2::registerDownloadChapter(const std::shared_ptr<DownloadChapterDTO>& r) {
    if (!r || !comicId_ || !comic1_ || !dm2_ || !PersistenceManager::isSafePathId(*comicId_)) return;
    const auto& chapters = comic1_->chapterList();
    // The row's index comes from an older list when the comic changed meanwhile.
    if (r->chapterIndex() < 0 || r->chapterIndex() >= int64_t(chapters.size())) return;
    const auto& chapter = chapters[size_t(r->chapterIndex())];
    if (!chapter || !PersistenceManager::isSafeChapterId(chapter->chapterId().value_or(std::string()))) return;

    writeComicInfoOnce(*comicId_, comic1_);
    auto comicRecord = dm2_->inMainGetDownloadComicWithComic(comicId_);
    if (!comicRecord) {
        comicRecord = newComicRecord(*comicId_, *comic1_);
        dm2_->inMainAddDownlaodComicWithComic(comicRecord);
    }
    std::shared_ptr<DownloadChapter1> record;
    for (const auto& d : downloadChapterList_)
        if (d && d->chapterId() == chapter->chapterId()) {
            record = d;
            break;
        }
    if (!record) {
        record = newChapterRecord(*comicId_, *chapter);
        record->setCacheChapterIdArray(prefetchChapterIdsForIndex(r->chapterIndex()));
        dm2_->inMainAddDownlaodChapter(record);
        if (auto fresh = dm2_->inThreadGetDownloadComicWithComic(comicId_)) comicRecord = fresh;
        comicRecord->setDownloadingChapterCount(platform::saturatingAdd(comicRecord->downloadingChapterCount(), 1));
        comicRecord->setDownloadingPageCount(platform::saturatingAdd(comicRecord->downloadingPageCount(), record->imageCount()));
        comicRecord->setDownloadingPageSize(platform::saturatingAdd(comicRecord->downloadingPageSize(), record->imageSize()));
        dm2_->inMainUpdateDownlaodComicWithComic(comicRecord);
    }
    r->setDownloadStatus(DownloadManagerTwo::kStatusWaiting);
    if (dlm_) dlm_->beginDownloadChapter_WithImgType(record, kImageTypeFirst);
    kReSetDataArr.post();
    refreshDownloadRows();
}

void ComicHomePageController2::downloadChaptersWithList(const std::vector<std::string>& chapterIds) {
    if (!comicId_ || !comic1_ || !dm2_ || !PersistenceManager::isSafePathId(*comicId_)) return;
    // The worker gets its own copies: the page's fields belong to the main thread.
    struct Job {
        std::string comicId;
        std::shared_ptr<Comic1> comic;
        DownloadList before;
        std::vector<std::shared_ptr<Chapter1>> chosen;
    };
    auto job = std::make_shared<Job>();
    job->comicId = *comicId_;
    // The comic and its chapters copied whole: a purchase on the main thread marks the page's own.
    job->comic = std::make_shared<Comic1>(*comic1_);
    Chapter1::List chapters;
    for (const auto& c : comic1_->chapterList()) chapters.push_back(c ? std::make_shared<Chapter1>(*c) : nullptr);
    job->comic->setChapterList(std::move(chapters));
    job->before = downloadChapterList_;
    const std::set<std::string> wanted(chapterIds.begin(), chapterIds.end());
    for (const auto& c : job->comic->chapterList())
        if (c && c->chapterId() && wanted.count(*c->chapterId()) && PersistenceManager::isSafeChapterId(*c->chapterId()))
            job->chosen.push_back(c);
    auto db = dm2_;
    auto dlm = dlm_;
    std::weak_ptr<ComicHomePageController2> weak = self();
    dispatchGlobal([job, db, dlm, weak] {
        // Two batches never overlap: each reads the counters the previous one wrote.
        static std::mutex batchLock;
        std::lock_guard<std::mutex> guard(batchLock);
        writeComicInfoOnce(job->comicId, job->comic);
        if (!db->inThreadGetDownloadComicWithComic(job->comicId))
            db->inThreadAddDownlaodComicWithComic(newComicRecord(job->comicId, *job->comic));

        DownloadList fresh;
        DownloadList replaced;
        // The store, not the page's list, says whether a record exists: the list may be older. One fetch
        // and one delete for the whole batch, however long the comic.
        std::vector<std::string> chosenIds;
        chosenIds.reserve(job->chosen.size());
        for (const auto& c : job->chosen) chosenIds.push_back(*c->chapterId());
        std::unordered_map<std::string, std::shared_ptr<DownloadChapter1>> stored;
        for (auto& old : db->inThreadGetDownloadChapterWithChapterIdList(chosenIds))
            if (old && old->chapterId()) stored.try_emplace(*old->chapterId(), std::move(old));
        for (const auto& c : job->chosen) {
            if (auto old = stored.find(*c->chapterId()); old != stored.end() && old->second) {
                replaced.push_back(old->second);
                old->second = nullptr;  // a chapter chosen twice is taken off the counters once
            }
            fresh.push_back(newChapterRecord(job->comicId, *c));
        }
        if (!replaced.empty()) db->inThreadDeleteDownloadChapterList(replaced);
        if (!fresh.empty()) {
            db->inThreadAddDownlaodChapterList(fresh);
            if (auto comic = db->inThreadGetDownloadComicWithComic(job->comicId)) {
                for (const auto& old : replaced) lowerCountersFor(*comic, *old);
                int64_t pages = 0, size = 0;
                for (const auto& r : fresh) {
                    pages = platform::saturatingAdd(pages, r->imageCount());
                    size = platform::saturatingAdd(size, r->imageSize());
                }
                comic->setDownloadingChapterCount(platform::saturatingAdd(comic->downloadingChapterCount(), int64_t(fresh.size())));
                comic->setDownloadingPageCount(platform::saturatingAdd(comic->downloadingPageCount(), pages));
                comic->setDownloadingPageSize(platform::saturatingAdd(comic->downloadingPageSize(), size));
                db->inThreadUpdateDownlaodComicWithComic(comic);
            }
        }
        // The manager's state belongs to the main thread; at the exit (its loop closed) nothing starts.
        if (!dispatchMainSync([&] {
            DownloadList start;
            if (dlm)
                for (const auto& old : job->before)
                    if (old && dlm->getDownloadStatusWithDownloadChapter(old) == DownloadManagerTwo::kStatusPaused)
                        start.push_back(old);
            start.insert(start.end(), fresh.begin(), fresh.end());
            if (!start.empty()) {
                std::vector<int64_t> started;
                for (const auto& r : start) started.push_back(r->chapterIndex());
                std::unordered_set<std::string> starting;
                for (const auto& r : start)
                    if (r->chapterId()) starting.insert(*r->chapterId());
                std::vector<std::string> neighbours;
                for (auto& id : neighbourIds(*job->comic, started, neighbourSpan(*job->comic)))
                    if (!starting.contains(id)) neighbours.push_back(std::move(id));
                start.front()->setCacheChapterIdArray(std::move(neighbours));
            }
            if (dlm) dlm->beginDownloadChapterList_WithImgType(start, kImageTypeFirst);
            }))
            return;
        dispatchMain([weak] {
            if (auto page = weak.lock()) page->refreshDownloadRows();
        });
    });
}

void ComicHomePageController2::optionExecute() {
    if (!comic1_) return;
    auto chooser = DownloadComicViewController::init();
    chooser->setDownloadChapterDTOList(downloadChapterDTOList_);
    chooser->setComic(comic1_);
    if (auto nav = navigationController()) nav->pushViewController(chooser, true);
}
