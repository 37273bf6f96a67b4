#include "class/download/DownloadPageTaskTwo.h"

#include <string_view>

#include "class/model/Page1.h"
#include "class/store/DownloadChapter1.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/media/Image.h"
#include "platform/net/HttpClient.h"

std::shared_ptr<DownloadPageTaskTwo> DownloadPageTaskTwo::initWithDownloadChapter_page(
    const std::shared_ptr<DownloadChapter1>& chapter, const std::shared_ptr<Page1>& page) {
    auto task = std::shared_ptr<DownloadPageTaskTwo>(new DownloadPageTaskTwo(chapter));
    task->page_ = page;
    return task;
}

void DownloadPageTaskTwo::main() {
    if (isCancelled()) return;
    if (!run()) reportFailure(Report::PageFail);
}

bool DownloadPageTaskTwo::run() {
    if (!downloadChapter_ || !page_) return false;
    const auto paths = chapterPaths();
    const std::string pageId = page_->pageId().value_or(std::string());
    if (!paths || !PersistenceManager::isSafePageId(pageId)) return false;
    const auto& chosen = imageType_ == "2" ? page_->url2() : page_->url();
    if (!chosen || chosen->empty()) return false;
    // An address below the page's domain is completed with it.
    const std::string url =
        chosen->find("://") == std::string::npos ? page_->domain().value_or(std::string()) + *chosen : *chosen;

    const std::string file = PersistenceManager::pageFileInChapterDir(paths->chapterDir, pageId);
    if (file.empty() || !paths->folder) return false;
    // The files before this one (the chapter's page list first) are written first.
    fileQueue()->sync([] {});
    // The picture goes from the connection straight into a temporary file in the chapter's folder as it
    // arrives, and takes its name only once whole: a crash, a cut reply or a full disk leaves the page
    // whole or absent. A reply that is not a success, or whose bytes are no picture (an error page), is
    // no picture and is dropped; a failed write to the disk is not tried again.
    for (int attempt = 0; attempt < kFetchTries; ++attempt) {
        auto out = paths->folder->newFile(file, 0644);
        if (!out) break;
        auto request = platform::HttpRequest::get(url);
        request.bodySink = [&out](std::string_view bytes) { return out->write(bytes); };
        const auto result = platform::HttpClient::sendSync(request);
        if (!out->failed() && (!result.ok() || result.response.status / 100 != 2 ||
                               platform::Image::sniff(out->head()) == platform::ImageFormat::Unknown))
            continue;
        if (out->failed() || !out->commit()) {
            platform::logf(platform::LogLevel::Error, "download: page %s of chapter %s was not written",
                           pageId.c_str(), downloadChapter_->chapterId().value_or(std::string()).c_str());
            return false;
        }
        fileSaved(pageId, false);
        return true;
    }
    return false;
}

