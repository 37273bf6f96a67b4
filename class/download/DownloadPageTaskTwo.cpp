#include "class/download/DownloadPageTaskTwo.h"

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
    auto paths = pathsOf(*downloadChapter_);
    const std::string pageId = page_->pageId().value_or(std::string());
    if (!paths || !PersistenceManager::isSafePathId(pageId)) return false;
    const auto& chosen = imageType_ == "2" ? page_->url2() : page_->url();
    if (!chosen || chosen->empty()) return false;
    // An address below the page's domain is completed with it.
    const std::string url =
        chosen->find("://") == std::string::npos ? page_->domain().value_or(std::string()) + *chosen : *chosen;

    // One picture after another comes into the same memory: each worker keeps the last picture's room
    // for its next one (a page is a few hundred kilobytes, which fresh memory would have to be mapped
    // and faulted in for every time); a room past kKeptRoom is not kept.
    thread_local std::string room;
    auto keep = [](std::string& done) {
        if (done.capacity() <= kKeptRoom) room = std::move(done);
    };
    struct GiveBack {
        std::optional<std::string>& bytes;
        void (*keep)(std::string&);
        ~GiveBack() {
            if (bytes) keep(*bytes);
        }
    };

    // A reply that is not a success, or whose bytes are no picture (an error page), is no picture.
    std::optional<std::string> bytes;
    GiveBack giveBack{bytes, keep};
    for (int attempt = 0; attempt < kFetchTries && !bytes; ++attempt) {
        auto result = platform::HttpClient::sendSync(platform::HttpRequest::get(url), nullptr, std::move(room));
        if (result.ok() && result.response.status / 100 == 2 &&
            platform::Image::sniff(result.response.body) != platform::ImageFormat::Unknown)
            bytes = std::move(result.response.body);
        else
            keep(result.response.body);
    }
    if (!bytes) return false;

    if (!platform::files::exists(paths->chapterDir)) platform::files::makeDirectories(paths->chapterDir);
    const std::string file =
        PersistenceManager::pageFileWithComicId_chapterId_pageId(paths->comicId, paths->chapterId, pageId);
    // Temporary file and rename: a crash or a full disk leaves the page whole or absent. The picture can
    // be fetched again, so no sync to disk is waited for.
    if (!platform::files::writeAtomic(file, *bytes, 0644, false)) {
        platform::logf(platform::LogLevel::Error, "download: page %s of chapter %s was not written", pageId.c_str(),
                       paths->chapterId.c_str());
        return false;
    }
    fileSaved(pageId, false);
    return true;
}
