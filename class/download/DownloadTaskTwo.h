#pragma once
// What the three chapter download tasks share: the chapter record they were made for, the manager they
// report to (held weakly), the image type handed back in their reports and the chain of the head start
// they belong to. Also the step every saved file takes: the fresh records updated in one save, then the
// progress notifications and, for the last file, the completion.
//
// Runs on the manager's queue thread; reports and notifications go to the main queue. A saved file is
// counted on the record queue, behind the chain: the chain goes on to its next request while the
// records of the file before are read, changed and stored, in the order the files were saved. The
// count is queued only once the file is in place, so the records never name a file that is not there
// (a process killed meanwhile leaves a file the records do not count yet, fetched again on resuming).
// Files that wait there together are counted with one save, and announced in one main-queue turn.
// While more files of the chain follow, a saved file's count waits for up to kCountsTogether files
// before it is queued (one save for them all), but never longer than kCountsWaitAtMost, so progress
// keeps up on a slow network; the chain's last file, a failure, a stop and waitForRecords queue what
// waits at once.
// The chapter's page list and comment files are written in turn on the file queue, the page list
// first; a page's picture is written by its own task as it arrives, once the files before it are
// written, and its count is queued once it is in place. A failure is reported through the file queue
// too, behind the writes before it.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Dispatch.h"

class DownloadChapter1;
class DownloadManagerTwo;
namespace platform::files {
class KeptFolder;
}

class DownloadTaskTwo : public platform::Operation {
public:
    const std::shared_ptr<DownloadChapter1>& downloadChapter() const { return downloadChapter_; }
    std::shared_ptr<DownloadManagerTwo> target() const { return target_.lock(); }
    void setTarget(std::weak_ptr<DownloadManagerTwo> t) { target_ = std::move(t); }
    const std::string& imageType() const { return imageType_; }
    void setImageType(std::string t) { imageType_ = std::move(t); }
    uint64_t chain() const { return chain_; }
    void setChain(uint64_t c) { chain_ = c; }
    // Whether more files of the chain come after this task's (its count may wait for theirs).
    void setFilesFollow(bool follow) { filesFollow_ = follow; }

    // The most files whose counts wait for one another (a chapter's pages: each save of the records
    // costs more than the file it counts), and the longest a count waits (seconds).
    static constexpr size_t kCountsTogether = 40;
    static constexpr double kCountsWaitAtMost = 0.05;

    // The chapter's offline paths, or none when its comic or chapter id may not name a folder.
    struct Paths {
        std::string comicId;
        std::string chapterId;
        std::string chapterDir;
        // The chapter's folder, kept open by the page-list task for the chapter's files (each then
        // written without walking the folders from the sandbox root again); none when it could not be
        // made or opened, and every write of a file then fails. Closed once the chapter's last task and
        // write let go of it: the chapter finished, failed or stopped.
        std::shared_ptr<platform::files::KeptFolder> folder;
    };
    static std::optional<Paths> pathsOf(const DownloadChapter1& chapter);
    // The paths the chapter's page-list task worked out, given to each of its page and comment tasks:
    // working them out asks the sandbox and the bundle, and a chapter has many files.
    void setPaths(std::optional<Paths> paths) { paths_ = std::move(paths); }
    const std::optional<Paths>& paths() const { return paths_; }
    // Lets go of the chapter's folder (the page-list task, once its tasks hold it).
    void forgetFolder() {
        if (paths_) paths_->folder.reset();
    }

    // Where saved files are counted and failures reported, one at a time in order (one per process). Both
    // queues carry saves: nothing on them waits for the network.
    static const std::shared_ptr<platform::SavesQueue>& recordQueue();
    // Queues the counts waiting for the chain's next files (the chain stopped or failed). Any thread.
    static void flushCounts();
    // Where the chapters' files are written, one at a time in order (one per process).
    static const std::shared_ptr<platform::SavesQueue>& fileQueue();
    // Waits until every file handed to the file queue so far is written and counted in the records (a
    // worker, or the main thread turning its loop meanwhile); the counts waiting for more files are
    // queued first.
    static void waitForRecords();
    // Tests, after the main loop dropped its delayed work: no timer is out for the waiting counts.
    static void forgetFlushTimerForTests();

protected:
    explicit DownloadTaskTwo(std::shared_ptr<DownloadChapter1> chapter) : downloadChapter_(std::move(chapter)) {}

    // The paths given by setPaths, else worked out now (the folder opened, not made).
    std::optional<Paths> chapterPaths() const;
    // Writes one of the chapter's files (an entry of its folder) whole or not at all, through the kept
    // folder, without waiting for the disk: a file lost to a power cut is fetched again.
    static bool writeChapterFile(const Paths& paths, const std::string& file, const std::string& bytes, unsigned mode);
    // A file of the page was saved: queues its count on the record queue (see countSavedFile).
    void fileSaved(const std::string& pageId, bool tucao);

    enum class Report { PageListFail, PageFail, TucaoFail };
    // Through the file queue and the record queue, so the manager hears of the failure after the
    // counts of the files saved before it are stored and announced.
    void reportFailure(Report which);

public:
    struct PendingCount;

protected:
    static void queueCount(PendingCount entry);
    // Under the pending lock: queues a drain of everything waiting unless one is queued already.
    static void queueDrainLocked();
    // Under the pending lock: makes sure a timer sends the waiting counts within kCountsWaitAtMost.
    static void scheduleFlushLocked();
    // On the record queue: everything waiting, in order.
    static void drainCounts();
    // Files in a row of one chapter: append each pageId to the chapter's saved ids of its kind (tucao:
    // the comment ids), update the comic's counters, store both, and queue for the main thread each
    // file's progress notifications and, when the chapter is then complete, the completion and its
    // report.
    static void countSavedFiles(const PendingCount* files, size_t n, std::vector<platform::Block>& toMain);
    // Whether the chapter's saved page list reads back whole: a chapter is finished only then.
    static bool pageListReadsBack(const DownloadChapter1& record);

    std::shared_ptr<DownloadChapter1> downloadChapter_;
    std::weak_ptr<DownloadManagerTwo> target_;
    std::string imageType_;
    uint64_t chain_ = 0;
    bool filesFollow_ = false;
    std::optional<Paths> paths_;
};
