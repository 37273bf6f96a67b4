#pragma once
// The download manager: one per process, made at launch. It runs the chapter download tasks on an
// operation queue of width 1. Its queue of chapters, tasks and records come with the download screens;
// here it is the shared object the launch creates and the life cycle stops.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {
class OperationQueue;
}
class DownloadChapter1;

class DownloadManagerTwo {
public:
    // Status codes of a chapter download.
    static constexpr int kStatusNone = 0;
    static constexpr int kStatusRunning = 1;
    static constexpr int kStatusWaiting = 2;
    static constexpr int kStatusPaused = 3;
    static constexpr int kStatusFinished = 4;

    // The one manager, made on the first call (safe from any thread).
    static std::shared_ptr<DownloadManagerTwo> shareDownloadManagerObj();
    // Tests: forget the manager (cancelling what it runs); the next call makes a new one.
    static void resetForTests();
    // Whether the manager exists (without making it).
    static bool exists();

    // Cancels every operation of the task queue, empties the list of chapters and turns the network
    // activity indicator off (main thread).
    void cancelAllDownload();

    // Queues a chapter (its record's image type set to imgType); a chapter already queued keeps its
    // place. The first chapter of the queue is the running one.
    void beginDownloadChapter_WithImgType(const std::shared_ptr<DownloadChapter1>& record, const std::string& imgType);
    // Queues several chapters in one call, in the order given.
    void beginDownloadChapterList_WithImgType(const std::vector<std::shared_ptr<DownloadChapter1>>& records,
                                              const std::string& imgType);
    // Takes the chapter out of the queue (none: nothing); stopping the running chapter makes the next
    // one run.
    void stopDownloadChapter_WithImgType(const std::shared_ptr<DownloadChapter1>& record, const std::string& imgType);

    // The chapter ids waiting or running, in order; the first one runs.
    std::vector<std::string> chapterIds() const;
    // The state of a chapter's download record: kStatusFinished when it is marked finished or at 100 %,
    // kStatusRunning for the first chapter of the list, kStatusWaiting for a later one, kStatusPaused for a
    // record that is not in the list, kStatusNone without a record.
    int getDownloadStatusWithDownloadChapter(const std::shared_ptr<DownloadChapter1>& record) const;
    const std::shared_ptr<platform::OperationQueue>& taskQueue() const { return queue_; }

    DownloadManagerTwo(const DownloadManagerTwo&) = delete;
    DownloadManagerTwo& operator=(const DownloadManagerTwo&) = delete;
    ~DownloadManagerTwo();

private:
    DownloadManagerTwo();
    std::shared_ptr<platform::OperationQueue> queue_;
    mutable std::mutex mutex_;
    std::vector<std::string> chapterIds_;
};
