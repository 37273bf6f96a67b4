#include "class/download/DownloadManagerTwo.h"

#include "class/common/Notices.h"
#include "class/store/ShelfSession.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "class/common/Utility.h"
#include "class/download/DownloadPageTaskTwo.h"
#include "class/download/DownloadTaskTwo.h"
#include "class/download/DownloadTucaoTaskTwo.h"
#include "class/download/GetDownloadTaskTwo.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/DownloadChapter1.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Application.h"

using platform::NotificationCenter;

namespace {
std::mutex& managerSharedMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<DownloadManagerTwo>& managerSharedManager() {
    static std::shared_ptr<DownloadManagerTwo> manager;
    return manager;
}
std::string managerIdOf(const std::shared_ptr<DownloadChapter1>& c) { return PendingChapters::idOf(c); }
std::string managerFormat(const char* pattern, const std::string& name) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, pattern, name.c_str());
    return buffer;
}
}  // namespace

DownloadManagerTwo::DownloadManagerTwo() : queue_(platform::OperationQueue::create(1, "DownloadManagerTwo")) {}

DownloadManagerTwo::~DownloadManagerTwo() {
    if (queue_) queue_->cancelAllOperations();
}

std::shared_ptr<DownloadManagerTwo> DownloadManagerTwo::shareDownloadManagerObj() {
    std::lock_guard<std::mutex> lock(managerSharedMutex());
    auto& manager = managerSharedManager();
    if (!manager) manager.reset(new DownloadManagerTwo());
    return manager;
}

bool DownloadManagerTwo::exists() {
    std::lock_guard<std::mutex> lock(managerSharedMutex());
    return managerSharedManager() != nullptr;
}

void DownloadManagerTwo::resetForTests() {
    std::shared_ptr<DownloadManagerTwo> old;
    {
        std::lock_guard<std::mutex> lock(managerSharedMutex());
        old = std::move(managerSharedManager());
    }
    if (old) {
        old->queue_->cancelAllOperations();
        old->queue_->setSuspended(false);  // a held queue lets its cancelled tasks end
        // A running task may be waiting for the main thread (its store saves go through it): turn the
        // loop rather than block it.
        auto& loop = platform::RunLoop::main();
        if (loop.isMainThread())
            loop.runUntil([&] { return old->queue_->operationCount() == 0; }, 30);
        else
            old->queue_->waitUntilAllOperationsAreFinished();
        // The counts of its saved files are stored before the next test's store.
        DownloadTaskTwo::waitForRecords();
    }
    // The loop between tests drops its delayed work, the timer for waiting counts with it.
    DownloadTaskTwo::forgetFlushTimerForTests();
}

void DownloadManagerTwo::setIndicator(bool on) {
    platform::Application::sharedApplication().setNetworkActivityIndicatorVisible(on);
}

std::vector<std::string> DownloadManagerTwo::chapterIds() const {
    std::vector<std::string> ids;
    for (const auto& c : downloadChaperList_.items()) ids.push_back(managerIdOf(c));
    return ids;
}

int DownloadManagerTwo::getDownloadStatusWithDownloadChapter(const std::shared_ptr<DownloadChapter1>& record) const {
    if (!record) return kStatusNone;
    if (record->isFinishDownload() || record->downloadPercent() > 99) return kStatusFinished;
    const std::string id = managerIdOf(record);
    if (!downloadChaperList_.empty()) {
        // The head downloads only while the manager runs; left listed after a failure without a network,
        // it waits for a start from the pages.
        if (downloadChaperList_.frontId() == id) return running_ ? kStatusRunning : kStatusWaiting;
        // Listed, and not first: waiting (a count, as a long comic's rows each ask).
        if (downloadChaperList_.count(id) > 0) return kStatusWaiting;
    }
    const int64_t percent = record->downloadPercent();
    if (percent >= 1 || !downloadChaperList_.empty()) return kStatusPaused;
    return kStatusNone;
}

