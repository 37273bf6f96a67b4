#pragma once
// What the three chapter download tasks share: the chapter record they were made for, the manager they
// report to (held weakly), the image type handed back in their reports and the chain of the head start
// they belong to. Also the step every saved file takes: the fresh records updated in one save, then the
// progress notifications and, for the last file, the completion.
//
// Runs on the manager's queue thread; reports and notifications go to the main queue.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Dispatch.h"

class DownloadChapter1;
class DownloadManagerTwo;

class DownloadTaskTwo : public platform::Operation {
public:
    const std::shared_ptr<DownloadChapter1>& downloadChapter() const { return downloadChapter_; }
    std::shared_ptr<DownloadManagerTwo> target() const { return target_.lock(); }
    void setTarget(std::weak_ptr<DownloadManagerTwo> t) { target_ = std::move(t); }
    const std::string& imageType() const { return imageType_; }
    void setImageType(std::string t) { imageType_ = std::move(t); }
    uint64_t chain() const { return chain_; }
    void setChain(uint64_t c) { chain_ = c; }

    // The chapter's offline paths, or none when its comic or chapter id may not name a folder.
    struct Paths {
        std::string comicId;
        std::string chapterId;
        std::string chapterDir;
    };
    static std::optional<Paths> pathsOf(const DownloadChapter1& chapter);

protected:
    explicit DownloadTaskTwo(std::shared_ptr<DownloadChapter1> chapter) : downloadChapter_(std::move(chapter)) {}

    // A file of the page was saved: append pageId to the chapter's saved ids of that kind (tucao: the
    // comment ids), update the comic's counters, store both, post the progress notifications and, when
    // the chapter is now complete, the completion and its report.
    void fileSaved(const std::string& pageId, bool tucao);

    enum class Report { PageListFail, PageFail, TucaoFail };
    void reportFailure(Report which);

    std::shared_ptr<DownloadChapter1> downloadChapter_;
    std::weak_ptr<DownloadManagerTwo> target_;
    std::string imageType_;
    uint64_t chain_ = 0;
};
