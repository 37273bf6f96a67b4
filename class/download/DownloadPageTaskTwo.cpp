#include "class/download/DownloadPageTaskTwo.h"

#include <mutex>
#include <vector>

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

    // A reply that is not a success, or whose bytes are no picture (an error page), is no picture.
    // Each try's reply comes into the shared picture memory (see takeRoom).
    std::optional<std::string> bytes;
    for (int attempt = 0; attempt < kFetchTries && !bytes; ++attempt) {
        auto result = platform::HttpClient::sendSync(platform::HttpRequest::get(url), nullptr, takeRoom());
        if (result.ok() && result.response.status / 100 == 2 &&
            platform::Image::sniff(result.response.body) != platform::ImageFormat::Unknown)
            bytes = std::move(result.response.body);
        else
            giveRoom(std::move(result.response.body));
    }
    if (!bytes) return false;

    const std::string file = PersistenceManager::pageFileInChapterDir(paths->chapterDir, pageId);
    if (file.empty()) return false;
    // The picture before this one is written first: at most one waits for the disk, whatever the
    // chapter's length.
    fileQueue()->sync([] {});
    auto self = std::static_pointer_cast<DownloadPageTaskTwo>(shared_from_this());
    fileQueue()->async([self, bytes = std::move(*bytes), file, pageId, paths = *paths]() mutable {
        // Temporary file and rename: a crash or a full disk leaves the page whole or absent. The
        // chapter's folder was made with its page list; one gone or moved since fails the page like a
        // full disk.
        const bool written = writeChapterFile(paths, file, bytes, 0644);
        giveRoom(std::move(bytes));
        if (!written) {
            platform::logf(platform::LogLevel::Error, "download: page %s of chapter %s was not written",
                           pageId.c_str(), self->downloadChapter_->chapterId().value_or(std::string()).c_str());
            self->reportFailure(Report::PageFail);
            return;
        }
        self->fileSaved(pageId, false);
    });
    return true;
}

namespace {
std::mutex& roomMutex() {
    static auto* m = new std::mutex();
    return *m;
}
std::vector<std::string>& rooms() {
    static auto* r = new std::vector<std::string>();
    return *r;
}
}  // namespace

std::string DownloadPageTaskTwo::takeRoom() {
    std::lock_guard<std::mutex> lock(roomMutex());
    auto& kept = rooms();
    if (kept.empty()) return std::string();
    std::string room = std::move(kept.back());
    kept.pop_back();
    return room;
}

void DownloadPageTaskTwo::giveRoom(std::string done) {
    if (done.capacity() > kKeptRoom) return;
    done.clear();
    std::lock_guard<std::mutex> lock(roomMutex());
    if (rooms().size() < kKeptRooms) rooms().push_back(std::move(done));
}