void DownloadManagerTwo::insertChapters(const ChapterList& given) {
    ChapterList records;
    for (const auto& r : given)
        if (r) records.push_back(r);
    if (records.empty()) return;
    auto& list = downloadChaperList_;
    if (list.empty()) {
        list.append(records);
        return;
    }
    ChapterList sorted = records;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a->chapterIndex() < b->chapterIndex(); });
    // Of a comic's given chapters only the lowest and the highest index decide at a pending entry: the
    // highest whether the block goes after it, the lowest whether the walk stops there.
    struct Span {
        int64_t lowest, highest;
    };
    std::unordered_map<std::optional<std::string>, Span> spans;
    for (const auto& n : sorted) {
        auto [it, fresh] = spans.try_emplace(n->comicId(), Span{n->chapterIndex(), n->chapterIndex()});
        if (!fresh) it->second.highest = n->chapterIndex();
    }
    std::optional<size_t> point;
    const auto& pending = list.items();
    for (size_t i = 0; i < pending.size(); ++i) {
        const auto& p = pending[i];
        const auto span = spans.find(p->comicId());
        if (span == spans.end()) continue;
        point = span->second.highest >= p->chapterIndex() ? i + 1 : i;
        if (span->second.lowest < p->chapterIndex()) break;
    }
    if (point)
        list.insert(*point, sorted);
    else
        list.append(records);
}

void DownloadManagerTwo::startHead(const std::string& givenType) {
    auto db = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
    while (!downloadChaperList_.empty()) {
        auto head = downloadChaperList_.front();
        auto stored = db ? db->inMainGetDownloadChapterWithChapterId(head->chapterId()) : nullptr;
        // A chapter at 100 % is done and leaves the list. One whose record is not there (yet) is tried:
        // its page-list task answers empty lists and the next chapter follows.
        if (stored && stored->downloadPercent() > 99) {
            downloadChaperList_.popFront();
            continue;
        }
        setIndicator(true);
        auto task = GetDownloadTaskTwo::initWithDownloadChapter(head);
        task->setTarget(weak_from_this());
        task->setChapterId(managerIdOf(head));
        const auto& own = head->imageType();
        task->setType(own && !own->empty() ? *own : givenType);
        task->setChain(++chain_);
        getDownloadTask_ = task;
        running_ = true;
        queue_->addOperation(task);
        return;
    }
    running_ = false;
}

void DownloadManagerTwo::beginDownloadChapterList_WithImgType(const ChapterList& records, const std::string& imgType) {
    insertChapters(records);
    // Also after a stop without network: the listed chapters run again.
    if (!running_) startHead(imgType);
}

void DownloadManagerTwo::beginDownloadChapter_WithImgType(const std::shared_ptr<DownloadChapter1>& record,
                                                          const std::string& imgType) {
    beginDownloadChapterList_WithImgType({record}, imgType);
}

void DownloadManagerTwo::stopDownloadChapterList_WithImgType(const ChapterList& records, const std::string&) {
    if (records.empty() || downloadChaperList_.empty()) return;
    setIndicator(false);
    std::unordered_set<std::string> ids;
    for (const auto& r : records)
        if (r) ids.insert(managerIdOf(r));
    const std::string headId = downloadChaperList_.frontId();
    const std::string runningId = running_ && getDownloadTask_ ? getDownloadTask_->chapterId() : std::string();
    bool touchesRunning = false;
    downloadChaperList_.removeIf([&](const auto&, const std::string& id) {
        if (!ids.contains(id)) return false;
        if (id == headId || id == runningId) touchesRunning = true;
        return true;
    });
    if (!touchesRunning) {
        // The running chapter goes on.
        if (running_) setIndicator(true);
        return;
    }
    queue_->cancelAllOperations();
    // The stopped chain's last file will not come: its waiting counts go now.
    DownloadTaskTwo::flushCounts();
    running_ = false;
    startHead(std::string());
}

void DownloadManagerTwo::stopDownloadChapter_WithImgType(const std::shared_ptr<DownloadChapter1>& record,
                                                         const std::string& imgType) {
    if (!record) return;
    stopDownloadChapterList_WithImgType({record}, imgType);
}

void DownloadManagerTwo::cancelAllDownload() {
    setIndicator(false);
    queue_->cancelAllOperations();
    DownloadTaskTwo::flushCounts();
    downloadChaperList_.clear();
    running_ = false;
}

void DownloadManagerTwo::removeInstance(const std::shared_ptr<DownloadChapter1>& chapter) {
    downloadChaperList_.removeIf([&chapter](const auto& c, const auto&) { return c == chapter; });
}

