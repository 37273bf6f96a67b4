#include "class/download/DownloadManagerTwo.h"

#include <algorithm>

#include "class/store/DownloadChapter1.h"
#include "platform/foundation/Dispatch.h"
#include "platform/uikit/Application.h"

namespace {
std::mutex& sharedMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<DownloadManagerTwo>& sharedManager() {
    static std::shared_ptr<DownloadManagerTwo> manager;
    return manager;
}
}  // namespace

DownloadManagerTwo::DownloadManagerTwo() : queue_(platform::OperationQueue::create(1, "DownloadManagerTwo")) {}

DownloadManagerTwo::~DownloadManagerTwo() {
    if (queue_) queue_->cancelAllOperations();
}

std::shared_ptr<DownloadManagerTwo> DownloadManagerTwo::shareDownloadManagerObj() {
    std::lock_guard<std::mutex> lock(sharedMutex());
    auto& manager = sharedManager();
    if (!manager) manager.reset(new DownloadManagerTwo());
    return manager;
}

bool DownloadManagerTwo::exists() {
    std::lock_guard<std::mutex> lock(sharedMutex());
    return sharedManager() != nullptr;
}

void DownloadManagerTwo::resetForTests() {
    std::shared_ptr<DownloadManagerTwo> old;
    {
        std::lock_guard<std::mutex> lock(sharedMutex());
        old = std::move(sharedManager());
    }
    if (old) {
        old->queue_->cancelAllOperations();
        old->queue_->waitUntilAllOperationsAreFinished();
    }
}

void DownloadManagerTwo::cancelAllDownload() {
    queue_->cancelAllOperations();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        chapterIds_.clear();
    }
    platform::Application::sharedApplication().setNetworkActivityIndicatorVisible(false);
}

std::vector<std::string> DownloadManagerTwo::chapterIds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return chapterIds_;
}

int DownloadManagerTwo::getDownloadStatusWithDownloadChapter(const std::shared_ptr<DownloadChapter1>& record) const {
    if (!record) return kStatusNone;
    if (record->isFinishDownload() || record->downloadPercent() >= 100) return kStatusFinished;
    const std::string id = record->chapterId().value_or(std::string());
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = std::find(chapterIds_.begin(), chapterIds_.end(), id);
    if (at == chapterIds_.end()) return kStatusPaused;
    return at == chapterIds_.begin() ? kStatusRunning : kStatusWaiting;
}

void DownloadManagerTwo::beginDownloadChapterList_WithImgType(
    const std::vector<std::shared_ptr<DownloadChapter1>>& records, const std::string& imgType) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& record : records) {
        if (!record || !record->chapterId()) continue;
        record->setImageType(imgType);
        const std::string& id = *record->chapterId();
        if (std::find(chapterIds_.begin(), chapterIds_.end(), id) == chapterIds_.end()) chapterIds_.push_back(id);
    }
}

void DownloadManagerTwo::beginDownloadChapter_WithImgType(const std::shared_ptr<DownloadChapter1>& record,
                                                          const std::string& imgType) {
    beginDownloadChapterList_WithImgType({record}, imgType);
}

void DownloadManagerTwo::stopDownloadChapter_WithImgType(const std::shared_ptr<DownloadChapter1>& record,
                                                         const std::string& /*imgType*/) {
    if (!record || !record->chapterId()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    chapterIds_.erase(std::remove(chapterIds_.begin(), chapterIds_.end(), *record->chapterId()), chapterIds_.end());
}
