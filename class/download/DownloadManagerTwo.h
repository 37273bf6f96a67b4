#pragma once
// The download manager: one per process, made at launch. It keeps the pending list of chapter records
// (the first, the head, is the chapter being downloaded) and one operation queue of width 1 that runs
// the head's tasks one after another: the page list, one task per missing picture, one per missing
// comment file. When a chapter completes or fails it starts the next one, tells the user by a
// status-bar notice and the screens by notifications.
//
// Main thread only: the pending list and the current chain of tasks belong to it; the tasks report
// through blocks sent to the main queue. Each head start begins a new chain, and every report names
// the chain it belongs to, so a late report of a stopped chapter cannot queue tasks, fail or restart
// the chapter now running.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "class/download/PendingChapters.h"

namespace platform {
class OperationQueue;
}
class DownloadChapter1;
class GetDownloadTaskTwo;

class DownloadManagerTwo : public std::enable_shared_from_this<DownloadManagerTwo> {
public:
    using ChapterList = std::vector<std::shared_ptr<DownloadChapter1>>;

    // Status codes of a chapter download.
    static constexpr int kStatusNone = 0;
    static constexpr int kStatusRunning = 1;
    static constexpr int kStatusWaiting = 2;
    static constexpr int kStatusPaused = 3;
    static constexpr int kStatusFinished = 4;

    // Notifications and their user-info keys.
    static constexpr const char* kTypePage = "DownloadUpdateTypeDownloadPage";
    static constexpr const char* kTypeTucao = "DownloadUpdateTypeDownloadTucao";
    // Status-bar notices (the chapter's name fills the %s).
    static constexpr const char* kPageListFailNotice = "'%s'下载失败，取得章节信息失败!";
    static constexpr const char* kPageFailNotice = "'%s'下载失败，下载漫画失败!";
    static constexpr const char* kTucaoFailNotice = "'%s'下载失败，下载吐槽信息失败!";
    static constexpr const char* kFinishNotice = "'%s'下载完成!";

    // The one manager, made on the first call (safe from any thread).
    static std::shared_ptr<DownloadManagerTwo> shareDownloadManagerObj();
    // Tests: forget the manager (cancelling what it runs); the next call makes a new one.
    static void resetForTests();
    // Whether the manager exists (without making it).
    static bool exists();

    // ---- queries ----
    // 4 finished (marked, or above 99 %), 1 running (the head's id), 2 waiting (listed later), 3 paused
    // (1-99 %, or 0 % while something is pending), 0 none.
    int getDownloadStatusWithDownloadChapter(const std::shared_ptr<DownloadChapter1>& record) const;
    // The pending list itself.
    const ChapterList& backDownLoadArr() const { return downloadChaperList_.items(); }
    // Whether the chapter is on the pending list (running or waiting), without walking it.
    bool isPending(const std::string& chapterId) const { return downloadChaperList_.count(chapterId) > 0; }
    // The chapter ids of the pending list, in order; the first one runs.
    std::vector<std::string> chapterIds() const;
    const std::shared_ptr<platform::OperationQueue>& taskQueue() const { return queue_; }
    const std::shared_ptr<GetDownloadTaskTwo>& getDownloadTask() const { return getDownloadTask_; }
    // Whether a chain of tasks is working on a head now (false when stopped without network).
    bool isRunning() const { return running_; }

    // ---- control ----
    // Inserts the chapters (same comic's chapters by index beside the pending ones, else at the end);
    // starts the head when nothing runs.
    void beginDownloadChapterList_WithImgType(const ChapterList& records, const std::string& imgType);
    void beginDownloadChapter_WithImgType(const std::shared_ptr<DownloadChapter1>& record, const std::string& imgType);
    // Removes the chapters; stopping the running chapter cancels its tasks and starts the next head.
    void stopDownloadChapterList_WithImgType(const ChapterList& records, const std::string& imgType);
    void stopDownloadChapter_WithImgType(const std::shared_ptr<DownloadChapter1>& record, const std::string& imgType);
    // Indicator off, every queued task cancelled, pending list emptied.
    void cancelAllDownload();

    // ---- reports of the tasks (main thread; chain: the chain the reporting task belongs to) ----
    void getDownloadTaskFinish_WithImgType(const std::shared_ptr<GetDownloadTaskTwo>& task, uint64_t chain);
    void getDownloadTaskFail_WithImgType(const std::shared_ptr<DownloadChapter1>& chapter, const std::string& imgType,
                                         uint64_t chain);
    void downloadPageTaskFail_WithImgType(const std::shared_ptr<DownloadChapter1>& chapter, const std::string& imgType,
                                          uint64_t chain);
    void downloadTucaoTaskFail_WithImgType(const std::shared_ptr<DownloadChapter1>& chapter, const std::string& imgType,
                                           uint64_t chain);
    void downloadChapterTaskFinish_WithImgType(const std::shared_ptr<DownloadChapter1>& chapter,
                                               const std::string& imgType, uint64_t chain);
    // The chain of the head started last (0 before the first).
    uint64_t currentChain() const { return chain_; }

    DownloadManagerTwo(const DownloadManagerTwo&) = delete;
    DownloadManagerTwo& operator=(const DownloadManagerTwo&) = delete;
    ~DownloadManagerTwo();

private:
    DownloadManagerTwo();
    // Starts the head (records at 100 % leave the list and the next one is tried); nothing when empty.
    void startHead(const std::string& givenType);
    void insertChapters(const ChapterList& records);
    // A page or comment failure: the chapter leaves the list, its tasks stop, the next head starts
    // when there is a network; its record and files stay, so it shows paused.
    void chapterFailed(const std::shared_ptr<DownloadChapter1>& chapter, uint64_t chain, const char* notice,
                       const char* type);
    void postFailure(const std::shared_ptr<DownloadChapter1>& chapter, const char* notice, const char* type);
    void removeInstance(const std::shared_ptr<DownloadChapter1>& chapter);
    void setIndicator(bool on);

    std::shared_ptr<platform::OperationQueue> queue_;
    PendingChapters downloadChaperList_;
    std::shared_ptr<GetDownloadTaskTwo> getDownloadTask_;
    uint64_t chain_ = 0;
    bool running_ = false;
};