void DownloadManagerTwo::getDownloadTaskFinish_WithImgType(const std::shared_ptr<GetDownloadTaskTwo>& task,
                                                           uint64_t chain) {
    if (!task) return;
    // The chapter's folder stays open only while its tasks hold it.
    const auto paths = task->paths();
    task->forgetFolder();
    if (chain != chain_ || !running_ || downloadChaperList_.empty()) return;
    const auto& chapter = task->downloadChapter();
    if (task->pageTaskList().empty() && task->tucaoTaskList().empty()) {
        // Nothing to fetch and yet not complete (its record went away): the next chapter's turn.
        removeInstance(chapter);
        running_ = false;
        startHead(std::string());
        return;
    }
    auto self = weak_from_this();
    std::vector<std::shared_ptr<DownloadTaskTwo>> tasks;
    for (const auto& page : task->pageTaskList())
        tasks.push_back(DownloadPageTaskTwo::initWithDownloadChapter_page(chapter, page));
    for (const auto& page : task->tucaoTaskList())
        tasks.push_back(DownloadTucaoTaskTwo::initWithDownloadChapter_page(chapter, page));
    for (size_t i = 0; i < tasks.size(); ++i) {
        auto& t = tasks[i];
        t->setTarget(self);
        t->setImageType(task->type());
        t->setChain(chain);
        t->setPaths(paths);
        // The counts of a file may wait for the next files'; the last one's are sent at once.
        t->setFilesFollow(i + 1 < tasks.size());
        queue_->addOperation(t);
    }
}

void DownloadManagerTwo::postFailure(const std::shared_ptr<DownloadChapter1>& chapter, const char* notice,
                                     const char* type) {
    Utility::noticeWithStatusBarWithString(
        managerFormat(notice, chapter->chapterName().value_or(std::string())));
    DownloadChange change{chapter->comicId().value_or(std::string()), managerIdOf(chapter), std::nullopt};
    if (type) change.type = std::string(type);
    kDownloadFail.post(std::move(change));
    kChapterFail.post(managerIdOf(chapter));
}

void DownloadManagerTwo::getDownloadTaskFail_WithImgType(const std::shared_ptr<DownloadChapter1>& chapter,
                                                         const std::string&, uint64_t chain) {
    // Reports of a chain that was stopped or replaced are not about the running chapter.
    if (!chapter || chain != chain_ || !running_ || downloadChaperList_.empty()) return;
    setIndicator(false);
    removeInstance(chapter);
    running_ = false;
    startHead(std::string());
    postFailure(chapter, kPageListFailNotice, nullptr);
}

void DownloadManagerTwo::chapterFailed(const std::shared_ptr<DownloadChapter1>& chapter, uint64_t chain,
                                       const char* notice, const char* type) {
    if (!chapter || chain != chain_ || !running_ || downloadChaperList_.empty()) return;
    setIndicator(false);
    removeInstance(chapter);
    queue_->cancelAllOperations();
    DownloadTaskTwo::flushCounts();
    running_ = false;
    // Without a network the other chapters stay listed; a start or stop from the pages resumes them.
    if (Utility::isExistenceNetwork()) startHead(std::string());
    postFailure(chapter, notice, type);
}

void DownloadManagerTwo::downloadPageTaskFail_WithImgType(const std::shared_ptr<DownloadChapter1>& chapter,
                                                          const std::string&, uint64_t chain) {
    chapterFailed(chapter, chain, kPageFailNotice, kTypePage);
}

void DownloadManagerTwo::downloadTucaoTaskFail_WithImgType(const std::shared_ptr<DownloadChapter1>& chapter,
                                                           const std::string&, uint64_t chain) {
    // Like a page: the record, its counters and the saved files stay, and the chapter shows paused.
    chapterFailed(chapter, chain, kTucaoFailNotice, kTypeTucao);
}

void DownloadManagerTwo::downloadChapterTaskFinish_WithImgType(const std::shared_ptr<DownloadChapter1>& chapter,
                                                               const std::string&, uint64_t chain) {
    if (!chapter || downloadChaperList_.empty()) return;
    const std::string id = managerIdOf(chapter);
    const bool current = chain == chain_ && running_;
    const auto runningChapter = running_ && getDownloadTask_ ? getDownloadTask_->downloadChapter() : nullptr;
    // The chapter is complete wherever it stands; a late report leaves the running instance to its own
    // chain.
    downloadChaperList_.removeIf([&](const auto& c, const std::string& listedId) {
        return listedId == id && (current || c != runningChapter);
    });
    if (!current) return;
    setIndicator(false);
    running_ = false;
    startHead(std::string());
    Utility::noticeWithStatusBarWithString(
        managerFormat(kFinishNotice, chapter->chapterName().value_or(std::string())));
    const auto& neighbours = chapter->cacheChapterIdArray();
    if (neighbours && !neighbours->empty())
        Utility::downloadJsonSaveLocalCacheWithComicID_withChapterIDArr(chapter->comicId().value_or(std::string()),
                                                                        *neighbours, loginInUse());
}
